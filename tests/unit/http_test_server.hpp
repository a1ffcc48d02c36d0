// A real HTTP server on 127.0.0.1, in the test process, that records what it receives.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
    std::vector<std::pair<std::string, std::string>> headers = {};  // more response headers
    // A body sent over time instead of `body` (chunked): each piece on its own, one every
    // `interval`; then, when `endless`, a ": more" comment line every `interval` until the
    // client goes.
    std::vector<std::string> pieces = {};
    std::chrono::milliseconds interval{0};
    bool endless = false;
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
  // Holds every request without answering, until answerHeld(); holdAnswers(false) answers the
  // requests that come later while those held stay held.
  void holdAnswers(bool hold = true) { _hold = hold; }
  void answerHeld();

  // Answers sent over time that the client ended (closed the connection) before their end,
  // and those that ended as they should.
  int streamsLeftByClient() const { return _streamsLeftByClient; }
  int streamsCompleted() const { return _streamsCompleted; }

 private:
  struct Stream;
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
  void respond(SoupServerMessage* message);
  static gboolean sendNextPiece(gpointer stream);
  static void streamFinished(SoupServerMessage*, gpointer stream);

  std::vector<std::unique_ptr<Stream>> _streams;
  int _streamsLeftByClient = 0;
  int _streamsCompleted = 0;
  SoupServer* _server = nullptr;
  unsigned _port = 0;
  std::vector<Request> _requests;
  std::vector<SoupServerMessage*> _held;
  Answer _answer;
  bool _hold = false;
};

// A server on 127.0.0.1 that answers every connection with the same bytes, then hangs up: for
// answers that an HTTP server library would never send, such as a body cut short.
class RawHttpServer {
 public:
  explicit RawHttpServer(std::string response);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string baseUrl() const;

 private:
  static gboolean serve(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer self);

  GSocketService* _service = nullptr;
  unsigned _port = 0;
  std::string _response;
};

// A port on 127.0.0.1 where nothing listens.
unsigned closedPort();

}  // namespace plotloom::test
