// A real HTTP server on 127.0.0.1, in the test process, that records what it receives.
#include "http_test_server.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace plotloom::test {

// One answer being sent over time.
struct HttpTestServer::Stream {
  HttpTestServer* server;
  SoupServerMessage* message;  // held until the message finishes
  std::vector<std::string> pieces;
  std::chrono::milliseconds interval;
  bool endless;
  // Index of the first piece not yet sent; equal to the number of pieces once all are out.
  size_t next = 0;
  bool completed = false;  // the whole body was handed over
  // Id of the running timer, or 0 when there is none to remove.
  guint source = 0;
  gulong finishedHandler = 0;

  // The pieces and timing are copied, so a later answerWith() does not alter a stream already
  // under way. The extra reference keeps the message valid for the timer.
  Stream(HttpTestServer* server, SoupServerMessage* message, const Answer& answer)
      : server(server),
        message(SOUP_SERVER_MESSAGE(g_object_ref(message))),
        pieces(answer.pieces),
        interval(answer.interval),
        endless(answer.endless) {}
  ~Stream() { release(); }
  // Runs when the message finishes and again from the destructor, so a second call must do
  // nothing: the zeroed source and null message see to that. Both callbacks carry a pointer to
  // this Stream and have to be detached before it goes away.
  void release() {
    if (source) g_source_remove(source);
    source = 0;
    if (!message) return;
    g_signal_handler_disconnect(message, finishedHandler);
    g_object_unref(message);
    message = nullptr;
  }
};

HttpTestServer::HttpTestServer() {
  _server = soup_server_new(nullptr, nullptr);
  // Without a path the handler receives requests for all paths, and `this` reaches the static
  // function as its last argument.
  soup_server_add_handler(_server, nullptr, &HttpTestServer::handle, this, nullptr);
  GError* error = nullptr;
  // Port 0 lets the system choose a free port, so test runs side by side do not collide. The
  // number chosen is read back from the server's URI below.
  if (!soup_server_listen_local(_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("The test server cannot listen: " + message);
  }
  GSList* uris = soup_server_get_uris(_server);
  _port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

HttpTestServer::~HttpTestServer() {
  // Streams go first, taking their timers and "finished" handlers with them, so that nothing set
  // off by the disconnect reaches them.
  _streams.clear();
  soup_server_disconnect(_server);
  g_object_unref(_server);
}

std::string HttpTestServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(_port);
}

// Records the request before deciding how to answer, so requests() also shows those that are still
// held.
void HttpTestServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                            gpointer self) {
  auto* server = static_cast<HttpTestServer*>(self);
  Request request;
  request.method = soup_server_message_get_method(message);
  request.path = path;
  SoupMessageHeadersIter iterator;
  soup_message_headers_iter_init(&iterator, soup_server_message_get_request_headers(message));
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&iterator, &name, &value)) {
    gchar* lower = g_ascii_strdown(name, -1);
    // Header names are case-insensitive in HTTP, so tests look them up in lower case. If a name is
    // repeated, the last value wins.
    request.headers[lower] = value;
    g_free(lower);
  }
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(message));
  gsize size = 0;
  const void* data = g_bytes_get_data(body, &size);
  // The explicit size keeps zero bytes inside the body.
  request.body.assign(static_cast<const char*>(data), size);
  g_bytes_unref(body);
  server->_requests.push_back(std::move(request));

  if (server->_hold) {
    // Without the pause, Soup would send a response as soon as this handler returns.
    soup_server_message_pause(message);
    server->_held.push_back(message);
    return;
  }
  server->respond(message);
}

// Uses the answer set at the moment of the call, so a held request gets the one in force when it
// is released, not when it arrived.
void HttpTestServer::respond(SoupServerMessage* message) {
  soup_server_message_set_status(message, _answer.status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  if (_answer.contentType) soup_message_headers_replace(headers, "Content-Type", _answer.contentType);
  // Appending, unlike the replacement used for Content-Type, lets a test send the same header name
  // several times.
  for (const auto& [name, value] : _answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (_answer.chunked || !_answer.pieces.empty() || _answer.endless)
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  if (!_answer.pieces.empty() || _answer.endless) {
    // The head goes out now, each piece when its time comes.
    auto stream = std::make_unique<Stream>(this, message, _answer);
    // The callbacks get a raw pointer to the Stream. It stays valid when _streams grows, because
    // the vector moves only the owning pointers and not the objects.
    stream->finishedHandler = g_signal_connect(message, "finished", G_CALLBACK(streamFinished), stream.get());
    // The first piece waits one interval too; it is not sent along with the head.
    stream->source = g_timeout_add(static_cast<guint>(stream->interval.count()), sendNextPiece, stream.get());
    _streams.push_back(std::move(stream));
    return;
  }
  soup_message_body_append(body, SOUP_MEMORY_COPY, _answer.body.data(), _answer.body.size());
  soup_message_body_complete(body);
}

// Each tick does one thing: send a piece, send a filler line, or end the body. With two pieces and
// 10 ms, they go out at about 10 and 20 ms and the end follows at about 30. An endless stream
// never gets to the end and stops only when the message finishes.
gboolean HttpTestServer::sendNextPiece(gpointer data) {
  auto* stream = static_cast<Stream*>(data);
  SoupMessageBody* body = soup_server_message_get_response_body(stream->message);
  if (stream->next < stream->pieces.size()) {
    const std::string& piece = stream->pieces[stream->next++];
    soup_message_body_append(body, SOUP_MEMORY_COPY, piece.data(), piece.size());
  } else if (stream->endless) {
    // The literal outlives the message, so it needs no copy; 7 is its length without the
    // terminator.
    soup_message_body_append(body, SOUP_MEMORY_STATIC, ": more\n", 7);
  } else {
    soup_message_body_complete(body);
    stream->completed = true;
  }
  // Wakes the message so that what was just appended, or the end of the body, is written.
  soup_server_message_unpause(stream->message);
  if (stream->completed) {
    // Returning G_SOURCE_REMOVE makes GLib drop the timer, so the id must be forgotten or
    // release() would try to remove it again.
    stream->source = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// "finished" comes both after a full answer and after a lost connection; `completed` tells them
// apart. The emptied Stream stays in _streams until the server is destroyed.
void HttpTestServer::streamFinished(SoupServerMessage*, gpointer data) {
  auto* stream = static_cast<Stream*>(data);
  ++(stream->completed ? stream->server->_streamsCompleted : stream->server->_streamsLeftByClient);
  stream->release();
}

void HttpTestServer::answerHeld() {
  // Cleared first, so requests that arrive from now on are answered at once.
  _hold = false;
  for (auto* message : _held) {
    // The response has to be filled in before the message resumes.
    respond(message);
    soup_server_message_unpause(message);
  }
  _held.clear();
}

RawHttpServer::RawHttpServer(std::string response) : _response(std::move(response)) {
  _service = g_threaded_socket_service_new(4);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 again asks for a free port; `bound` receives the address actually taken.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  GError* error = nullptr;
  bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(_service), address, G_SOCKET_TYPE_STREAM,
                                                 G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("The raw test server cannot listen: " + message);
  }
  _port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  // Connected before the service starts, so that no connection arrives without a handler.
  g_signal_connect(_service, "run", G_CALLBACK(&RawHttpServer::serve), this);
  g_socket_service_start(_service);
}

RawHttpServer::~RawHttpServer() {
  g_socket_service_stop(_service);
  g_socket_listener_close(G_SOCKET_LISTENER(_service));
  g_object_unref(_service);
}

std::string RawHttpServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(_port);
}

// Runs on the service's own thread: blocking reads and writes are fine here.
gboolean RawHttpServer::serve(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  std::string request;
  char buffer[4096];
  size_t headEnd = std::string::npos;
  size_t length = 0;
  // Reads the whole request before answering, since closing a socket with unread input can reset
  // the connection and cost the client the response. With a head of 60 bytes and a Content-Length
  // of 10, the loop waits for 60 + 4 + 10 = 74 bytes.
  while (headEnd == std::string::npos || request.size() < headEnd + 4 + length) {
    gssize count = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
    // The client left or the read failed before the request was complete, so there is nobody to
    // answer.
    if (count <= 0) return TRUE;
    request.append(buffer, static_cast<size_t>(count));
    // Searches everything received so far, so an end mark split between two reads is still found.
    if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
      gchar* head = g_ascii_strdown(request.c_str(), static_cast<gssize>(headEnd));
      // The leading line break keeps a longer name that ends in content-length from matching. The
      // pattern is 17 characters long, so the number starts right after it. Without the field,
      // length stays 0.
      if (const char* field = strstr(head, "\r\ncontent-length:")) length = std::strtoul(field + 17, nullptr, 10);
      g_free(head);
    }
  }
  // The text is set only in the constructor, so several service threads can read it without a
  // lock.
  const std::string& response = static_cast<RawHttpServer*>(self)->_response;
  g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), response.data(),
                            response.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  return TRUE;
}

unsigned closedPort() {
  GSocketListener* listener = g_socket_listener_new();
  GError* error = nullptr;
  // Binding briefly makes the system pick a port that is free; closing the listener then leaves it
  // unserved. If no port can be had, the result is 0.
  guint16 port = g_socket_listener_add_any_inet_port(listener, nullptr, &error);
  if (error) g_error_free(error);
  g_socket_listener_close(listener);
  g_object_unref(listener);
  return port;
}

}  // namespace plotloom::test
