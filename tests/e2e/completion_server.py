"""A chat-completions server on 127.0.0.1 for end-to-end tests and benchmarks, and the stored AI
settings that point plotloom at a server."""

import http.server
import json
import os
import threading
import time


class CompletionServer(http.server.ThreadingHTTPServer):
    """Answers every chat completion with one word, `delay` seconds after the request came, and
    remembers the requests (each body parsed, and as the bytes that came). A model that says
    more is `tokens`: the first `delay` seconds after the request, then one every `interval`
    seconds. A request that asks to stream gets each token as a server-sent event when it is
    generated; any other gets one JSON body once the last token is generated."""

    def __init__(self, word, delay=0.0, tokens=None, interval=0.0):
        self.tokens = list(tokens) if tokens is not None else [word]
        self.delay = delay
        self.interval = interval
        self.requests = []
        self.lock = threading.Lock()
        self.streams_left = 0  # streams the client closed before their end
        super().__init__(("127.0.0.1", 0), CompletionHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return "http://127.0.0.1:%d/v1" % self.server_address[1]

    def texts(self):
        """The text each completion request asked to continue (the user's message: story notes,
        when a request carries them, are a system message before it)."""
        return [next(m["content"] for m in request["body"]["messages"] if m["role"] == "user")
                for request in self.requests]


def event(payload):
    return b"data: " + json.dumps(payload).encode() + b"\n\n"


class CompletionHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        body = json.loads(raw)
        self.server.requests.append({"path": self.path, "headers": dict(self.headers), "body": body, "raw": raw})
        tokens = self.server.tokens
        time.sleep(self.server.delay)
        if body.get("stream"):
            self.stream(tokens)
            return
        time.sleep(self.server.interval * (len(tokens) - 1))
        message = {"role": "assistant", "content": "".join(tokens)}
        answer = json.dumps({"choices": [{"message": message}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def stream(self, tokens):
        # The body ends with the connection, as servers that stream over HTTP/1.0 send it.
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        try:
            for index, token in enumerate(tokens):
                if index:
                    time.sleep(self.server.interval)
                self.wfile.write(event({"choices": [{"index": 0, "delta": {"content": token}}]}))
                self.wfile.flush()
            self.wfile.write(b"data: [DONE]\n\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            with self.server.lock:
                self.server.streams_left += 1
        self.close_connection = True

    def log_message(self, *arguments):
        pass


def store_ai_settings(home, url, enabled=True, stream=None):
    """Writes the AI settings into the home's preferences as a saved settings screen would (no key).
    `stream` None leaves "streamAnswers" out, as a version from before streaming wrote them."""
    settings = {"apiUrl": url, "model": "m", "temperature": 0.7, "enabled": enabled, "maxTokens": 50,
                "contextLength": 500}
    if stream is not None:
        settings["streamAnswers"] = stream
    folder = os.path.join(home.config, "plotloom")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "preferences.ini")
    with open(path, "w") as file:
        file.write("[Plotloom]\nai_settings=%s\n" % json.dumps(settings, separators=(",", ":")))
    os.chmod(path, 0o600)
