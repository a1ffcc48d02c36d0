// The page editor with the real widget under the headless display: loading, saving, counts,
// the suggestion rule against a real HTTP server, accepting and dismissing, formatting and undo.
#include "widgets/editor_widget.hpp"
#include "../unit/http_test_server.hpp"
#include "core/gio.hpp"
#include "gui_support.hpp"
#include "services/ai_service.hpp"
#include "widgets/undo_manager.hpp"

#include <gtkmm/window.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<Page> makePage(const std::string& id, const std::string& content) {
  auto page = std::make_shared<Page>();
  page->id = id;
  page->title = "Page";
  page->content = content;
  return page;
}

class EditorTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    AICompletionService::_resetForTesting();
    _window = std::make_unique<Gtk::Window>();
    _window->set_default_size(900, 600);
    _editor = Gtk::manage(new EditorWidget());
    _window->add(*_editor);
    _window->show_all();
    settle(100ms);
  }
  void TearDown() override {
    AICompletionService::cancelPendingRequest();
    _window.reset();
  }

  // Gives the editor a page, with callbacks that record what it reports.
  void load(const std::string& content, const std::string& id = "page-1") {
    _page = makePage(id, content);
    _editor->update(inputs());
    settle(50ms);
  }
  EditorInputs inputs() {
    EditorInputs in;
    in.page = _page;
    in.onWordCountChanged = [this](int64_t count) { counts.push_back(count); };
    in.onContentChanged = [this](const std::string& text) { saved.push_back(text); };
    in.onSuggestionReceived = [this](const std::string& word) { received.push_back(word); };
    in.suggestion = suggestion;
    in.onAcceptSuggestion = [this] {
      ++acceptCalls;
      suggestion.reset();
      _editor->update(inputs());
    };
    return in;
  }
  void suggest(const std::string& word) {
    suggestion = word;
    _editor->update(inputs());
    settle(30ms);
  }

  // Types as the keyboard does: one user action per character, at the caret.
  void type(const std::string& text) {
    auto buffer = _editor->buffer();
    for (gunichar c : Glib::ustring(text)) {
      buffer->begin_user_action();
      buffer->insert_at_cursor(Glib::ustring(1, c));
      buffer->end_user_action();
    }
  }
  void placeCaret(int offset) {
    _editor->buffer()->place_cursor(_editor->buffer()->get_iter_at_offset(offset));
  }
  int caretOffset() { return _editor->buffer()->get_insert()->get_iter().get_offset(); }

  void pressKey(guint keyval) {
    auto& view = _editor->textView();
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(view.get_window(Gtk::TEXT_WINDOW_TEXT)->gobj()));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = 0;
    // Key bindings look at the hardware key as well.
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval,
                                          &keys, &count) &&
        count > 0)
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_widget_event(GTK_WIDGET(view.gobj()), event);
    gdk_event_free(event);
    settle(20ms);
  }

  void enableCompletion(const std::string& url, int64_t contextLength) {
    AICompletionService::_useSettingsForTesting(AISettings(url, "m", "", 0.7, true, 50, contextLength));
  }

  std::unique_ptr<Gtk::Window> _window;
  EditorWidget* _editor = nullptr;
  std::shared_ptr<Page> _page;
  std::optional<std::string> suggestion;
  std::vector<int64_t> counts;
  std::vector<std::string> saved;
  std::vector<std::string> received;
  int acceptCalls = 0;
};

std::string userMessageOf(const std::string& body) {
  std::string marker = R"("role":"user","content":")";
  auto start = body.find(marker) + marker.size();
  return body.substr(start, body.find(R"("}],"max_tokens")") - start);
}

}  // namespace

TEST_F(EditorTest, PreparesTheDocumentFromThePage) {
  struct Case {
    const char* content;
    const char* plain;
    int64_t words;
  };
  for (const auto& c : {Case{"", "\n", 0}, Case{"abc", "abc\n", 1}, Case{"abc\n", "abc\n", 1},
                        Case{"two words\nand more\n", "two words\nand more\n", 4}}) {
    counts.clear();
    load(c.content, std::string("page-") + c.content);
    EXPECT_EQ(_editor->plainText(), c.plain) << c.content;
    // The first frame may take long (fonts load on first use, slower still under sanitizers).
    ASSERT_TRUE(waitFor([&] { return !counts.empty(); })) << "the count arrives after the first frame";
    EXPECT_EQ(counts.back(), c.words);
    EXPECT_EQ(caretOffset(), 0);
  }
  EXPECT_TRUE(saved.empty()) << "loading is no change";
  EXPECT_FALSE(_editor->undoManager().canUndo()) << "loading is not undoable";
}

TEST_F(EditorTest, SavesTwoSecondsAfterTheLastChangeAndFlushesOnRequest) {
  load("");
  type("Once upon");
  settle(1500ms);
  type(" a");
  settle(1500ms);
  EXPECT_TRUE(saved.empty()) << "each change restarts the 2 seconds";
  ASSERT_TRUE(waitFor([&] { return !saved.empty(); }, 3s));
  EXPECT_EQ(saved, std::vector<std::string>{"Once upon a\n"});

  type(" time");
  _editor->flushPendingSave();
  EXPECT_EQ(saved.back(), "Once upon a time\n");
  settle(2500ms);
  EXPECT_EQ(saved.size(), 2u) << "a flushed change is not saved twice";
  _editor->flushPendingSave();
  EXPECT_EQ(saved.size(), 2u) << "nothing pending, nothing handed over";
}

TEST_F(EditorTest, ReportsWordCountsOnChangesAndCaretMoves) {
  load("alpha beta\ngamma");
  settle(50ms);
  counts.clear();
  placeCaret(5);
  ASSERT_FALSE(counts.empty()) << "a caret move alone reports";
  EXPECT_EQ(counts.back(), 3);
  type(" x");
  EXPECT_EQ(counts.back(), 4);
  // Deleting across a line end joins two lines' words.
  auto buffer = _editor->buffer();
  buffer->erase(buffer->get_iter_at_offset(12), buffer->get_iter_at_offset(13));  // the line end
  EXPECT_EQ(_editor->plainText(), "alpha x betagamma\n");
  EXPECT_EQ(counts.back(), 3);
  buffer->erase(buffer->begin(), buffer->end());
  EXPECT_EQ(counts.back(), 0);
  type("\u00a0a\u3000b ");
  EXPECT_EQ(counts.back(), 2);
}

TEST_F(EditorTest, AsksForACompletionAfterASpaceWithContextEndingAtTheCaret) {
  HttpTestServer server;
  server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"dragon"}}]})"});
  load("");
  enableCompletion(server.baseUrl(), 500);

  testing::internal::CaptureStdout();
  type("The old ");
  ASSERT_TRUE(waitFor([&] { return !received.empty(); }, 5s));
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(received, std::vector<std::string>{"dragon"});
  ASSERT_EQ(server.requests().size(), 1u) << "typing within 500 ms sends one request";
  EXPECT_EQ(userMessageOf(server.requests()[0].body), "The old ");
  EXPECT_NE(printed.find("[Editor] Requesting completion for: \"The old \""), std::string::npos) << printed;
  EXPECT_NE(printed.find("[Editor] Got suggestion: \"dragon\""), std::string::npos) << printed;

  // A tab before the caret is not a space.
  server.forgetRequests();
  type("\t");
  settle(700ms);
  EXPECT_TRUE(server.requests().empty());

  struct Case {
    int64_t contextLength;
    const char* expected;
  };
  for (const auto& c : {Case{0, ""}, Case{3, "ld "}, Case{500, "Some old "}}) {
    server.forgetRequests();
    load("Some old story", "page-" + std::to_string(c.contextLength));
    enableCompletion(server.baseUrl(), c.contextLength);
    placeCaret(9);  // after "Some old ", before "story"
    ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 5s)) << c.contextLength;
    EXPECT_EQ(userMessageOf(server.requests().back().body), c.expected) << c.contextLength;
  }
}

TEST_F(EditorTest, TypingASpaceReplacesAShownSuggestion) {
  HttpTestServer server;
  server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"next"}}]})"});
  load("");
  enableCompletion(server.baseUrl(), 500);
  suggest("old");
  testing::internal::CaptureStdout();
  type("a ");
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(acceptCalls, 1) << "the owner is asked to clear the old suggestion";
  EXPECT_NE(printed.find("[Editor] Clearing old suggestion"), std::string::npos);
  AICompletionService::cancelPendingRequest();
}

TEST_F(EditorTest, AcceptingInsertsTheWordAtTheCaretOrSelectionStart) {
  load("Hello ");
  placeCaret(6);
  suggest("there");
  EXPECT_TRUE(_editor->ghostRectangle().has_value());
  pressKey(GDK_KEY_Tab);
  EXPECT_EQ(_editor->plainText(), "Hello there\n") << "no tab, no space";
  EXPECT_EQ(caretOffset(), 11);
  EXPECT_EQ(acceptCalls, 1);
  EXPECT_FALSE(suggestion.has_value());
  EXPECT_FALSE(_editor->ghostRectangle().has_value());

  load("Hello world", "page-2");
  auto buffer = _editor->buffer();
  buffer->select_range(buffer->get_iter_at_offset(6), buffer->get_iter_at_offset(11));
  suggest("big");
  pressKey(GDK_KEY_Tab);
  EXPECT_EQ(_editor->plainText(), "Hello bigworld\n") << "the selected text stays";
  Gtk::TextIter start, end;
  EXPECT_FALSE(buffer->get_selection_bounds(start, end)) << "the selection collapses";
  EXPECT_EQ(caretOffset(), 9);

  // Right Arrow accepts too, and the caret then moves on as usual.
  load("ab", "page-3");
  placeCaret(1);
  suggest("X");
  pressKey(GDK_KEY_Right);
  EXPECT_EQ(_editor->plainText(), "aXb\n");
  EXPECT_EQ(caretOffset(), 3);
}

TEST_F(EditorTest, EscapeDismissesAndTabWithoutSuggestionIsATab) {
  load("Text ");
  placeCaret(5);
  suggest("word");
  pressKey(GDK_KEY_Escape);
  EXPECT_EQ(acceptCalls, 1);
  EXPECT_EQ(_editor->plainText(), "Text \n");

  pressKey(GDK_KEY_Tab);
  EXPECT_EQ(_editor->plainText(), "Text \t\n");
  pressKey(GDK_KEY_Escape);
  EXPECT_EQ(acceptCalls, 1) << "nothing to dismiss";
}

TEST_F(EditorTest, GhostTextSitsAtTheCaretOnWrappedLines) {
  std::string longLine;
  for (int i = 0; i < 60; ++i) longLine += "wrap ";
  load(longLine);
  placeCaret(static_cast<int>(longLine.size()));
  suggest("ghost");
  settle(100ms);
  auto caret = _editor->caretRectangle();
  auto ghost = _editor->ghostRectangle();
  ASSERT_TRUE(caret && ghost);
  EXPECT_EQ(ghost->get_x(), caret->get_x() + 1);
  EXPECT_GE(ghost->get_y(), caret->get_y());
  EXPECT_LE(ghost->get_y() + ghost->get_height(), caret->get_y() + caret->get_height() + 2);
  EXPECT_GT(caret->get_y(), 40) << "the caret is on a wrapped line below the first";
  EXPECT_EQ(_editor->ghostLabel().get_text(), "ghost");
}

TEST_F(EditorTest, UndoTakesBackABoldWordAndOperationsCarryFormats) {
  load("");
  type("bold word");
  auto buffer = _editor->buffer();
  buffer->select_range(buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(4));
  _editor->toggleCharacterFormat("bold");
  auto bold = buffer->get_tag_table()->lookup("bold");
  EXPECT_TRUE(buffer->get_iter_at_offset(2).has_tag(bold));
  _editor->undo();
  EXPECT_FALSE(buffer->get_iter_at_offset(2).has_tag(bold));
  EXPECT_EQ(_editor->plainText(), "bold word\n");
  _editor->redo();
  EXPECT_TRUE(buffer->get_iter_at_offset(2).has_tag(bold));

  placeCaret(9);
  type("\nnext");
  auto operations = _editor->operations();
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(std::get<std::string>(operations[0].insert), "bold");
  EXPECT_EQ(operations[0].attributes.at("bold"), AttributeValue(true));
  EXPECT_EQ(std::get<std::string>(operations[1].insert), " word\nnext\n");
  EXPECT_TRUE(operations[1].attributes.empty());
}

TEST_F(EditorTest, FormattingAppliesToWhatIsTypedNext) {
  load("");
  type("plain ");
  _editor->toggleCharacterFormat("italic");
  type("slanted");
  auto buffer = _editor->buffer();
  auto italic = buffer->get_tag_table()->lookup("italic");
  EXPECT_FALSE(buffer->get_iter_at_offset(2).has_tag(italic));
  EXPECT_TRUE(buffer->get_iter_at_offset(8).has_tag(italic));
  _editor->setParagraphFormat("header", "header:1");
  _editor->toggleList("list:bullet");
  auto operations = _editor->operations();
  EXPECT_EQ(operations.back().attributes.at("header"), AttributeValue(int64_t(1)));
  EXPECT_EQ(operations.back().attributes.at("list"), AttributeValue(std::string("bullet")));
}
