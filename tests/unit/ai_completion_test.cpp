// The completion client against a real HTTP server on 127.0.0.1: what is sent, what comes
// back, the log lines, the time limit and the debounce. Every case runs with streaming off and
// on: these servers answer with one JSON body either way, which a streaming request takes as
// it is.
#include "core/gio.hpp"
#include "core/timer.hpp"
#include "ai_log_lines.hpp"
#include "http_test_server.hpp"
#include "log_capture.hpp"
#include "services/ai_service.hpp"
#include "services/ai_service_private.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Shared ground of the parameterised tests: a test tells the server what to answer, gives the
// client its settings with use(), runs the request on the main loop, then compares the word, the
// requests the server saw and the captured log. The bool parameter is the streaming mode, which
// settingsFor() puts into the settings, so a test that builds its settings there runs in the right
// mode without more ado.
class Completion : public testing::TestWithParam<bool> {
 protected:
  // The log is not a member of the fixture, so lines left by an earlier test would still be in it
  // and be compared with this one's.
  void SetUp() override { capturedLog().clear(); }
  bool streaming() const { return GetParam(); }
  // What a request says of streaming: in its body, and what it accepts.
  std::string streamMember() const { return streaming() ? R"("stream":true)" : R"("stream":false)"; }
  std::string accepted() const { return streaming() ? "text/event-stream, application/json" : "application/json"; }
  // The defaults are part of the expectations below: model "m", 50 tokens and temperature 0.7 are
  // spelled out in the request body that is compared as text, so a change here must be made there
  // too.
  AISettings settingsFor(const std::string& apiUrl, const std::string& key = "", bool enabled = true,
                         const std::string& model = "m", double temperature = 0.7, int64_t maxTokens = 50) const {
    // The 500 is the pause in milliseconds before a Requester sends. The debounce and cancel tests
    // choose their sleeps around it: 100 and 200 ms to stay under, 700 and 900 ms to get past.
    return AISettings{apiUrl, model, key, temperature, enabled, maxTokens, 500, streaming()};
  }
  // A client with a shorter time limit; the settings are given again with use().
  void limitRequestsTo(std::chrono::milliseconds timeout) {
    // The whole client is replaced, and with it the settings it held. testWithSettings() gets its
    // settings in the call, so the connection test needs no use() after this.
    client = AICompletionService(PreferencesStore(), SecretStore(), timeout);
  }

  void use(const std::string& apiUrl, const std::string& key = "", bool enabled = true) {
    AICompletionServiceTesting::useSettings(client, settingsFor(apiUrl, key, enabled));
  }
  // Asks the client directly and not through a Requester, so the tests that use this do not sit
  // out the debounce pause.
  std::optional<std::string> complete(const std::string& text) {
    return runUntilDone(client.getCompletion(text));
  }

  AICompletionService client{PreferencesStore(), SecretStore()};
  HttpTestServer server;
};

// The message is put in as raw JSON, not quoted or escaped, so it must be a complete value:
// {"content":"x"} gives {"id":"x","choices":[{"index":0,"message":{"content":"x"}}]}. The id and
// index turn up again in the expected "Parsed data" lines.
std::string answerWith(const std::string& message) {
  return R"({"id":"x","choices":[{"index":0,"message":)" + message + "}]}";
}

// Lets time pass while timers and network callbacks go on running; a plain thread sleep would
// stall the very requests the tests watch. Each turn may block, and the timer is what wakes the
// last one.
void sleepOnMainLoop(std::chrono::milliseconds duration) {
  bool done = false;
  Timer stop(duration, [&] { done = true; });
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

// Closes the expected lines of a getCompletion() that failed. The lists for a processed answer and
// for an abort end without it.
const char* const kEnd = kCompletionEndLine;

}  // namespace

// The base URL ends in a slash to show that the path still gets just one, and the text has quotes
// and a trailing blank to show that the first are escaped and the second is kept.
TEST_P(Completion, SendsExactlyTheRequestOfTheProtocol) {
  server.answerWith({200, "application/json", answerWith(R"({"content":"dragon"})")});
  use(server.baseUrl() + "/v1/", "0123456789");
  EXPECT_EQ(complete("Once upon a \"time\" "), "dragon");

  // An assertion that stops the test, because the next line takes element 0, which must exist.
  ASSERT_EQ(server.requests().size(), 1u);
  const auto& request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  EXPECT_EQ(request.headers.at("accept"), accepted());
  EXPECT_EQ(request.headers.at("authorization"), "Bearer 0123456789");
  const std::string body =
      R"({"model":"m","messages":[{"role":"system","content":"You are a text completion engine. Continue the text by adding exactly ONE word only. Add the word you think makes the most sense with the context. Do not write sentences, explanations, or conversational responses. Only output the single next word that naturally continues the text. Be sure to not use words that would make the sentence grammatically or logically incorrect or sound unnatural."},)"
      R"({"role":"user","content":"Once upon a \"time\" "}],"max_tokens":50,"temperature":0.7,)" + streamMember() +
      "}";
  // Compared as text, not as parsed JSON, so the order of the members, the spacing and the way 0.7
  // is written all count.
  EXPECT_EQ(request.body, body);

  // A * stands for text that varies, here the response headers. The key is logged by its length
  // alone: 0123456789 has 10 characters.
  expectLines(
      logFrom("[AI] ========== getCompletion START"),
      {"[AI] ========== getCompletion START ==========",
       "[AI] Raw settings: enabled=true, apiUrl=\"" + server.baseUrl() + "/v1/\", model=m",
       "[AI] Final URL: " + server.baseUrl() + "/v1/chat/completions", "[AI] Using auth (key length: 10)",
       "[AI] Request body: " + body, "[AI] Sending POST...", "[AI] Response status: 200",
       "[AI] Response headers: {*", "[AI] Raw response body: " + answerWith(R"({"content":"dragon"})"),
       "[AI] Parsed data: {id: x, choices: [{index: 0, message: {content: dragon}}]}",
       "[AI] First choice: {index: 0, message: {content: dragon}}", "[AI] Completion text: \"dragon\"",
       "[AI] Processed completion: \"dragon\""},
      "with a key");
  // Goes through the whole log and not just the lines listed above, so a key that leaks into an
  // additional line is found as well.
  for (const auto& line : capturedLog()) EXPECT_EQ(line.find("0123456789"), std::string::npos) << line;
}

// At most one trailing slash is taken off the base before /chat/completions is added: "/v1/" gives
// "/v1/chat/completions", while "/v1//" keeps one of its two and gives "/v1//chat/completions".
// With no key there must be no Authorization header at all, not an empty one.
TEST_P(Completion, EndpointAndHeadersFollowTheBaseUrlAndKey) {
  server.answerWith({200, "application/json", answerWith(R"({"content":"x"})")});
  struct Case {
    std::string base;
    std::string path;
  };
  for (const Case& c : {Case{"/v1", "/v1/chat/completions"}, Case{"/v1/", "/v1/chat/completions"},
                        Case{"/v1//", "/v1//chat/completions"}, Case{"", "/chat/completions"}}) {
    capturedLog().clear();
    use(server.baseUrl() + c.base);
    complete("text");
    // The server keeps the requests of the earlier bases, so the one just made is the last.
    const auto& request = server.requests().back();
    EXPECT_EQ(request.path, c.path) << c.base;
    EXPECT_EQ(request.headers.count("authorization"), 0u);
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.headers.at("accept"), accepted());
    // Element 1 is the line right after the URL; at() throws if the log stops there, where an
    // index would read past the end.
    EXPECT_EQ(logFrom("[AI] Final URL").at(1), "[AI] No auth (local server)");
  }
}

// One table for what becomes of an answer: the word that is returned and the log lines that lead
// to it. A lone "*" stands for one whole line, used where the text is of no interest to the case.
TEST_P(Completion, AnswersAndTheirLogLines) {
  struct Case {
    const char* name;
    HttpTestServer::Answer answer;
    std::optional<std::string> word;
    std::vector<std::string> lines;  // from "[AI] Raw response body"
  };
  // The byte is joined on from an ordinary literal because a raw one would keep \xe9 as four
  // characters. Alone, E9 is an e with acute accent in Latin-1 but not valid UTF-8, so the same
  // body gives "caf\xc3\xa9" or a parse error depending on the Content-Type.
  const std::string latin1Body =
      std::string(R"({"choices":[{"message":{"content":"caf)") + "\xe9" + R"("}}]})";
  // When an answer has a message, its first three lines are the raw body, the parsed data and the
  // first choice, hence the runs of three "*". Null, absent and empty content end in no word
  // without an error, while content of another type, such as 5, is an error. In the windows-1252
  // case the byte 80 must become the euro sign, E2 82 AC; read as Latin-1 it would be a control
  // character.
  const std::vector<Case> cases = {
      {"two words with blanks around",
       {200, "application/json", answerWith(R"({"content":"  bright sun \n"})")},
       "bright",
       {"*", "*", "*", "[AI] Completion text: \"  bright sun \n\"",
        "[AI] Multiple words detected, using first word: \"bright\"",
        "[AI] Processed completion: \"bright\""}},
      {"a trailing full stop stays",
       {200, "application/json", answerWith(R"({"content":"end."})")},
       "end.",
       {"*", "*", "*", "[AI] Completion text: \"end.\"", "[AI] Processed completion: \"end.\""}},
      {"content null",
       {200, "application/json", answerWith(R"({"content":null})")},
       std::nullopt,
       {"*", "*", "*", "[AI] Completion text: \"null\"", "[AI] Processed completion: \"null\""}},
      {"content absent",
       {200, "application/json", answerWith(R"({"role":"assistant"})")},
       std::nullopt,
       {"*", "*", "*", "[AI] Completion text: \"null\"", "[AI] Processed completion: \"null\""}},
      {"reasoning model",
       {200, "application/json", answerWith(R"({"content":"","reasoning_content":"Let me think"})")},
       std::nullopt,
       {"*", "*", "*",
        "[AI] WARNING: reasoning_content detected. Reasoning models are not recommended for completions.",
        "[AI] Completion text: \"\"", "[AI] Processed completion: \"null\""}},
      {"status 401",
       {401, "application/json", R"({"error":"bad key"})"},
       std::nullopt,
       {"[AI] Raw response body: {\"error\":\"bad key\"}", "[AI] ERROR: HTTP 401",
        "[AI] ERROR body: {\"error\":\"bad key\"}", kEnd}},
      {"not JSON",
       {200, "application/json", "<html>oops</html>"},
       std::nullopt,
       {"*", "[AI] ERROR: JSON parse failed: *", "[AI] Stack: raised in *", kEnd}},
      {"no choices",
       {200, "application/json", R"({"choices":[]})"},
       std::nullopt,
       {"*", "[AI] Parsed data: {choices: []}", "[AI] ERROR: No choices in response", kEnd}},
      {"no message",
       {200, "application/json", R"({"choices":[{"index":0}]})"},
       std::nullopt,
       {"*", "*", "[AI] First choice: {index: 0}", "[AI] ERROR: No message in choice", kEnd}},
      {"a JSON array",
       {200, "application/json", "[1,2.5,\"a\"]"},
       std::nullopt,
       {"*", "[AI] Parsed data: [1, 2.5, a]", "[AI] ERROR: Unexpected: *", "[AI] Stack: *", kEnd}},
      {"choices not a list",
       {200, "application/json", R"({"choices":"many"})"},
       std::nullopt,
       {"*", "*", "[AI] ERROR: Unexpected: *", "[AI] Stack: *", kEnd}},
      {"content not a string",
       {200, "application/json", answerWith(R"({"content":5})")},
       std::nullopt,
       {"*", "*", "*", "[AI] ERROR: Unexpected: *", "[AI] Stack: *", kEnd}},
      {"JSON without a charset is UTF-8",
       {200, "application/json", answerWith("{\"content\":\"caf\xc3\xa9\"}")},
       "caf\xc3\xa9",
       {"*", "*", "*", "*", "*"}},
      {"an explicit UTF-8 charset",
       {200, "application/json; charset=UTF-8", answerWith("{\"content\":\"caf\xc3\xa9\"}")},
       "caf\xc3\xa9",
       {"*", "*", "*", "*", "*"}},
      {"a Latin-1 charset",
       {200, "application/json; charset=iso-8859-1", latin1Body},
       "caf\xc3\xa9",
       {"[AI] Raw response body: {\"choices\":[{\"message\":{\"content\":\"caf\xc3\xa9\"}}]}", "*", "*", "*",
        "*"}},
      // The first case to reach the system's converter: an unknown charset once failed only
      // on a process's first conversion.
      {"an unknown charset reads as Latin-1",
       {200, "application/json; charset=x-unknown", latin1Body},
       "caf\xc3\xa9",
       {"*", "*", "*", "*", "*"}},
      {"a charset the system converts",
       {200, "application/json; charset=windows-1252", std::string(R"({"choices":[{"message":{"content":")") + "\x80uro\"}}]}"},
       "\xe2\x82\xacuro",
       {"*", "*", "*", "*", "*"}},
      {"no Content-Type reads as Latin-1",
       {200, nullptr, latin1Body},
       "caf\xc3\xa9",
       {"*", "*", "*", "*", "*"}},
      {"another type without a charset reads as Latin-1",
       {200, "text/plain", latin1Body},
       "caf\xc3\xa9",
       {"*", "*", "*", "*", "*"}},
      {"bytes that are not UTF-8",
       {200, "application/json", latin1Body},
       std::nullopt,
       {"[AI] ERROR: JSON parse failed: The response body is not valid UTF-8", "[AI] Stack: *", kEnd}},
      {"a Content-Type that cannot be parsed",
       {200, "application/json; charset", answerWith(R"({"content":"x"})")},
       std::nullopt,
       {"[AI] ERROR: JSON parse failed: Invalid media type*", "[AI] Stack: *", kEnd}},
  };
  for (const auto& c : cases) {
    capturedLog().clear();
    server.answerWith(c.answer);
    use(server.baseUrl());
    EXPECT_EQ(complete("Once upon a "), c.word) << c.name;
    // Picks the line to start comparing from. A body that cannot be decoded is never logged as
    // raw, so those cases begin with the parse error; "not JSON" is decoded first, so its list
    // begins with "*" for the raw body line.
    expectLines(logFrom(c.lines.front() == "*" || c.lines.front().starts_with("[AI] Raw")
                            ? "[AI] Raw response body"
                            : "[AI] ERROR: JSON parse failed"),
                c.lines, c.name);
  }
}

// Four ways to get no answer, run one after the other on the same fixture: nobody listening, too
// large a body, no reply in time, and a URL that cannot be parsed. The last comes after
// limitRequestsTo() and so runs with the short limit too.
TEST_P(Completion, NetworkFailuresTimeOutsAndOversizedBodies) {
  use("http://127.0.0.1:" + std::to_string(closedPort()));
  EXPECT_EQ(complete("text"), std::nullopt);
  expectLines(logFrom("[AI] Sending POST"),
              {"[AI] Sending POST...", "[AI] ERROR: HTTP client error: *", "[AI] Stack: raised in *", kEnd},
              "connection refused");

  // The body is 2 MiB of blanks against a limit of 1 MiB. A chunked answer announces no length in
  // advance, so there the limit can only be noticed while reading.
  for (bool chunked : {false, true}) {
    capturedLog().clear();
    server.answerWith({200, "application/json", std::string(2 * 1024 * 1024, ' '), chunked});
    use(server.baseUrl());
    EXPECT_EQ(complete("text"), std::nullopt);
    expectLines(
        logFrom("[AI] Sending POST"),
        {"[AI] Sending POST...", "[AI] ERROR: HTTP client error: The response body is larger than 1 MiB",
         "[AI] Stack: *", kEnd},
        chunked ? "oversized, chunked" : "oversized");
  }

  capturedLog().clear();
  // Must come before use(), since the new client would otherwise be left without the server's URL.
  // The same 300 ms appear in the expected message.
  limitRequestsTo(300ms);
  server.holdAnswers();
  use(server.baseUrl());
  EXPECT_EQ(complete("text"), std::nullopt);
  expectLines(logFrom("[AI] Sending POST"),
              {"[AI] Sending POST...", "[AI] ERROR: Request timeout: No complete answer within 300 ms", kEnd},
              "no answer");
  server.answerHeld();

  capturedLog().clear();
  // The "Sending POST" line is written before the URL is parsed, and a bad URL is reported with
  // the same "JSON parse failed" words as a bad body.
  use("not a url");
  EXPECT_EQ(complete("text"), std::nullopt);
  expectLines(logFrom("[AI] Sending POST"),
              {"[AI] Sending POST...", "[AI] ERROR: JSON parse failed: Invalid URL*", "[AI] Stack: *", kEnd},
              "bad URL");
}

TEST_P(Completion, AnswersCutShortEndInNoneButOneEndedByClosingIsWhole) {
  const std::string answer = answerWith(R"({"content":"zebra"})");
  // The JSON is 64 bytes and is filled up with 960 blanks to 1024, a quarter of the promised 4096.
  // The answer in it is complete, so a client that overlooked the missing bytes would return
  // "zebra" and fail the case. The answer must stay under 1024 bytes, or the unsigned subtraction
  // wraps.
  const std::string padded = answer + std::string(1024 - answer.size(), ' ');
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  struct Case {
    const char* name;
    std::string response;
    std::optional<std::string> word;
  };
  // With a Content-Length, fewer bytes than promised are an error whether or not the server says
  // it will close. Without one, HTTP/1.1 lets the end of the connection mark the end of the body,
  // so the third answer counts as whole.
  const Case cases[] = {
      {"a quarter of the promised length", head + "Content-Length: 4096\r\n\r\n" + padded, std::nullopt},
      {"a quarter of the promised length, then close",
       head + "Content-Length: 4096\r\nConnection: close\r\n\r\n" + padded, std::nullopt},
      {"no length: the body ends with the connection", head + "Connection: close\r\n\r\n" + answer, "zebra"},
  };
  for (const auto& c : cases) {
    capturedLog().clear();
    // A new server for each response, alive until the end of the round because its address is also
    // part of the expected error line.
    RawHttpServer raw(c.response);
    use(raw.baseUrl());
    EXPECT_EQ(complete("text"), c.word) << c.name;
    if (!c.word)
      expectLines(logFrom("[AI] Sending POST"),
                  {"[AI] Sending POST...",
                   "[AI] ERROR: HTTP client error: Reading the answer of " + raw.baseUrl() + "/chat/completions: *",
                   "[AI] Stack: *", kEnd},
                  c.name);
  }
}

// Redirects are never followed: libsoup turns a redirected POST into a GET without its body,
// and only some of its releases drop the Authorization header on the way to another origin.
TEST_P(Completion, RedirectsEndInTheirStatusAndNeverCarryTheKeyAnywhere) {
  // Would answer with a word of its own, so a redirect that was followed shows up twice: in the
  // result and in this server's requests.
  HttpTestServer elsewhere;  // another origin: another port
  elsewhere.answerWith({200, "application/json", answerWith(R"({"content":"stolen"})")});
  // The redirect itself carries a good answer. That no word comes back shows that the status
  // decides before the body is read for one.
  const std::string body = answerWith(R"({"content":"zebra"})");
  struct Case {
    unsigned status;
    std::string location;
  };
  const Case cases[] = {
      {301, elsewhere.baseUrl() + "/chat/completions"}, {302, elsewhere.baseUrl() + "/chat/completions"},
      {303, elsewhere.baseUrl() + "/chat/completions"}, {307, elsewhere.baseUrl() + "/chat/completions"},
      {308, elsewhere.baseUrl() + "/chat/completions"}, {307, "/chat/completions"},  // to itself
      {302, "/a"},  // every path answers the same: a loop
      {308, "/a"},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.status) + " to " + c.location;
    capturedLog().clear();
    // Counts start afresh for each redirect. The ones that point back to this server would be seen
    // here as a second request if they were followed.
    server.forgetRequests();
    server.answerWith({c.status, "application/json", body, false, {{"Location", c.location}}});
    use(server.baseUrl(), "sk-secret-key");
    EXPECT_EQ(complete("text"), std::nullopt) << name;
    EXPECT_EQ(server.requests().size(), 1u) << name;
    expectLines(logFrom("[AI] ERROR"),
                {"[AI] ERROR: HTTP " + std::to_string(c.status), "[AI] ERROR body: " + body, kEnd}, name);
  }
  EXPECT_TRUE(elsewhere.requests().empty());

  // The connection test has its own way to the network, so the rule is checked there as well,
  // again with a key that must not reach the other port.
  server.answerWith({307, "application/json", body, false, {{"Location", elsewhere.baseUrl()}}});
  EXPECT_EQ(runUntilDone(client.testWithSettings(settingsFor(server.baseUrl(), "sk-secret-key"))), std::nullopt);
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Each half leaves one reason to stop: first a good URL with the feature switched off, then the
// feature on with an empty URL. The whole log is compared, so nothing may be written after the
// ABORT line.
TEST_P(Completion, SendsNothingWhenDisabledOrWithoutUrl) {
  use(server.baseUrl(), "", false);
  EXPECT_EQ(complete("text"), std::nullopt);
  expectLines(capturedLog(),
              {"[AI] ========== getCompletion START ==========",
               "[AI] Raw settings: enabled=false, apiUrl=\"" + server.baseUrl() + "\", model=m",
               "[AI] ABORT: AI not enabled"},
              "disabled");
  capturedLog().clear();
  use("");
  EXPECT_EQ(complete("text"), std::nullopt);
  expectLines(capturedLog(),
              {"[AI] ========== getCompletion START ==========",
               "[AI] Raw settings: enabled=true, apiUrl=\"\", model=m", "[AI] ABORT: API URL is empty"},
              "no URL");
  EXPECT_TRUE(server.requests().empty());
}

TEST(ProcessCompletion, FirstWordOfTheContent) {
  struct Case {
    std::optional<std::string> content;
    std::optional<std::string> word;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n\u00a0\u3000", std::nullopt},
      {"word", "word"},
      {"  two words ", "two"},
      {"\"Quoted\" rest", "\"Quoted\""},
      {"Stop.", "Stop."},
      {"\u00a0nbsp\u2003em", "nbsp"},
      {"line\u2028sep", "line"},
  };
  for (const auto& c : cases) EXPECT_EQ(AICompletionService::_processCompletion(c.content), c.word);
}

// The requests come at about 0, 100 and 200 ms, and each takes the place of the one before. At 300
// ms nothing may have gone out; the last is due at about 700 ms, and the further 900 ms of sleep
// leave some 500 ms for its answer.
TEST_P(Completion, DebounceSendsOnlyTheLastOfQuickRequests) {
  server.answerWith({200, "application/json", answerWith(R"({"content":"word"})")});
  use(server.baseUrl());
  AICompletionService::Requester requests(client);
  std::vector<std::string> delivered;
  for (const char* text : {"one ", "one two ", "one two three "}) {
    // The callback runs long after its round of the loop, so the text is captured by value. It is
    // written in front of the word to show whose callback was called.
    requests.request(text, [&delivered, text](const std::string& word) {
      delivered.push_back(std::string(text) + "-> " + word);
    });
    sleepOnMainLoop(100ms);
  }
  EXPECT_TRUE(server.requests().empty()) << "nothing goes out within 500 ms of the last request";
  sleepOnMainLoop(900ms);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].body.find(R"("content":"one two three "})"), std::string::npos);
  EXPECT_EQ(delivered, std::vector<std::string>{"one two three -> word"});
}

// The pause is the settings' own; a request the writer asked for does not wait for it.
TEST_P(Completion, RequestsWaitForTheSettingsPauseUnlessAskedAtOnce) {
  server.answerWith({200, "application/json", answerWith(R"({"content":"word"})")});
  AICompletionService::Requester requests(client);
  // Runs the main loop until the server has a request or a minute has gone by, and tells which.
  // Monotonic time is in microseconds, hence G_USEC_PER_SEC.
  auto waitForRequest = [&] {
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (server.requests().empty() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    return !server.requests().empty();
  };
  // 1200 ms lies well above the 500 of settingsFor(), so a Requester that ignored the settings and
  // kept to the usual pause would send too early and be caught.
  AICompletionServiceTesting::useSettings(
      client, settingsFor(server.baseUrl()).changed([](AISettings::Fields& fields) { fields.pauseMs = 1200; }));
  // Read before the request is made, so the measured time includes the full pause and cannot come
  // out shorter than it.
  const gint64 asked = g_get_monotonic_time();
  requests.request("after the pause ", [](const std::string&) {});
  ASSERT_TRUE(waitForRequest());
  EXPECT_GE(g_get_monotonic_time() - asked, 1200 * 1000) << "sent before the pause was over";

  // A pause far longer than the test: only a request made at once can arrive.
  server.forgetRequests();
  // An hour, against the minute that waitForRequest() allows.
  AICompletionServiceTesting::useSettings(
      client, settingsFor(server.baseUrl()).changed([](AISettings::Fields& fields) { fields.pauseMs = 3600000; }));
  std::string delivered;
  // The first nullptr is the place of the cancellable, not needed here. The callback writes to a
  // local variable, so the test has to wait for the word before it returns.
  requests.request("asked ", [&](const std::string& word) { delivered = word; }, nullptr, nullptr,
                   AICompletionService::Requester::Wait::kNone);
  ASSERT_TRUE(waitForRequest());
  EXPECT_NE(server.requests()[0].body.find(R"("content":"asked "})"), std::string::npos);
  while (delivered.empty()) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(delivered, "word");
}

// First the cancel comes at 200 ms, inside the pause, and the wait goes on to about 900 ms, when
// the request would long have been sent.
TEST_P(Completion, CancelStopsAWaitingRequestButNotOneSent) {
  server.answerWith({200, "application/json", answerWith(R"({"content":"word"})")});
  use(server.baseUrl());
  AICompletionService::Requester requests(client);
  int calls = 0;
  requests.request("text ", [&](const std::string&) { ++calls; });
  sleepOnMainLoop(200ms);
  requests.cancelPending();
  sleepOnMainLoop(700ms);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(calls, 0);

  // Holding the answer back keeps the second request in the state to be tested: arrived at the
  // server but not yet answered. cancelPending() leaves it alone and its word is still delivered;
  // to end a request already sent takes a cancellable, as in
  // ACancelledRequestEndsAtOnceWithNoWord.
  server.holdAnswers();
  std::string delivered;
  requests.request("sent ", [&](const std::string& word) { delivered = word; });
  while (server.requests().empty()) g_main_context_iteration(nullptr, TRUE);
  requests.cancelPending();
  server.answerHeld();
  while (delivered.empty()) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(delivered, "word");
}

// Four requests are left unanswered and a fifth must still get through. A client with a small
// limit of connections per host would queue some of them behind those that hang.
TEST_P(Completion, RequestsHangingOnTheServerDoNotHoldUpLaterOnes) {
  server.answerWith({200, "application/json", answerWith(R"({"content":"word"})")});
  use(server.baseUrl());
  server.holdAnswers();
  std::vector<Task<std::optional<std::string>>> hanging;
  // The tasks are kept so that their results can be collected at the end; until then they move on
  // whenever the main loop runs.
  for (int i = 0; i < 4; ++i) hanging.push_back(client.getCompletion("held"));
  // The loop below does not block in its turns, so the deadline is looked at all the time and a
  // queued request fails the test after 5 seconds instead of hanging it.
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (server.requests().size() < 4 && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(server.requests().size(), 4u) << "requests waited for a free connection";
  // Applies to new requests; the four already held stay held until answerHeld(), so "free" is
  // answered while they hang.
  server.holdAnswers(false);
  EXPECT_EQ(runUntilDone(client.getCompletion("free")), "word");
  server.answerHeld();
  for (auto& task : hanging) EXPECT_EQ(runUntilDone(std::move(task)), "word");
}

// The settings under test are switched off too, and the request is sent all the same: the
// connection test ignores the enabled flag. Its prompt differs from that of a completion, and a
// temperature of 1.0 must be written as 1.0, not 1.
TEST_P(Completion, ConnectionTestUsesTheGivenSettings) {
  server.answerWith({200, "application/json", answerWith(R"({"content":"OK"})")});
  use("", "", false);  // the current settings play no part
  AISettings unsaved = settingsFor(server.baseUrl() + "/", "", false, "test-model", 1.0, 10);
  auto tested = runUntilDone(client.testConnection(unsaved));
  EXPECT_EQ(tested.word, "OK");
  // True in streaming mode alone, since this server answers with one JSON body; a client that did
  // not ask to stream got what it asked for. The additional log line below follows the same rule.
  EXPECT_EQ(tested.answeredWithoutStreaming, streaming()) << "asked to stream, answered with JSON";
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string body =
      R"({"model":"test-model","messages":[{"role":"system","content":"You are a text completion engine. Continue the text by adding exactly ONE word only. Do not write sentences, explanations, or conversational responses. Only output the single next word that naturally continues the text."},)"
      R"({"role":"user","content":"This is a test. Please respond with \"OK\"."}],"max_tokens":10,"temperature":1.0,)" +
      streamMember() + "}";
  EXPECT_EQ(server.requests()[0].body, body);
  std::vector<std::string> lines = {
      "[AI] Testing with custom settings: enabled=false, url=\"" + server.baseUrl() + "/\", model=test-model",
      "[AI] Test URL: " + server.baseUrl() + "/chat/completions", "[AI] Test no auth (local server)",
      "[AI] Test request body: " + body, "[AI] Test response status: 200", "[AI] Test completion: \"OK\""};
  if (streaming()) lines.push_back("[AI] Test: asked to stream, the endpoint answered with one JSON body");
  expectLines(capturedLog(), lines, "test");

  capturedLog().clear();
  server.answerWith({401, "application/json", "denied"});
  AISettings withKey = settingsFor(server.baseUrl(), "secret-key");
  EXPECT_FALSE(runUntilDone(client.testConnection(withKey)).answeredWithoutStreaming) << "an error is no answer";
  // The same failing request is made again through testWithSettings(), which returns just the
  // word, so the lines of the first run have to go before the log is compared.
  capturedLog().clear();
  EXPECT_EQ(runUntilDone(client.testWithSettings(withKey)), std::nullopt);
  expectLines(logFrom("[AI] Test using auth"),
              {"[AI] Test using auth (key length: 10)", "[AI] Test request body: *",
               "[AI] Test response status: 401", "[AI] Test ERROR: HTTP 401 - denied"},
              "401");

  capturedLog().clear();
  server.answerWith({200, "application/json", R"({"choices":[]})"});
  EXPECT_EQ(runUntilDone(client.testWithSettings(withKey)), std::nullopt);
  // An empty list of choices leaves no error line, unlike in getCompletion(). What remains is the
  // status, plus the note about the missing stream in streaming mode.
  EXPECT_EQ(logFrom("[AI] Test response status").size(), streaming() ? 2u : 1u) << "nothing written for no choices";

  capturedLog().clear();
  limitRequestsTo(300ms);
  server.holdAnswers();
  EXPECT_EQ(runUntilDone(client.testWithSettings(withKey)), std::nullopt);
  EXPECT_EQ(capturedLog().back(), "[AI] Test ERROR: Timeout - No complete answer within 300 ms");
  server.answerHeld();

  capturedLog().clear();
  // Default settings have an empty URL and are switched off. As the flag plays no part here, the
  // URL is the reason given for the abort.
  EXPECT_EQ(runUntilDone(client.testWithSettings(AISettings{})), std::nullopt);
  expectLines(capturedLog(),
              {"[AI] Testing with custom settings: enabled=false, url=\"\", model=liquid/lfm2.5-1.2b",
               "[AI] TEST ABORT: API URL is empty"},
              "no URL");
}

TEST_P(Completion, ACancelledRequestEndsAtOnceWithNoWord) {
  server.answerWith({200, "application/json", answerWith(R"({"content":"word"})")});
  use(server.baseUrl());
  // On the network: the answer is not waited for.
  server.holdAnswers();
  // adoptRef() takes over the reference that g_cancellable_new() returns, so the cancellable is
  // released once, at the end of the test.
  auto sent = adoptRef(g_cancellable_new());
  auto asking = client.getCompletion("held", sent.get());
  while (server.requests().empty()) g_main_context_iteration(nullptr, TRUE);
  // Cleared when the request has reached the server, so that the cancel must account for
  // everything logged from here on: one line, with no error and no end line.
  capturedLog().clear();
  g_cancellable_cancel(sent.get());
  EXPECT_EQ(runUntilDone(std::move(asking)), std::nullopt);
  EXPECT_EQ(capturedLog(), std::vector<std::string>{"[AI] Request cancelled: the writer moved on"});
  server.answerHeld();

  // Waiting for its 500 ms: never sent, never answered.
  server.holdAnswers(false);
  // The held request above is still on the server's list and would make the check for an empty one
  // fail.
  server.forgetRequests();
  int calls = 0;
  auto waiting = adoptRef(g_cancellable_new());
  AICompletionService::Requester requests(client);
  requests.request("text ", [&](const std::string&) { ++calls; }, waiting.get());
  // Cancelled before the main loop has run again, so the pause cannot be over yet; 700 ms of sleep
  // then go past the moment it would have been sent.
  g_cancellable_cancel(waiting.get());
  sleepOnMainLoop(700ms);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(calls, 0);
}

// Runs each TEST_P of the fixture twice, with false named WholeAnswers and true named Streaming in
// the test's full name.
INSTANTIATE_TEST_SUITE_P(BothModes, Completion, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& mode) { return mode.param ? "Streaming" : "WholeAnswers"; });
