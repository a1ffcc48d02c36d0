// Suggestion requests that carry story notes, against a real HTTP server on 127.0.0.1: which
// entries go, in what order and within what budget, and that without any the request is exactly
// the plain one, byte for byte. Then one such request answered by a real model, where a local
// llama-server is given (PLOTLOOM_LLAMA_URL).
#include "ai_log_lines.hpp"
#include "core/gio.hpp"
#include "http_test_server.hpp"
#include "log_capture.hpp"
#include "services/ai_service.hpp"
#include "services/ai_service_private.hpp"
#include "services/story_notes_prompt.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace plotloom;
using namespace plotloom::test;

namespace {

std::shared_ptr<StoryNote> entry(const std::string& id, StoryNote::Kind kind, const std::string& name,
                                 std::vector<std::string> alsoCalled, const std::string& summary,
                                 bool alwaysInclude = false) {
  auto note = makeStoryNote(id, kind, name, std::move(alsoCalled), summary);
  note->notes = "Free notes never leave the app.";
  note->alwaysInclude = alwaysInclude;
  return note;
}

// A small novel's notes, in the order the writer keeps them.
StoryNotes lighthouseNotes(bool gullRockAlways = false) {
  using Kind = StoryNote::Kind;
  return {
      entry("maren", Kind::kCharacter, "Maren", {"Mare"}, "the keeper's daughter, afraid of boats"),
      entry("gull-rock", Kind::kPlace, "Gull Rock", {}, "the lighthouse island, an hour's row out",
            gullRockAlways),
      entry("tobias", Kind::kCharacter, "Tobias", {"Toby", " "}, "the keeper,\nMaren's father"),
      entry("ledger", Kind::kThing, "The Ledger", {}, ""),
  };
}

const std::string kMaren = "Character: Maren (also called Mare): the keeper's daughter, afraid of boats";
const std::string kGullRock = "Place: Gull Rock: the lighthouse island, an hour's row out";
const std::string kTobias = "Character: Tobias (also called Toby): the keeper, Maren's father";

std::string message(const std::vector<std::string>& lines) {
  std::string text(StoryNotesPrompt::kHeading);
  for (const auto& line : lines) text += "\n" + line;
  return text;
}

// A JSON string's body for these texts (quotes, backslashes and line ends are all they hold).
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
  return out;
}

// The whole request body, as the completion client writes it, with the model "m".
std::string bodyWith(const std::string& userText, const std::optional<std::string>& notes) {
  std::string body =
      R"({"model":"m","messages":[{"role":"system","content":"You are a text completion engine. Continue the text by adding exactly ONE word only. Add the word you think makes the most sense with the context. Do not write sentences, explanations, or conversational responses. Only output the single next word that naturally continues the text. Be sure to not use words that would make the sentence grammatically or logically incorrect or sound unnatural."},)";
  if (notes) body += R"({"role":"system","content":")" + escaped(*notes) + R"("},)";
  return body + R"({"role":"user","content":")" + escaped(userText) +
         R"("}],"max_tokens":50,"temperature":0.7,"stream":false})";
}

class StoryNotesRequest : public testing::Test {
 protected:
  void SetUp() override {
    capturedLog().clear();
    server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"boat"}}]})"});
    use(true);
  }
  void use(bool useStoryNotes) {
    AICompletionServiceTesting::useSettings(
        client, AISettings{server.baseUrl(), "m", "", 0.7, true, 50, 500, false, useStoryNotes});
  }
  // One request for `text`, with the prompt of `notes`; the body the server received.
  std::string send(const std::string& text, StoryNotes notes) {
    capturedLog().clear();
    auto prompt = std::make_shared<const StoryNotesPrompt>(std::move(notes));
    EXPECT_EQ(runUntilDone(client.getCompletion(text, nullptr, prompt)), "boat");
    EXPECT_FALSE(server.requests().empty());
    return server.requests().empty() ? "" : server.requests().back().body;
  }

  HttpTestServer server;
  AICompletionService client{PreferencesStore(), SecretStore()};
};

}  // namespace

TEST_F(StoryNotesRequest, MentionedEntriesGoAsOneSystemMessageInTheOrderOfTheNotes) {
  // Tobias is named first and Mare twice: the message keeps the notes' order all the same.
  const std::string text = "Toby rowed while Mare watched. Mare's hands shook and she ";
  const std::string notes = message({kMaren, kTobias});
  EXPECT_EQ(send(text, lighthouseNotes()), bodyWith(text, notes));

  // The log says how much went, never what.
  const std::string counted = "[AI] Story notes: 2 entries, " + std::to_string(notes.size()) + " characters";
  expectLines(logFrom("[AI] No auth"),
              {"[AI] No auth (local server)", counted,
               "[AI] Request body: " +
                   bodyWith(text, "(" + std::to_string(notes.size()) + " characters of story notes)"),
               "[AI] Sending POST...", "*", "*", "*", "*", "*", "*", "*"},
              "a request with story notes");
  for (const auto& line : capturedLog()) {
    EXPECT_EQ(line.find("afraid of boats"), std::string::npos) << line;
    EXPECT_EQ(line.find("Free notes"), std::string::npos) << line;
  }

  // Whichever order the names come in, the bytes are the same: a server's cached prefix holds.
  const std::string other = "Mare watched Toby. Toby ";
  EXPECT_EQ(send(other, lighthouseNotes()), bodyWith(other, notes));
}

TEST_F(StoryNotesRequest, AlwaysIncludedEntriesLeadEveryRequest) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"The sea was calm. ", {kGullRock}},
      {"Mare sang. ", {kGullRock, kMaren}},
      {"Gull Rock hid Tobias and Maren from ", {kGullRock, kMaren, kTobias}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(send(c.text, lighthouseNotes(true)), bodyWith(c.text, message(c.lines))) << c.text;
  // An entry with a name but no summary still says who it is.
  EXPECT_EQ(StoryNotesPrompt(lighthouseNotes()).messageFor("She opened The Ledger ")->text,
            message({"Thing: The Ledger"}));
}

TEST_F(StoryNotesRequest, WithoutAnyEntryToCarryOrWithTheSwitchOffTheRequestIsThePlainOne) {
  const std::string plain = "Once upon a \"time\" ";
  struct Case {
    const char* name;
    const char* text;
    bool useStoryNotes;
    StoryNotes notes;
  };
  const Case cases[] = {
      {"no entry named", "Once upon a \"time\" ", true, lighthouseNotes()},
      {"no entries at all", "Once upon a \"time\" ", true, {}},
      {"switched off, with names and one always included", "Mare and Toby at Gull Rock ", false,
       lighthouseNotes(true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use(c.useStoryNotes);
    EXPECT_EQ(send(c.text, c.notes), bodyWith(c.text, std::nullopt));
    for (const auto& line : capturedLog()) EXPECT_FALSE(line.starts_with("[AI] Story notes")) << line;
    EXPECT_EQ(logFrom("[AI] Request body: ").at(0), "[AI] Request body: " + bodyWith(c.text, std::nullopt));
  }
  // Exactly the bytes of a request made without any notes.
  use(true);
  capturedLog().clear();
  runUntilDone(client.getCompletion(plain));
  // The lines as the client writes them, but the server's headers (their date is the second
  // each answer was sent in).
  auto ownLines = [] {
    auto lines = logFrom("[AI] Final URL");
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("[AI] Response headers"); });
    return lines;
  };
  const auto withoutNotes = ownLines();
  EXPECT_EQ(server.requests().back().body, bodyWith(plain, std::nullopt));
  send(plain, lighthouseNotes());
  EXPECT_EQ(ownLines(), withoutNotes) << "the same log lines too";
}

// Over the budget: always-included entries are kept first, then the most mentioned, and between
// equals the one named nearer the caret; an entry too long for what is left is passed over.
TEST(StoryNotesBudget, TheLeastMentionedAreLeftOutFirst) {
  using Kind = StoryNote::Kind;
  // Lines of about 620 characters: three fit beside the heading, four do not.
  auto sized = [](const std::string& id, const std::string& name, bool always = false, size_t length = 600) {
    return entry(id, Kind::kCharacter, name, {}, std::string(length, 'x'), always);
  };
  auto line = [](const std::string& name, size_t length = 600) {
    return "Character: " + name + ": " + std::string(length, 'x');
  };
  struct Case {
    const char* name;
    StoryNotes notes;
    const char* text;
    std::vector<std::string> lines;
    size_t leftOut;
  };
  const std::vector<Case> cases = {
      {"the one named once, farther from the caret",
       {sized("a", "Ada"), sized("b", "Bea"), sized("c", "Cy"), sized("d", "Dov")},
       "Bea saw Ada, Dov and Ada. Dov told Ada and Cy ",
       {line("Ada"), line("Cy"), line("Dov")},
       1},
      {"an always-included entry before any mentioned one",
       {sized("a", "Ada"), sized("x", "Xan", true), sized("c", "Cy"), sized("d", "Dov")},
       "Ada and Ada, Dov and Dov, Cy ",
       {line("Xan"), line("Ada"), line("Dov")},
       1},
      {"an entry longer than the budget alone, however often named",
       {sized("a", "Ada"), sized("l", "Lev", false, 2100), sized("c", "Cy")},
       "Lev, Lev, Lev, Ada and Cy ",
       {line("Ada"), line("Cy")},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto carried = StoryNotesPrompt(c.notes).messageFor(c.text);
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->text, message(c.lines));
    EXPECT_EQ(carried->entries, c.lines.size());
    EXPECT_EQ(carried->leftOut, c.leftOut);
    EXPECT_LE(carried->characters, StoryNotesPrompt::kBudget);
  }
  // Nothing fits: the request goes without a message, and the log says what was left out.
  auto none = StoryNotesPrompt({sized("l", "Lev", false, 2100)}).messageFor("Lev ");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->text, "");
  EXPECT_EQ(none->leftOut, 1u);
}

// A real model answers a request that carries story notes: the second system message is one an
// OpenAI-compatible server takes as it is. Runs where PLOTLOOM_LLAMA_URL names a running
// llama-server's base URL ("http://127.0.0.1:8080/v1"), with PLOTLOOM_LLAMA_MODEL naming the model
// where the server needs one; skipped elsewhere, since no model can be had here.
TEST(RealServer, ARequestWithStoryNotesIsAnswered) {
  const char* url = g_getenv("PLOTLOOM_LLAMA_URL");
  if (!url || !*url) GTEST_SKIP() << "no llama-server: set PLOTLOOM_LLAMA_URL to its base URL";
  const char* model = g_getenv("PLOTLOOM_LLAMA_MODEL");
  for (bool stream : {true, false}) {
    SCOPED_TRACE(stream ? "streamed" : "whole");
    AICompletionService client{PreferencesStore(), SecretStore()};
    AICompletionServiceTesting::useSettings(
        client, AISettings{url, model && *model ? model : "local", "", 0.2, true, 16, 500, stream});
    capturedLog().clear();
    auto prompt = std::make_shared<const StoryNotesPrompt>(lighthouseNotes(true));
    auto word = runUntilDone(client.getCompletion("Mare was afraid of the ", nullptr, prompt));
    std::string log;
    for (const auto& line : capturedLog()) log += line + "\n";
    EXPECT_NE(log.find("[AI] Story notes: 2 entries, "), std::string::npos) << log;
    ASSERT_TRUE(word.has_value()) << log;
    EXPECT_FALSE(word->empty());
  }
}
