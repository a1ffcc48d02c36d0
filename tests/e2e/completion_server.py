"""A chat-completions server on 127.0.0.1 for end-to-end tests, and the stored AI settings that
point plotloom at a server."""

import http.server
import json
import os
import threading
import time


class CompletionServer(http.server.ThreadingHTTPServer):
    """Answers every chat completion with one word, `delay` seconds after the request came, and
    remembers the requests."""

    def __init__(self, word, delay=0.0):
        self.word = word
        self.delay = delay
        self.requests = []
        super().__init__(("127.0.0.1", 0), CompletionHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return "http://127.0.0.1:%d/v1" % self.server_address[1]

    def texts(self):
        """The text each completion request asked to continue."""
        return [request["body"]["messages"][1]["content"] for request in self.requests]


class CompletionHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.server.requests.append({"path": self.path, "headers": dict(self.headers), "body": json.loads(body)})
        time.sleep(self.server.delay)
        answer = json.dumps({"choices": [{"message": {"role": "assistant", "content": self.server.word}}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *arguments):
        pass


def store_ai_settings(home, url, enabled=True):
    """Writes the AI settings into the home's preferences as a saved settings screen would (no key)."""
    settings = {"apiUrl": url, "model": "m", "temperature": 0.7, "enabled": enabled, "maxTokens": 50,
                "contextLength": 500}
    folder = os.path.join(home.config, "plotloom")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "preferences.ini")
    with open(path, "w") as file:
        file.write("[Plotloom]\nai_settings=%s\n" % json.dumps(settings, separators=(",", ":")))
    os.chmod(path, 0o600)
