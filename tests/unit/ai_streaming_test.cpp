// Streamed answers: the event-stream reader fed every way a stream can be cut, and the client
// against a real HTTP server that streams: the first word as soon as it is whole, the exchange
// closed then, and streams that misbehave.
#include "core/errors.hpp"
#include "core/gio.hpp"
#include "ai_log_lines.hpp"
#include "http_test_server.hpp"
#include "log_capture.hpp"
#include "services/ai_service.hpp"
#include "services/ai_service_private.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

using StreamedAnswer = AICompletionService::StreamedAnswer;

// One "data:" event carrying `content` as a delta, with its blank line.
std::string delta(const std::string& content) {
  // The content is pasted in unescaped, so callers pass it already escaped for JSON: delta("\\n")
  // sends a backslash and an n, which the reader turns into a line break.
  return R"(data: {"choices":[{"index":0,"delta":{"content":")" + content + "\"}}]}\n\n";
}

enum class Fault { kNone, kFormat, kType, kReported };

// The two specific types are caught ahead of std::exception, which would otherwise take them as
// well and report them as kReported. That last value therefore stands for every other standard
// exception.
Fault faultOf(std::exception_ptr error) {
  if (!error) return Fault::kNone;
  try {
    std::rethrow_exception(error);
  } catch (const FormatError&) {
    return Fault::kFormat;
  } catch (const TypeError&) {
    return Fault::kType;
  } catch (const std::exception&) {
    return Fault::kReported;
  }
}

// Needs an actual error, since rethrowing a null exception_ptr is undefined; readStream asks for
// the message only after testing for one.
std::string messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// What a reader made of a stream.
struct Reading {
  bool wholeWord = false;
  std::optional<std::string> content;
  std::optional<std::string> word;
  bool sawReasoning = false;
  Fault fault = Fault::kNone;
  std::string faultMessage;
  size_t events = 0;
  std::string text;

  // Comparing all members means that two ways of cutting a stream must agree on the event count
  // and the text consumed too, not just on the word.
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& r) {
  return out << "{whole " << r.wholeWord << ", content " << (r.content ? "\"" + *r.content + "\"" : "none")
             << ", word " << r.word.value_or("none") << ", reasoning " << r.sawReasoning << ", fault "
             << int(r.fault) << " " << r.faultMessage << ", events " << r.events << "}";
}

// Feeds `pieces` one after the other, then ends the body unless the answer was done before.
Reading readStream(const std::vector<std::string_view>& pieces) {
  StreamedAnswer answer;
  for (auto piece : pieces)
    if (answer.feed(piece)) break;
  // Called even when feed has already said that the answer is done, so finishing must leave a
  // completed answer as it was. For a body without [DONE], this is what ends the answer.
  answer.finish();
  EXPECT_TRUE(answer.done());
  Reading r;
  r.wholeWord = answer.hasWholeWord();
  r.content = answer.content();
  // The word is worked out here even when the stream failed, so the cases can expect "Ri" next to
  // a fault. Withholding such a word is the client's part, and the Streaming tests check it.
  r.word = AICompletionService::_processCompletion(answer.content());
  r.sawReasoning = answer.sawReasoning();
  r.fault = faultOf(answer.error());
  if (answer.error()) r.faultMessage = messageOf(answer.error());
  r.events = answer.events();
  // A CR that ends the last line read may or may not have its LF read with it.
  r.text = std::string(answer.text());
  while (!r.text.empty() && (r.text.back() == '\r' || r.text.back() == '\n')) r.text.pop_back();
  return r;
}

class Streaming : public testing::Test {
 protected:
  void SetUp() override { capturedLog().clear(); }
  // This replaces the whole client, and with it the settings given before, so use() has to be
  // called after it.
  void limitRequestsTo(std::chrono::milliseconds timeout) {
    client = AICompletionService(PreferencesStore(), SecretStore(), timeout);
  }
  // Puts the settings straight into the client, without the preferences file or the keyring. The
  // key is empty, and `stream` decides whether requests ask for a streamed answer.
  void use(const std::string& apiUrl, bool stream = true) {
    AICompletionServiceTesting::useSettings(client, AISettings{apiUrl, "m", "", 0.7, true, 50, 500, stream});
  }
  // Streams `pieces` to the next requests, one every `interval`.
  void streamWith(std::vector<std::string> pieces, std::chrono::milliseconds interval = 0ms, bool endless = false) {
    // The body stays empty because the pieces take its place.
    HttpTestServer::Answer answer{200, "text/event-stream", ""};
    answer.pieces = std::move(pieces);
    answer.interval = interval;
    answer.endless = endless;
    server.answerWith(std::move(answer));
  }
  std::optional<std::string> complete(const std::string& text) { return runUntilDone(client.getCompletion(text)); }

  AICompletionService client{PreferencesStore(), SecretStore()};
  HttpTestServer server;
};

const char* const kEnd = kCompletionEndLine;

// Runs the main loop until `done`, or until `limit` has passed; whether `done`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // The timeout source gets a pointer to this local, so the source must not outlive the function.
  bool late = false;
  auto expire = [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  };
  guint source = g_timeout_add(static_cast<guint>(limit.count()), expire, &late);
  while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
  // A timeout that fired has removed itself through G_SOURCE_REMOVE, and only one still pending is
  // removed here. Left in place, it would later write to a local that is gone.
  if (!late) g_source_remove(source);
  // The condition is asked once more, so one that came true in the same iteration as the timeout
  // still counts.
  return done();
}

}  // namespace

// Every stream is read the same whether it comes whole, cut in two at any byte, or a byte at a
// time: the reader keeps its place across pieces (a line, a CRLF, a character, an event split
// between them).
TEST(StreamedAnswerReader, ReadsTheSameHoweverTheStreamIsCut) {
  struct Case {
    const char* name;
    std::string stream;
    bool wholeWord;
    std::optional<std::string> content;
    std::optional<std::string> word;
    Fault fault = Fault::kNone;
    bool sawReasoning = false;
  };
  // Many cases append this end marker after the word is already whole; there the expected content
  // shows that reading stopped earlier.
  const std::string done = "data: [DONE]\n\n";
  // A word is whole once white space follows it. With "lantern", " glowed" and " softly", the
  // second event brings that space, so the content is "lantern glowed" and the third event is
  // never taken in. In "Sun" followed by [DONE] no space comes: the word is still found, but
  // wholeWord stays false.
  const std::vector<Case> cases = {
      {"a word and the next", delta("lantern") + delta(" glowed") + delta(" softly") + done, true,
       "lantern glowed", "lantern"},
      {"a word split across events", delta("lan") + delta("tern") + delta(" glowed") + done, true,
       "lantern glowed", "lantern"},
      {"white space ends the word in its own event", delta("Moon") + delta("\\n") + delta("rose") + done, true,
       "Moon\n", "Moon"},
      {"a first event of white space only completes nothing",
       delta(" ") + delta("\\n\\t") + delta("Hello") + delta(" world") + done, true, " \n\tHello world", "Hello"},
      {"comments, a role, a usage summary and no blank line before [DONE]",
       ": keep-alive\n\n" + std::string(R"(data: {"choices":[{"delta":{"role":"assistant"}}]})") + "\n\n: ping\n" +
           delta("Sun") + R"(data: {"choices":[],"usage":{"completion_tokens":1}})" + "\n\n" + "data: [DONE]",
       false, "Sun", "Sun"},
      {"reasoning-only deltas are skipped",
       std::string(R"(data: {"choices":[{"delta":{"reasoning_content":"Let me think"}}]})") + "\n\n" +
           R"(data: {"choices":[{"delta":{"content":null,"reasoning_content":" about it"}}]})" + "\n\n" +
           delta("Dawn") + done,
       false, "Dawn", "Dawn", Fault::kNone, true},
      {"punctuation and quotation marks stay with the word", delta("\\\"Stop.\\\"") + delta(" she") + done, true,
       "\"Stop.\" she", "\"Stop.\""},
      {"a word outside ASCII, then a no-break space", delta("caf\xc3\xa9") + delta("\xc2\xa0" "au") + done, true,
       "caf\xc3\xa9\xc2\xa0" "au", "caf\xc3\xa9"},
      {"CRLF line ends",
       "data: {\"choices\":[{\"delta\":{\"content\":\"Rain\"}}]}\r\n\r\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\" fell\"}}]}\r\n\r\n",
       true, "Rain fell", "Rain"},
      {"CR line ends", "data: {\"choices\":[{\"delta\":{\"content\":\"Snow\"}}]}\r\rdata: [DONE]\r\r", false, "Snow",
       "Snow"},
      {"an event over two data lines",
       "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"two lines\"}}]}\n\n", true, "two lines", "two"},
      {"fields without a blank after the colon, and others ignored",
       "id: 7\nretry: 100\nevent: message\ndata:{\"choices\":[{\"delta\":{\"content\":\"Tide\"}}]}\n\n", false, "Tide",
       "Tide"},
      {"a byte-order mark before the first line", "\xEF\xBB\xBF" + delta("Fog") + done, false, "Fog", "Fog"},
      {"the body ends in the middle of an event's blank line", delta("Stone").substr(0, delta("Stone").size() - 1),
       false, "Stone", "Stone"},
      {"no content at all", ": nothing\n\n" + done, false, std::nullopt, std::nullopt},
      {"only white space", delta(" ") + delta(" \\n") + done, false, "  \n", std::nullopt},
      {"what follows the whole word is never read", delta("Ash ") + "data: {broken\xff\n\n", true, "Ash ", "Ash"},
      {"an error event", std::string(R"(data: {"error":{"message":"model overloaded","code":503}})") + "\n\n",
       false, std::nullopt, std::nullopt, Fault::kReported},
      {"an error event after a first piece of a word",
       delta("Ri") + "event: error\ndata: the backend went away\n\n", false, "Ri", "Ri", Fault::kReported},
      {"an event that is not JSON", delta("Wa") + "data: {\"choices\":[{\"delta\":{\"content\":\"ve\"}}\n\n", false,
       "Wa", "Wa", Fault::kFormat},
      {"bytes that are not UTF-8", "data: {\"choices\":[{\"delta\":{\"content\":\"caf\xe9\"}}]}\n\n", false,
       std::nullopt, std::nullopt, Fault::kFormat},
      {"an event that is not an object", "data: [1,2]\n\n", false, std::nullopt, std::nullopt, Fault::kType},
      {"a content that is not text", "data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n\n", false, std::nullopt,
       std::nullopt, Fault::kType},
  };
  for (const auto& c : cases) {
    // The uncut reading is checked against the case and then serves as the measure for all the cut
    // ones.
    const Reading whole = readStream({c.stream});
    EXPECT_EQ(whole.wholeWord, c.wholeWord) << c.name;
    EXPECT_EQ(whole.content, c.content) << c.name;
    EXPECT_EQ(whole.word, c.word) << c.name;
    EXPECT_EQ(whole.fault, c.fault) << c.name << ": " << whole.faultMessage;
    EXPECT_EQ(whole.sawReasoning, c.sawReasoning) << c.name;
    // The consumed text is the start of the stream, not a rewritten form of it. It may be shorter
    // than the stream, since reading stops at the whole word or at a fault.
    EXPECT_TRUE(std::string_view(c.stream).starts_with(whole.text)) << c.name;

    const std::string_view stream = c.stream;
    // Both ends are included, so cut 0 feeds an empty piece first and the last cut feeds an empty
    // one at the end; neither may change the reading.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      // ASSERT stops at the first bad cut, which keeps one broken case from failing once for every
      // byte of its stream.
      ASSERT_EQ(readStream({stream.substr(0, cut), stream.substr(cut)}), whole) << c.name << ", cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < stream.size(); ++i) bytes.push_back(stream.substr(i, 1));
    EXPECT_EQ(readStream(bytes), whole) << c.name << ", a byte at a time";
  }
}

TEST(StreamedAnswerReader, ErrorsSayWhatWentWrong) {
  struct Case {
    std::string stream;
    std::string message;
  };
  // An expected message that ends in a star is compared only up to the star. The others must match
  // whole, including the fallback that prints an error object without a message as JSON.
  const Case cases[] = {
      {std::string(R"(data: {"error":{"message":"model overloaded"}})") + "\n\n",
       "The endpoint reported an error: model overloaded"},
      {std::string(R"(data: {"error":"quota"})") + "\n\n", "The endpoint reported an error: quota"},
      {std::string(R"(data: {"error":{"code":42}})") + "\n\n", R"(The endpoint reported an error: {"code":42})"},
      {"event: error\ndata: gone\n\n", "The endpoint reported an error: gone"},
      {"data: caf\xe9\n\n", "The response body is not valid UTF-8"},
      {"data: {\n\n", "a streamed event is not valid JSON: *"},
      {"data: {\"choices\":{}}\n\n", "\"choices\" is *"},
      {"data: {\"choices\":[{\"delta\":[]}]}\n\n", "\"delta\" is *"},
  };
  for (const auto& c : cases) {
    auto reading = readStream({c.stream});
    if (c.message.back() == '*')
      EXPECT_TRUE(reading.faultMessage.starts_with(c.message.substr(0, c.message.size() - 1))) << reading.faultMessage;
    else
      EXPECT_EQ(reading.faultMessage, c.message);
  }
}

// The word arrives while the server would go on generating for ever: the client takes it and
// closes the connection, and the server sees its stream end there.
TEST_F(Streaming, TheFirstWholeWordEndsTheExchangeAtOnce) {
  // The last piece carries two events at once. Only " glowed" is needed to end the word, so " on"
  // arrives with it but must not be counted or logged. The final argument makes the stream
  // endless, so nothing but the client can end it.
  streamWith({": warming up\n\n", delta("lan"), delta("tern"), delta(" glowed") + delta(" on")}, 5ms, true);
  use(server.baseUrl());
  EXPECT_EQ(complete("The "), "lantern");

  ASSERT_EQ(server.requests().size(), 1u);
  const auto& request = server.requests()[0];
  EXPECT_NE(request.body.find(R"("stream":true)"), std::string::npos);
  EXPECT_EQ(request.headers.at("accept"), "text/event-stream, application/json");
  // The server learns of the closed connection only when the main loop runs again, some time after
  // the client has its word, so the count has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return server.streamsLeftByClient() == 1; }, 10s))
      << "the server still streams to a client that has its word";
  EXPECT_EQ(server.streamsCompleted(), 0);

  // The text logged as the raw body ends with the event that completed the word: three events,
  // with the comment before them not counted as one.
  const std::string read = ": warming up\n\n" + delta("lan") + delta("tern") + delta(" glowed");
  expectLines(logFrom("[AI] Response status"),
              {"[AI] Response status: 200", "[AI] Response headers: {*", "[AI] Raw response body: " + read,
               "[AI] Streamed answer: events=3, closed after the first word",
               "[AI] Completion text: \"lantern glowed\"", "[AI] Multiple words detected, using first word: \"lantern\"",
               "[AI] Processed completion: \"lantern\""},
              "streamed");

  // The next request gets a connection of its own and its own word.
  capturedLog().clear();
  streamWith({delta("Moon") + delta(" rose")}, 0ms, true);
  EXPECT_EQ(complete("The "), "Moon");
  // The server's count runs on through the test, so 2 means that this second stream was left as
  // well.
  ASSERT_TRUE(waitUntil([&] { return server.streamsLeftByClient() == 2; }, 10s));
}

TEST_F(Streaming, AStreamThatEndsGivesWhatItHad) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<std::string> word;
    std::vector<std::string> lines;  // from "[AI] Streamed answer"
  };
  const std::vector<Case> cases = {
      {"one word, then [DONE]",
       {delta("Dawn"), "data: [DONE]\n\n"},
       "Dawn",
       {"[AI] Streamed answer: events=2", "[AI] Completion text: \"Dawn\"", "[AI] Processed completion: \"Dawn\""}},
      {"one word, then the end of the body",
       {delta("Dusk")},
       "Dusk",
       {"[AI] Streamed answer: events=1", "[AI] Completion text: \"Dusk\"", "[AI] Processed completion: \"Dusk\""}},
      {"a reasoning model",
       {std::string(R"(data: {"choices":[{"delta":{"reasoning_content":"Hmm"}}]})") + "\n\n", "data: [DONE]\n\n"},
       std::nullopt,
       {"[AI] Streamed answer: events=2",
        "[AI] WARNING: reasoning_content detected. Reasoning models are not recommended for completions.",
        "[AI] Completion text: \"null\"", "[AI] Processed completion: \"null\""}},
  };
  // Set once for all the cases, as nothing here replaces the client.
  use(server.baseUrl());
  for (const auto& c : cases) {
    capturedLog().clear();
    streamWith(c.pieces);
    EXPECT_EQ(complete("text "), c.word) << c.name;
    expectLines(logFrom("[AI] Streamed answer"), c.lines, c.name);
  }
}

// Streams that drip, flood, never end, break an event or report an error: none gives a word,
// each ends with its error line, and the client never waits past its time limit.
TEST_F(Streaming, MisbehavingStreamsEndInNoneWithTheirErrorLine) {
  // Sent byte by byte, the two events take 121 pieces at 20 ms each, about 2.4 s. The limit of 400
  // ms lets some twenty bytes through, which is less than the first event, so data that keeps
  // coming must not extend the limit.
  const std::string word = delta("zebra") + delta(" ran");
  std::vector<std::string> drip;
  for (char c : word) drip.emplace_back(1, c);
  // Forty pieces of at least 64 KiB make 2.5 MiB or more, well past the limit of 1 MiB. Their
  // events carry only blanks, so no word can end the exchange before the limit is reached.
  std::vector<std::string> flood(40, std::string());
  for (auto& piece : flood)
    while (piece.size() < 64 * 1024) piece += ": padding\n" + delta("   ");
  // The time limit is short only where it is the point: a busy machine may take a while to
  // flood a megabyte.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::chrono::milliseconds interval;
    bool endless;
    std::vector<std::string> lines;  // from "[AI] Sending POST"
    std::chrono::milliseconds limit = AICompletionService::kRequestTimeout;
  };
  // In the last three cases "zeb" has arrived before the fault, and the answer is still none,
  // whereas a stream that simply ends gives what it had. The counts differ too: bytes that are not
  // UTF-8 fail before their event is counted, so events=1, while an event that is not JSON or
  // reports an error is counted first, so events=2.
  const std::vector<Case> cases = {
      {"a word dripping slower than the time limit",
       drip,
       20ms,
       false,
       {"[AI] Sending POST...", "[AI] ERROR: Request timeout: No complete answer within 400 ms", kEnd},
       400ms},
      {"comments for ever",
       {delta("zeb")},
       5ms,
       true,
       {"[AI] Sending POST...", "[AI] ERROR: Request timeout: No complete answer within 400 ms", kEnd},
       400ms},
      {"white space flooding past the size limit",
       flood,
       0ms,
       false,
       {"[AI] Sending POST...", "[AI] ERROR: HTTP client error: The response body is larger than 1 MiB",
        "[AI] Stack: *", kEnd}},
      {"bytes that are not UTF-8",
       {delta("zeb"), "data: {\"choices\":[{\"delta\":{\"content\":\"ra\xff\"}}]}\n\n", delta(" ran")},
       0ms,
       false,
       {"[AI] Sending POST...", "[AI] Response status: 200", "[AI] Response headers: {*",
        "[AI] Raw response body: " + delta("zeb"), "[AI] Streamed answer: events=1",
        "[AI] ERROR: JSON parse failed: The response body is not valid UTF-8", "[AI] Stack: *", kEnd}},
      {"an event that is not JSON",
       {delta("zeb"), "data: {\"choices\":[{\"delta\":{\"content\":\"ra\"}}\n\n", delta(" ran")},
       0ms,
       false,
       {"[AI] Sending POST...", "[AI] Response status: 200", "[AI] Response headers: {*", "[AI] Raw response body: *",
        "[AI] Streamed answer: events=2", "[AI] ERROR: JSON parse failed: a streamed event is not valid JSON: *",
        "[AI] Stack: *", kEnd}},
      {"an error event",
       {delta("zeb"), std::string(R"(data: {"error":{"message":"overloaded"}})") + "\n\n", delta("ra ran")},
       0ms,
       false,
       {"[AI] Sending POST...", "[AI] Response status: 200", "[AI] Response headers: {*", "[AI] Raw response body: *",
        "[AI] Streamed answer: events=2", "[AI] ERROR: Unexpected: The endpoint reported an error: overloaded",
        "[AI] Stack: *", kEnd}},
  };
  for (const auto& c : cases) {
    capturedLog().clear();
    // The limit comes first because it makes a new client, which use() then gives its settings.
    limitRequestsTo(c.limit);
    use(server.baseUrl());
    streamWith(c.pieces, c.interval, c.endless);
    EXPECT_EQ(complete("text "), std::nullopt) << c.name;
    expectLines(logFrom("[AI] Sending POST"), c.lines, c.name);
  }
}

// A status other than 200 is an error whatever its type, read whole as ever.
TEST_F(Streaming, AnErrorStatusIsReadWhole) {
  // The answer has a body and no pieces, yet carries the event-stream type, so the status has to
  // decide before the type does. Otherwise the JSON error would be read as a stream.
  HttpTestServer::Answer answer{503, "text/event-stream", R"({"error":"busy"})"};
  server.answerWith(answer);
  use(server.baseUrl());
  EXPECT_EQ(complete("text "), std::nullopt);
  expectLines(logFrom("[AI] Raw response body"),
              {"[AI] Raw response body: {\"error\":\"busy\"}", "[AI] ERROR: HTTP 503",
               "[AI] ERROR body: {\"error\":\"busy\"}", kEnd},
              "503");
}

// The writer moves on while the stream is under way: it is dropped at once.
TEST_F(Streaming, ACancelledStreamEndsAtOnce) {
  // The stream is endless and never brings white space after "zeb", so without the cancel only the
  // time limit could end it.
  streamWith({delta("zeb")}, 5ms, true);
  use(server.baseUrl());
  auto cancellable = adoptRef(g_cancellable_new());
  auto asking = client.getCompletion("text ", cancellable.get());
  // Cancelling before the server has the request would test a request that never started. The log
  // is cleared after this wait, so the one line expected below comes from the cancel alone.
  ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }, 10s));
  capturedLog().clear();
  g_cancellable_cancel(cancellable.get());
  // A cancelled request ends in none, not in an exception, so the caller needs no handling of its
  // own for it.
  EXPECT_EQ(runUntilDone(std::move(asking)), std::nullopt);
  EXPECT_EQ(capturedLog(), std::vector<std::string>{"[AI] Request cancelled: the writer moved on"});
  ASSERT_TRUE(waitUntil([&] { return server.streamsLeftByClient() == 1; }, 10s));
}

TEST_F(Streaming, TheConnectionTestStreamsAsCompletionsWill) {
  // An endpoint that streams: its first word, and nothing to offer.
  streamWith({delta("OK"), delta(" then"), "data: [DONE]\n\n"});
  // The connection test takes these settings as an argument, not from the client, and works with
  // `enabled` false, so an endpoint can be tried before completions are turned on.
  AISettings settings{server.baseUrl(), "m", "", 0.7, false, 50, 500, true};
  auto streamed = runUntilDone(client.testConnection(settings));
  EXPECT_EQ(streamed.word, "OK");
  EXPECT_FALSE(streamed.answeredWithoutStreaming);
  EXPECT_EQ(logFrom("[AI] Test response status"),
            (std::vector<std::string>{"[AI] Test response status: 200", "[AI] Test completion: \"OK then\"",
                                      "[AI] Multiple words detected, using first word: \"OK\""}));

  // One that answers with JSON all the same: it works, and the test says it does not stream.
  capturedLog().clear();
  // The settings still ask for a stream; only the answer's type differs. The word is accepted from
  // the whole body, and the flag reports the difference.
  server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"OK"}}]})"});
  auto whole = runUntilDone(client.testConnection(settings));
  EXPECT_EQ(whole.word, "OK");
  EXPECT_TRUE(whole.answeredWithoutStreaming);
  EXPECT_EQ(capturedLog().back(), "[AI] Test: asked to stream, the endpoint answered with one JSON body");

  // A broken stream fails the test with the reason.
  capturedLog().clear();
  streamWith({"data: {\"error\":\"no such model\"}\n\n"});
  // testWithSettings turns the failure into none, so the reason can be read only in the log.
  EXPECT_EQ(runUntilDone(client.testWithSettings(settings)), std::nullopt);
  EXPECT_EQ(capturedLog().back(), "[AI] Test ERROR: The endpoint reported an error: no such model");
}
