// AICompletionService: the HTTP exchange with the endpoint (libsoup 3, on the main loop).
#include "services/ai_service.hpp"
#include "services/ai_service_private.hpp"

#include "core/errors.hpp"
#include "core/gio.hpp"

#include <libsoup/soup.h>

#include <map>

namespace plotloom {

namespace {

using namespace std::chrono_literals;

constexpr int kMaxConnectionsPerHost = 64;

SoupSession* sessionOf(AICompletionService::State& state) {
  // One session per client, so that connections to the endpoint are reused. Room for many
  // connections to one host: a server that hangs on to a few requests until their time limit
  // must not hold up the completions asked for after them (libsoup allows 2 by default).
  if (!state.session)
    state.session = soup_session_new_with_options("max-conns-per-host", kMaxConnectionsPerHost, "max-conns",
                                                  2 * kMaxConnectionsPerHost, nullptr);
  return state.session;
}

void cancelLinked(GCancellable*, gpointer linked) {
  g_cancellable_cancel(G_CANCELLABLE(linked));
}

std::string describeDuration(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " seconds";
  return std::to_string(duration.count()) + " ms";
}

[[noreturn]] void refuseLargeBody() {
  throw GlibError(G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE,
                  "The response body is larger than " +
                      std::to_string(AICompletionService::kMaxResponseBytes / 1024 / 1024) + " MiB");
}

// --- Content-Type ---------------------------------------------------------------------------

struct MediaType {
  std::string type;                               // "type/subtype", lower case
  std::map<std::string, std::string> parameters;  // names in lower case
};

std::string lowerCase(std::string text) {
  for (char& c : text) c = g_ascii_tolower(c);
  return text;
}

bool isTokenChar(char c) {
  return g_ascii_isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// type "/" subtype *( ";" name "=" ( token / quoted-string ) ), with optional blanks around the
// separators. Throws FormatError for anything else.
MediaType parseMediaType(std::string_view text) {
  size_t i = 0;
  auto fail = [&]() -> MediaType { throw FormatError("Invalid media type \"" + std::string(text) + "\""); };
  auto blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  auto token = [&] {
    size_t start = i;
    while (i < text.size() && isTokenChar(text[i])) ++i;
    if (i == start) fail();
    return std::string(text.substr(start, i - start));
  };
  MediaType result;
  blanks();
  result.type = token();
  if (i >= text.size() || text[i] != '/') return fail();
  ++i;
  result.type += "/" + token();
  blanks();
  while (i < text.size() && text[i] == ';') {
    ++i;
    blanks();
    std::string name = token();
    if (i >= text.size() || text[i] != '=') return fail();
    ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      for (;; ++i) {
        if (i >= text.size()) return fail();
        if (text[i] == '"') break;
        if (text[i] == '\\' && ++i >= text.size()) return fail();
        value += text[i];
      }
      ++i;
    } else {
      value = token();
    }
    result.parameters[lowerCase(name)] = value;
    blanks();
  }
  if (i != text.size()) return fail();
  result.type = lowerCase(result.type);
  return result;
}

std::string decodeLatin1(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// An answer of type text/event-stream; a Content-Type that cannot be parsed is left to the
// reading of a whole body, which reports it.
bool isEventStream(const std::optional<std::string>& contentType) {
  if (!contentType) return false;
  try {
    return parseMediaType(*contentType).type == "text/event-stream";
  } catch (const FormatError&) {
    return false;
  }
}

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* candidate : names)
    if (g_ascii_strcasecmp(name.c_str(), candidate) == 0) return true;
  return false;
}

}  // namespace

std::string AICompletionService::_decodeBody(const Exchange& exchange) {
  if (!exchange.contentType) return decodeLatin1(exchange.body);
  MediaType media = parseMediaType(*exchange.contentType);
  auto charset = media.parameters.find("charset");
  if (charset == media.parameters.end())
    return media.type == "application/json"
               ? _decodeBody(Exchange{0, {}, "application/json; charset=utf-8", exchange.body})
               : decodeLatin1(exchange.body);
  const std::string& name = charset->second;
  if (isOneOf(name, {"utf-8", "utf8", "csutf8"})) {
    if (!g_utf8_validate_len(exchange.body.data(), exchange.body.size(), nullptr))
      throw FormatError("The response body is not valid UTF-8");
    return exchange.body;
  }
  if (isOneOf(name, {"iso-8859-1", "iso_8859-1", "latin1", "l1", "iso-ir-100", "ibm819", "cp819",
                     "csisolatin1", "iso_8859-1:1987"}))
    return decodeLatin1(exchange.body);
  if (isOneOf(name, {"us-ascii", "ascii", "us", "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso646-us",
                     "iso_646.irv:1991", "ibm367", "cp367", "csascii"})) {
    for (unsigned char c : exchange.body)
      if (c >= 0x80) throw FormatError("The response body is not valid ASCII");
    return exchange.body;
  }
  // Any other charset the system's converter knows; an unknown one reads as Latin-1. Asked
  // first, because g_convert's error for an unknown charset depends on errno, which differs
  // on the process's first conversion.
  GIConv converter = g_iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<GIConv>(-1)) return decodeLatin1(exchange.body);
  g_iconv_close(converter);
  GError* error = nullptr;
  gsize written = 0;
  gchar* converted = g_convert(exchange.body.data(), static_cast<gssize>(exchange.body.size()), "UTF-8",
                               name.c_str(), nullptr, &written, &error);
  if (!converted) {
    std::string message = error->message;
    g_error_free(error);
    throw FormatError("The response body is not valid " + name + ": " + message);
  }
  std::string text(converted, written);
  g_free(converted);
  return text;
}

Task<AICompletionService::Exchange> AICompletionService::_post(std::string url, std::string apiKey,
                                                               std::string body, GCancellable* cancelledBy,
                                                               std::shared_ptr<StreamedAnswer> stream) {
  auto state = _state;  // the handle may go while the exchange runs
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
  if (!parsed) {
    std::string reason = error->message;
    g_error_free(error);
    throw FormatError("Invalid URL \"" + url + "\": " + reason);
  }
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(parsed, g_uri_unref);
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (!scheme || (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) ||
      !host || !*host)
    throw FormatError("Invalid URL \"" + url + "\": not an http or https address with a host");

  auto message = adoptRef(soup_message_new_from_uri(SOUP_METHOD_POST, uri.get()));
  // Redirects end the exchange with their status: libsoup would repeat the POST as a GET without
  // its body, and its releases before 3.6.5 send the Authorization header on to any origin.
  soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(message.get(), "application/json", bytes);
  g_bytes_unref(bytes);
  SoupMessageHeaders* request = soup_message_get_request_headers(message.get());
  // A stream is asked for in the body; servers that cannot stream answer with JSON all the same.
  soup_message_headers_replace(request, "Accept", stream ? "text/event-stream, application/json" : "application/json");
  if (!apiKey.empty()) soup_message_headers_replace(request, "Authorization", ("Bearer " + apiKey).c_str());

  // One deadline for the whole exchange: sending, the answer's head and all of its body.
  auto cancellable = adoptRef(g_cancellable_new());
  const auto timeout = state->requestTimeout;
  Deadline deadline(cancellable.get(), timeout);
  // The caller's cancellable stops the exchange too (called at once when already cancelled).
  gulong link = 0;
  if (cancelledBy)
    link = g_cancellable_connect(cancelledBy, G_CALLBACK(cancelLinked), g_object_ref(cancellable.get()),
                                 g_object_unref);
  struct Unlink {
    GCancellable* from;
    gulong id;
    ~Unlink() {
      if (from && id) g_cancellable_disconnect(from, id);
    }
  } unlink{cancelledBy, link};
  SoupSession* session = sessionOf(*state);
  Exchange exchange;
  try {
    auto sent = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
      soup_session_send_async(session, message.get(), G_PRIORITY_DEFAULT, cancellable.get(), callback,
                              data);
    });
    auto bodyStream = adoptRef(soup_session_send_finish(session, sent.get(), &error));
    if (!bodyStream) throwGError(error, "POST " + url);

    exchange.status = soup_message_get_status(message.get());
    SoupMessageHeaders* response = soup_message_get_response_headers(message.get());
    SoupMessageHeadersIter iterator;
    soup_message_headers_iter_init(&iterator, response);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iterator, &name, &value)) {
      std::string lower = lowerCase(name);
      auto same = std::find_if(exchange.headers.begin(), exchange.headers.end(),
                               [&](const auto& header) { return header.first == lower; });
      if (same != exchange.headers.end())
        same->second += std::string(", ") + value;
      else
        exchange.headers.emplace_back(lower, value);
    }
    if (const char* contentType = soup_message_headers_get_one(response, "Content-Type"))
      exchange.contentType = contentType;
    bool framedByLength = soup_message_headers_get_encoding(response) == SOUP_ENCODING_CONTENT_LENGTH;
    if (framedByLength &&
        soup_message_headers_get_content_length(response) > static_cast<goffset>(kMaxResponseBytes))
      refuseLargeBody();
    // libsoup takes a body cut short as whole when the server said it would close the
    // connection, so the announced length is checked here (not for a compressed body, which
    // libsoup decodes to another length).
    const char* coding = soup_message_headers_get_one(response, "Content-Encoding");
    std::optional<goffset> announced;
    if (framedByLength && (!coding || g_ascii_strcasecmp(coding, "identity") == 0) &&
        exchange.status != SOUP_STATUS_NO_CONTENT && exchange.status != SOUP_STATUS_NOT_MODIFIED)
      announced = soup_message_headers_get_content_length(response);

    // A successful event stream goes to `stream` piece by piece as it arrives (a read returns
    // what has come, up to 64 KiB); any other answer is gathered whole.
    exchange.streamed = stream && exchange.status == SOUP_STATUS_OK && isEventStream(exchange.contentType);
    goffset received = 0;
    for (;;) {
      auto read = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
        g_input_stream_read_bytes_async(bodyStream.get(), 64 * 1024, G_PRIORITY_DEFAULT, cancellable.get(),
                                        callback, data);
      });
      GBytes* chunk = g_input_stream_read_bytes_finish(bodyStream.get(), read.get(), &error);
      if (!chunk) throwGError(error, "Reading the answer of " + url);
      gsize size = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
      received += static_cast<goffset>(size);
      bool tooLarge = received > static_cast<goffset>(kMaxResponseBytes);
      bool answered = false;
      if (!tooLarge && exchange.streamed && size > 0) answered = stream->feed(std::string_view(data, size));
      if (!tooLarge && exchange.streamed && size == 0) stream->finish();
      if (!tooLarge && !exchange.streamed) exchange.body.append(data, size);
      g_bytes_unref(chunk);
      if (tooLarge) refuseLargeBody();
      if (size == 0) break;
      if (answered) {
        // Closed before the body's end, the connection is not kept for reuse but shut: the
        // server notices and stops generating. Nothing waits for the close.
        exchange.closedEarly = true;
        g_cancellable_cancel(cancellable.get());
        g_input_stream_close_async(bodyStream.get(), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
        break;
      }
    }
    if (announced && !exchange.closedEarly && received != *announced)
      throw GlibError(G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT,
                      "Reading the answer of " + url + ": Connection terminated unexpectedly");
  } catch (const GlibError&) {
    if (deadline.expired())
      throw TimeoutError("No complete answer within " + describeDuration(timeout));
    throw;
  }
  co_return exchange;
}

}  // namespace plotloom
