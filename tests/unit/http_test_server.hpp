// A real HTTP server on 127.0.0.1, in the test process, that records what it receives.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plotloom::test {

class HttpTestServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  // Answers one request: status, Content-Type (nullptr: none) and body.
  struct Answer {
    unsigned status = 200;
    const char* contentType = "application/json";
    std::string body;
    bool chunked = false;  // send the body without a Content-Length
  };

  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // http://127.0.0.1:<port>
  std::string baseUrl() const;
  const std::vector<Request>& requests() const { return _requests; }
  void forgetRequests() { _requests.clear(); }

  // How every request is answered from now on.
  void answerWith(Answer answer) { _answer = std::move(answer); }
  // Holds every request without answering, until answerHeld().
  void holdAnswers() { _hold = true; }
  void answerHeld();

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
  void respond(SoupServerMessage* message);

  SoupServer* _server = nullptr;
  unsigned _port = 0;
  std::vector<Request> _requests;
  std::vector<SoupServerMessage*> _held;
  Answer _answer;
  bool _hold = false;
};

// A port on 127.0.0.1 where nothing listens.
unsigned closedPort();

}  // namespace plotloom::test
