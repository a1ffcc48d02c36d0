// The page editor with the real widget under the headless display: loading, saving, counts,
// the suggestion rule against a real HTTP server, accepting and dismissing, formatting and undo.
#include "widgets/editor_widget.hpp"
#include "../unit/http_test_server.hpp"
#include "../unit/log_capture.hpp"
#include "core/gio.hpp"
#include "gui_support.hpp"
#include "services/ai_service.hpp"
#include "../unit/test_support.hpp"
#include "editing/completion_controller.hpp"
#include "editing/editor_tags.hpp"
#include "editing/undo_manager.hpp"
#include "editing/writing_session.hpp"
#include "services/ai_service_private.hpp"
#include "services/services.hpp"
#include "widgets/spell_checking.hpp"

#include <gtkmm/menubutton.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/separator.h>
#include <algorithm>
#include <cstring>
#include <gtkmm/window.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Drives the page editor as a real GTK widget, together with a writing session and a local HTTP
// server that plays the completion service. load() adds a page to the chapter, opens it in the
// session and gives the resulting document to the editor; the tests then type, move the caret or
// press keys, and read back the text, the recorded saves and counts, the server's requests and the
// log. Much of this arrives through the main loop, so waitFor() awaits what should happen, while
// settle() leaves time for what should not.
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
    // The editor shows the pages of one chapter, opened and saved by a writing session as in the
    // application; what the session reports is recorded.
    _chapter = std::make_shared<Chapter>();
    _chapter->id = "chapter";
    _chapter->title = "Chapter";
    _project = std::make_shared<NovelProject>("novel", "Novel", _root.path(), std::vector<std::shared_ptr<Chapter>>{_chapter});
    _session = std::make_unique<WritingSession>(_services.projects, _project, [](const std::string&) {});
    // Reads whichever page _page names when the signal fires, so load() sets _page before it opens
    // the page.
    _session->signalCountsChanged().connect([this] { counts.push_back(_page->wordCount); });
    _session->signalHandedOver().connect([this](const std::shared_ptr<Page>& page, const std::string& text) {
      saved.push_back(text);
      savedPages.push_back(page->id);
    });
    _window = std::make_unique<Gtk::Window>();
    _window->set_default_size(900, 600);
    // Gtk::manage() leaves the editor to the window it is added to: resetting _window destroys it,
    // and _editor must not be used after that.
    _editor = Gtk::manage(new EditorWidget(_services.completion));
    _window->add(*_editor);
    _window->show_all();
    settle(100ms);
  }
  void TearDown() override {
    // The window goes first, so that the editor is gone before the session whose document it
    // shows.
    _window.reset();
    _session.reset();
  }

  // Opens a new page of the chapter in the session and shows it in the editor.
  void load(const std::string& content, const std::string& id = "page-1") {
    _page = makePage(id, content);
    _chapter->pages.push_back(_page);
    _editor->setDocument(_session->open(_page));
    settle(50ms);
  }
  // A word from a real server, shown at the caret: the caret must follow a space.
  void suggestFrom(HttpTestServer& server, const std::string& word) {
    // The word is pasted into the JSON as it is, so it must not need escaping.
    server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":")" + word + R"("}}]})"});
    // Asks as if the text had just been edited, so that no character has to be typed for it.
    _editor->completion().onEdited();
    // Compares remainder() rather than isShown(), because a word can be held without being drawn
    // when text follows the caret.
    ASSERT_TRUE(waitFor([&] { return _editor->completion().remainder() == std::optional<std::string>(word); }, 60s))
        << word;
    settle(30ms);
  }

  // Types as the keyboard does: one user action per character, at the caret.
  void type(const std::string& text) { typeAtCaret(_editor->buffer(), text); }
  void placeCaret(int offset) {
    _editor->buffer()->place_cursor(_editor->buffer()->get_iter_at_offset(offset));
  }
  int caretOffset() { return _editor->buffer()->get_insert()->get_iter().get_offset(); }

  void pressKey(guint keyval) {
    auto& view = _editor->textView();
    sendKey(view, keyval, view.get_window(Gtk::TEXT_WINDOW_TEXT)->gobj());
    settle(20ms);
  }

  // The `true` switches suggestions on. contextLength is how many characters before the caret may
  // be sent along.
  void enableCompletion(const std::string& url, int64_t contextLength) {
    AICompletionServiceTesting::useSettings(_services.completion, AISettings(url, "m", "", 0.7, true, 50, contextLength));
  }

  // Declared first and so destroyed last, after the project that is rooted in it.
  TempDir _root;
  Services _services;
  std::shared_ptr<Chapter> _chapter;
  std::shared_ptr<NovelProject> _project;
  std::unique_ptr<WritingSession> _session;
  std::unique_ptr<Gtk::Window> _window;
  // Owned by _window.
  EditorWidget* _editor = nullptr;
  std::shared_ptr<Page> _page;
  // One entry for each report of the session, the newest last. Tests clear it to tell later
  // reports from the one that follows loading.
  std::vector<int64_t> counts;
  std::vector<std::string> saved;
  std::vector<std::string> savedPages;
};

// Matches part of a line, anywhere in the log so far. A test that waits for a line which may
// already be there has to clear the log first.
bool logHas(const std::string& line) {
  for (const auto& logged : capturedLog())
    if (logged.find(line) != std::string::npos) return true;
  return false;
}

// Cuts the message out of the raw request by its neighbours, so it depends on the order of the
// keys and on the user's message being the last one, right before "max_tokens". The result is
// still escaped as in the JSON; a plain text such as "The old " comes out unchanged.
std::string userMessageOf(const std::string& body) {
  std::string marker = R"("role":"user","content":")";
  auto start = body.find(marker) + marker.size();
  return body.substr(start, body.find(R"("}],"max_tokens")") - start);
}

}  // namespace


TEST_F(EditorTest, PreparesTheDocumentFromThePage) {
  struct Case {
    std::string content;
    const char* plain;
    int64_t words;
  };
  // U+0000 is refused by the text buffer: the page shows it as its symbol.
  for (const auto& c : {Case{"", "\n", 0}, Case{"abc", "abc\n", 1}, Case{"abc\n", "abc\n", 1},
                        Case{"two words\nand more\n", "two words\nand more\n", 4},
                        Case{std::string("nul\0here and\n", 13), "nul\u2400here and\n", 2}}) {
    // Cleared before loading, so that the count awaited below is this page's and not the last
    // one's.
    counts.clear();
    load(c.content, "page-" + c.content);
    EXPECT_EQ(_editor->plainText(), c.plain) << c.content;
    // The first frame may take long (fonts load on first use, slower still under sanitizers).
    ASSERT_TRUE(waitFor([&] { return !counts.empty(); })) << "the count arrives after the first frame";
    EXPECT_EQ(counts.back(), c.words);
    EXPECT_EQ(caretOffset(), 0);
  }
  EXPECT_TRUE(saved.empty()) << "loading is no change";
  EXPECT_FALSE(_session->hasPendingSave());
  EXPECT_FALSE(_editor->undoManager().canUndo()) << "loading is not undoable";
}

TEST_F(EditorTest, APageTheBufferRefusesIsWrittenOnlyAfterARealChange) {
  // The length of 10 carries the text past its zero byte: 4 letters, the zero, 5 letters.
  load(std::string("Kept\0words", 10));
  ASSERT_EQ(_editor->plainText(), "Kept\u2400words\n");
  placeCaret(4);
  auto buffer = _editor->buffer();
  // A selection and caret moves must not count as changes, even though the text shown already
  // differs from the page's content.
  buffer->select_range(buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(4));
  placeCaret(10);
  _session->flush();
  EXPECT_TRUE(saved.empty()) << "looking at the page writes nothing back";
  // Only now is there a real change, at offset 10, just before the closing line end.
  type("!");
  _session->flush();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], "Kept\u2400words!\n") << "the words stay, the unreadable character as its symbol";
}

TEST_F(EditorTest, SavesTwoSecondsAfterTheLastChangeAndFlushesOnRequest) {
  load("");
  type("Once upon");
  // Two pauses of 1.5 seconds put 3 seconds between the first change and the check but only 1.5
  // after the last one. A timer running from the first change would have saved by then.
  settle(1500ms);
  type(" a");
  settle(1500ms);
  EXPECT_TRUE(saved.empty()) << "each change restarts the 2 seconds";
  ASSERT_TRUE(waitFor([&] { return !saved.empty(); }, 60s));
  EXPECT_EQ(saved, std::vector<std::string>{"Once upon a\n"});

  type(" time");
  // Hands the text over at once instead of waiting for the 2 seconds.
  _session->flush();
  EXPECT_EQ(saved.back(), "Once upon a time\n");
  // Longer than the delay, so a timer that survived the flush would show as a third save.
  settle(2500ms);
  EXPECT_EQ(saved.size(), 2u) << "a flushed change is not saved twice";
  _session->flush();
  EXPECT_EQ(saved.size(), 2u) << "nothing pending, nothing handed over";
}

TEST_F(EditorTest, ALastChangeIsSavedIntoItsOwnPageWhenThePageChanges) {
  load("first", "page-a");
  placeCaret(5);
  type(" draft");
  // Opening the next page hands over the pending text without waiting for the timer. By then _page
  // is already page-b, so the id recorded from the signal is what shows where the text went.
  load("second", "page-b");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], "first draft\n");
  EXPECT_EQ(savedPages[0], "page-a");
  EXPECT_FALSE(_session->hasPendingSave());
}

TEST_F(EditorTest, CountsFollowChangesButCaretMovesAndSelectionsChangeNothing) {
  load("alpha beta\ngamma");
  ASSERT_TRUE(waitFor([&] { return !counts.empty(); }));
  // Drops the count that followed loading; what is recorded from here on comes from the steps
  // below.
  counts.clear();
  placeCaret(5);
  auto buffer = _editor->buffer();
  buffer->select_range(buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(8));
  placeCaret(5);
  EXPECT_TRUE(counts.empty()) << "a caret move reports nothing";
  EXPECT_FALSE(_session->hasPendingSave()) << "a caret move starts no save";
  // Gives "alpha x beta" and "gamma", so 4 words, reported without running the main loop.
  type(" x");
  EXPECT_EQ(counts.back(), 4);
  EXPECT_TRUE(_session->hasPendingSave());
  // Deleting across a line end joins two lines' words.
  buffer->erase(buffer->get_iter_at_offset(12), buffer->get_iter_at_offset(13));  // the line end
  EXPECT_EQ(_editor->plainText(), "alpha x betagamma\n");
  EXPECT_EQ(counts.back(), 3);
  buffer->erase(buffer->begin(), buffer->end());
  EXPECT_EQ(counts.back(), 0);
  // The no-break space U+00A0 and the ideographic space U+3000 part words as a plain space does,
  // which leaves "a" and "b".
  type("\u00a0a\u3000b ");
  EXPECT_EQ(counts.back(), 2);
}

TEST_F(EditorTest, APageTakenInFromElsewhereIsShownAfreshAndCounted) {
  load("");
  _editor->setFocusMode(true);
  settle(50ms);
  _page->content = std::string("three words here\n");
  _session->reloadOpenPages();
  EXPECT_EQ(_editor->buffer()->get_text(), "three words here");
  EXPECT_EQ(_editor->focusCountLabel().get_text(), "3 words");
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), 3);
  EXPECT_FALSE(_editor->document()->isDirty());
  EXPECT_TRUE(saved.empty()) << "nothing to save";
}

TEST_F(EditorTest, AsksForACompletionAfterASpaceWithContextEndingAtTheCaret) {
  HttpTestServer server;
  server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"dragon"}}]})"});
  load("");
  enableCompletion(server.baseUrl(), 500);

  capturedLog().clear();
  testing::internal::CaptureStdout();
  // Both spaces could ask for a word, but the second follows so quickly that a single request goes
  // out, with the text up to the last one.
  type("The old ");
  ASSERT_TRUE(waitFor([&] { return _editor->completion().isShown(); }, 60s));
  // Taken after the suggestion is shown, so that the request and its answer both fall within the
  // capture.
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(_editor->ghostLabel().get_text(), "dragon");
  ASSERT_EQ(server.requests().size(), 1u) << "typing within 500 ms sends one request";
  EXPECT_EQ(userMessageOf(server.requests()[0].body), "The old ");
  // The writer's prose goes to the debug log only, never to standard output.
  EXPECT_TRUE(logHas("[Editor] Requesting completion for: \"The old \""));
  EXPECT_TRUE(logHas("[Editor] Got suggestion: \"dragon\""));
  EXPECT_EQ(printed.find("[Editor]"), std::string::npos) << printed;

  // A tab before the caret is not a space.
  server.forgetRequests();
  type("\t");
  // Longer than the 500 ms within which edits are gathered, so a request caused by the tab would
  // have gone out.
  settle(700ms);
  EXPECT_TRUE(server.requests().empty());

  // The context is counted back from the caret at 9 in "Some old story": 3 characters give "ld ",
  // and 500 reach the start and give "Some old ". With 0 the request is still sent, with an empty
  // text. What follows the caret is left out.
  struct Case {
    int64_t contextLength;
    const char* expected;
  };
  for (const auto& c : {Case{0, ""}, Case{3, "ld "}, Case{500, "Some old "}}) {
    server.forgetRequests();
    load("Some old story", "page-" + std::to_string(c.contextLength));
    // Set before the caret moves, so that the request it causes already uses this context length.
    enableCompletion(server.baseUrl(), c.contextLength);
    // Placing the caret behind a space is enough to ask for a word; nothing is typed here.
    placeCaret(9);  // after "Some old ", before "story"
    ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 60s)) << c.contextLength;
    EXPECT_EQ(userMessageOf(server.requests().back().body), c.expected) << c.contextLength;
  }
}

TEST_F(EditorTest, TypingASpaceReplacesAShownSuggestion) {
  HttpTestServer server;
  load("");
  enableCompletion(server.baseUrl(), 500);
  type("a ");
  suggestFrom(server, "old");
  capturedLog().clear();
  // Set before the space is typed, since that space brings the next request.
  server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"new"}}]})"});
  type(" ");
  // Looked at before the main loop runs again, so the old word has to go in the edit itself and
  // not when the new answer comes.
  EXPECT_FALSE(_editor->completion().remainder()) << "the old word goes at once";
  EXPECT_TRUE(logHas("[Editor] Clearing old suggestion"));
  ASSERT_TRUE(waitFor([&] { return _editor->completion().isShown(); }, 60s));
  EXPECT_EQ(_editor->ghostLabel().get_text(), "new");
}

TEST_F(EditorTest, TwoWindowsTypingAtOnceEachGetTheirOwnWord) {
  // Two windows of one process share the completion client; a space typed in one must not drop
  // the request the other is still waiting to send.
  HttpTestServer server;
  server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"lantern"}}]})"});
  load("");
  enableCompletion(server.baseUrl(), 500);
  Gtk::Window second;
  auto* other = Gtk::manage(new EditorWidget(_services.completion));
  second.add(*other);
  second.show_all();
  other->setDocument(PageDocument::create(makePage("page-2", "")));
  settle(50ms);

  type("The keeper ");
  other->buffer()->begin_user_action();
  other->buffer()->insert_at_cursor("A ship ");
  other->buffer()->end_user_action();
  ASSERT_TRUE(waitFor([&] { return _editor->completion().isShown() && other->completion().isShown(); }, 60s))
      << server.requests().size() << " request(s) reached the server";
  EXPECT_EQ(_editor->completion().remainder(), std::optional<std::string>("lantern"));
  EXPECT_EQ(other->completion().remainder(), std::optional<std::string>("lantern"));
  std::vector<std::string> asked;
  for (const auto& request : server.requests()) asked.push_back(userMessageOf(request.body));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"A ship ", "The keeper "}));
}

TEST_F(EditorTest, TabOrRightArrowTakeTheShownWordAtTheCaret) {
  HttpTestServer server;
  load("Hello ");
  enableCompletion(server.baseUrl(), 500);
  placeCaret(6);
  suggestFrom(server, "there");
  EXPECT_TRUE(_editor->ghostRectangle().has_value());
  // The word goes in at offset 6, and its 5 letters put the caret at 11.
  pressKey(GDK_KEY_Tab);
  EXPECT_EQ(_editor->plainText(), "Hello there\n") << "no tab, no space";
  EXPECT_EQ(caretOffset(), 11);
  EXPECT_FALSE(_editor->completion().remainder());
  EXPECT_FALSE(_editor->ghostRectangle().has_value());

  // Right Arrow takes it too; the caret stays right after the word, on its line.
  load("Line one \nline two", "page-2");
  // Offset 9 is the end of the first line. The line end follows, not text, so the word can be
  // shown here.
  placeCaret(9);
  suggestFrom(server, "more");
  pressKey(GDK_KEY_Right);
  EXPECT_EQ(_editor->plainText(), "Line one more\nline two\n");
  // 9 plus the 4 letters of "more". Had the key also moved the caret, it would be at 14, on the
  // next line.
  EXPECT_EQ(caretOffset(), 13);

  // Letters that begin the word leave the rest of it to take.
  load("A ", "page-3");
  placeCaret(2);
  suggestFrom(server, "lighthouse");
  type("lig");
  EXPECT_EQ(_editor->completion().remainder(), std::optional<std::string>("hthouse"));
  // The remainder changes with the typing itself, while the label is read after a short pause for
  // the main loop.
  settle(30ms);
  EXPECT_EQ(_editor->ghostLabel().get_text(), "hthouse");
  pressKey(GDK_KEY_Tab);
  // The typed "lig" and the taken "hthouse" make up the word once, with no letter doubled.
  EXPECT_EQ(_editor->plainText(), "A lighthouse\n");
}

TEST_F(EditorTest, AWordLandsOnlyWhereItWasAskedFor) {
  HttpTestServer server;
  enableCompletion(server.baseUrl(), 500);

  // Typing something the word does not begin with drops it: no "calmlighthouse".
  load("The sea was ");
  placeCaret(12);
  suggestFrom(server, "calm");
  type("l");
  EXPECT_FALSE(_editor->completion().remainder());
  EXPECT_FALSE(_editor->ghostRectangle().has_value());
  // With the word gone the key goes to the text view as usual and inserts nothing.
  pressKey(GDK_KEY_Right);
  EXPECT_EQ(_editor->plainText(), "The sea was l\n") << "Right Arrow is only a caret move";

  // The caret moving away drops it.
  load("Far away ", "page-2");
  placeCaret(9);
  suggestFrom(server, "from");
  placeCaret(3);
  // Coming back to the same offset does not bring the word back. The check follows at once, before
  // a new request from here could be answered.
  placeCaret(9);
  EXPECT_FALSE(_editor->completion().remainder());
  pressKey(GDK_KEY_Tab);
  EXPECT_EQ(_editor->plainText(), "Far away \t\n");

  // A word that arrives after the caret left its place is never shown.
  server.holdAnswers();
  server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"late"}}]})"});
  load("One two ", "page-3");
  // Drops the requests of the pages before, so that the wait below ends with this page's own.
  server.forgetRequests();
  placeCaret(8);
  ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 60s));
  placeCaret(3);
  server.answerHeld();
  // The log line shows that the answer did reach the editor. Without this wait, an empty remainder
  // could just mean that it had not arrived yet.
  ASSERT_TRUE(waitFor([&] { return logHas("[Editor] Got suggestion: \"late\""); }, 60s));
  settle(50ms);
  EXPECT_FALSE(_editor->completion().remainder());

  // Nor on another page, even at the same offset.
  server.holdAnswers();
  server.forgetRequests();
  load("One two ", "page-4");
  placeCaret(8);
  ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 60s));
  // Pages 4 and 5 hold the same text and get the same caret offset, so neither of these can tell
  // the editor that the word belongs elsewhere.
  load("One two ", "page-5");
  // Suggestions off, so that page 5 asks for no word of its own.
  AICompletionServiceTesting::useSettings(_services.completion, AISettings(server.baseUrl(), "m", "", 0.7, false, 50, 500));
  placeCaret(8);
  // The same line is in the log from page 3 and would end the wait below at once.
  capturedLog().clear();
  server.answerHeld();
  ASSERT_TRUE(waitFor([&] { return logHas("[Editor] Got suggestion: \"late\""); }, 60s));
  settle(50ms);
  EXPECT_NE(_editor->completion().remainder(), std::optional<std::string>("late"))
      << "the word asked for on page 4 is not shown on page 5";
}

TEST_F(EditorTest, NoGhostOverTextAndEscapeDismisses) {
  HttpTestServer server;
  enableCompletion(server.baseUrl(), 500);
  load("Before after");
  placeCaret(7);  // "Before |after"
  // The word is held, as remainder() shows, but not drawn. Keys go by what is drawn, so Tab does
  // not take it.
  suggestFrom(server, "and");
  EXPECT_FALSE(_editor->completion().isShown()) << "text follows the caret on its line";
  EXPECT_FALSE(_editor->ghostRectangle().has_value());
  pressKey(GDK_KEY_Tab);
  EXPECT_EQ(_editor->plainText(), "Before \tafter\n") << "Tab is a tab";

  load("Text ", "page-2");
  placeCaret(5);
  suggestFrom(server, "word");
  // Escape drops the word and leaves the text alone, and the Tab after it is an ordinary tab
  // again.
  pressKey(GDK_KEY_Escape);
  EXPECT_FALSE(_editor->completion().remainder());
  EXPECT_EQ(_editor->plainText(), "Text \n");
  pressKey(GDK_KEY_Tab);
  EXPECT_EQ(_editor->plainText(), "Text \t\n");
}

TEST_F(EditorTest, GhostTextSitsAtTheCaretOnWrappedLines) {
  HttpTestServer server;
  enableCompletion(server.baseUrl(), 500);
  std::string longLine;
  // 60 times 5 characters make 300, too many for one line of the 900-pixel window.
  for (int i = 0; i < 60; ++i) longLine += "wrap ";
  load(longLine);
  placeCaret(static_cast<int>(longLine.size()));
  suggestFrom(server, "ghost");
  // Gives the view time to lay out the long paragraph before positions are read.
  settle(100ms);
  auto caret = _editor->caretRectangle();
  auto ghost = _editor->ghostRectangle();
  ASSERT_TRUE(caret && ghost);
  // The word starts one pixel to the right of the caret's left edge.
  EXPECT_EQ(ghost->get_x(), caret->get_x() + 1);
  EXPECT_GE(ghost->get_y(), caret->get_y());
  // With the check above, this holds the word to the caret's own line, give or take 2 pixels at
  // the bottom.
  EXPECT_LE(ghost->get_y() + ghost->get_height(), caret->get_y() + caret->get_height() + 2);
  // Makes sure that the line did wrap; on a first line the checks above would say nothing about
  // wrapping.
  EXPECT_GT(caret->get_y(), 40) << "the caret is on a wrapped line below the first";
  EXPECT_EQ(_editor->ghostLabel().get_text(), "ghost");
}

// A word shown, and dropped, draws the page anew around the caret's line only, however far the
// caret went since the last word: never the whole page in sight.
TEST_F(EditorTest, AWordShownOrDroppedRedrawsOnlyAroundTheCaretsLine) {
  HttpTestServer server;
  enableCompletion(server.baseUrl(), 500);
  std::string text;
  for (int i = 0; i < 8; ++i) text += "A line of the page \n";
  load(text);
  auto endOfLine = [&](int line) {
    auto at = _editor->buffer()->get_iter_at_line(line);
    at.forward_to_line_end();
    return at.get_offset();
  };
  auto& view = _editor->textView();
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(_window->gobj()));
  int frames = 0;
  gulong painted = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer count) {
                                      ++*static_cast<int*>(count);
                                    }),
                                    &frames);
  // Until a frame has been painted with whatever is pending.
  auto paintAFrame = [&] {
    const int before = frames;
    _window->queue_draw();
    return waitFor([&] { return frames > before; });
  };
  double tallest = 0;  // the tallest part of the page drawn at once since recording began
  bool recording = false;
  sigc::connection drawn = view.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>& cr) {
        double left = 0, top = 0, right = 0, bottom = 0;
        cr->get_clip_extents(left, top, right, bottom);
        if (recording) tallest = std::max(tallest, bottom - top);
        return false;
      },
      false);
  int ghostDraws = 0;
  sigc::connection ghostDrawn =
      const_cast<Gtk::Label&>(_editor->ghostLabel()).signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
        ++ghostDraws;
        return false;
      });
  struct Disconnect {
    std::function<void()> undo;
    ~Disconnect() { undo(); }
  } disconnect{[&] {
    drawn.disconnect();
    ghostDrawn.disconnect();
    g_signal_handler_disconnect(clock, painted);
  }};

  placeCaret(endOfLine(1));
  suggestFrom(server, "word");
  pressKey(GDK_KEY_Escape);
  // Further down the page, still in sight.
  placeCaret(endOfLine(7));
  view.scroll_to(_editor->buffer()->get_insert());
  ASSERT_TRUE(paintAFrame());
  const auto caret = _editor->caretRectangle();
  ASSERT_TRUE(caret);
  const double lineHeight = caret->get_height();

  recording = true;
  const int drawnBefore = ghostDraws;
  suggestFrom(server, "lamp");
  ASSERT_TRUE(waitFor([&] { return ghostDraws > drawnBefore && _editor->ghostRectangle(); }));
  EXPECT_GT(tallest, 0) << "the page under the word was drawn";
  EXPECT_LE(tallest, 2 * lineHeight) << "a word shown drew " << tallest << " pixels of the page";

  tallest = 0;
  const int framesBefore = frames;
  pressKey(GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return frames > framesBefore && !_editor->ghostRectangle(); }));
  EXPECT_GT(tallest, 0) << "the page under the word was drawn";
  EXPECT_LE(tallest, 2 * lineHeight) << "a word dropped drew " << tallest << " pixels of the page";
}

TEST_F(EditorTest, UndoTakesBackABoldWordAndOperationsCarryFormats) {
  load("");
  type("bold word");
  auto buffer = _editor->buffer();
  buffer->select_range(buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(4));
  _editor->document()->toggleCharacterFormat("bold");
  auto bold = buffer->get_tag_table()->lookup("bold");
  // Offset 2 lies inside the formatted word, away from the edges of the tag.
  EXPECT_TRUE(buffer->get_iter_at_offset(2).has_tag(bold));
  // The format is a step of its own: undoing it leaves the typed words in place.
  _editor->undo();
  EXPECT_FALSE(buffer->get_iter_at_offset(2).has_tag(bold));
  EXPECT_EQ(_editor->plainText(), "bold word\n");
  _editor->redo();
  EXPECT_TRUE(buffer->get_iter_at_offset(2).has_tag(bold));

  // The caret goes behind "word", which is not bold, so that what is typed next carries no format
  // either.
  placeCaret(9);
  type("\nnext");
  auto operations = _editor->operations();
  // Neighbouring text with equal formats forms one operation: "bold" with its attribute, then all
  // the rest, across the line end, up to the closing one.
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(std::get<std::string>(operations[0].insert), "bold");
  EXPECT_EQ(operations[0].attributes.at("bold"), AttributeValue(true));
  EXPECT_EQ(std::get<std::string>(operations[1].insert), " word\nnext\n");
  EXPECT_TRUE(operations[1].attributes.empty());
}

TEST_F(EditorTest, FormattingAppliesToWhatIsTypedNext) {
  load("");
  type("plain ");
  // With nothing selected no text changes; the format waits for the next typed characters.
  _editor->document()->toggleCharacterFormat("italic");
  type("slanted");
  auto buffer = _editor->buffer();
  auto italic = buffer->get_tag_table()->lookup("italic");
  // "plain " takes the offsets 0 to 5 and "slanted" 6 to 12, so 2 lies before the switch and 8
  // after it.
  EXPECT_FALSE(buffer->get_iter_at_offset(2).has_tag(italic));
  EXPECT_TRUE(buffer->get_iter_at_offset(8).has_tag(italic));
  _editor->document()->setParagraphFormat("header", "header:1");
  _editor->document()->toggleList("list:bullet");
  auto operations = _editor->operations();
  // The name "header:1" comes out as the number 1 and "list:bullet" as the text "bullet". Both are
  // there, so setting the list has not removed the heading.
  EXPECT_EQ(operations.back().attributes.at("header"), AttributeValue(int64_t(1)));
  EXPECT_EQ(operations.back().attributes.at("list"), AttributeValue(std::string("bullet")));
}

TEST_F(EditorTest, ToolbarClicksLeaveTheKeyboardWithThePage) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  auto* toolbar = findByAccessibleName<Gtk::Container>(*_editor, "Formatting");
  ASSERT_NE(toolbar, nullptr);
  for (auto* control : toolbar->get_children()) {
    // Separators take no clicks, so the rule is not asked of them.
    if (dynamic_cast<Gtk::Separator*>(control)) continue;
    EXPECT_FALSE(control->get_focus_on_click()) << control->get_accessible()->get_name();
  }

  load("");
  auto& view = _editor->textView();
  view.grab_focus();
  type("plain ");
  // Real pointer clicks through the X server: emitting the button's signal would not move the
  // keyboard focus, which is what is tested here.
  auto clickOn = [](Gtk::Widget& widget, int x, int y) {
    pointTo(widget, x, y);
    xdotool("click 1");
  };
  auto* bold = findByAccessibleName<Gtk::ToggleButton>(*_editor, "Bold");
  ASSERT_NE(bold, nullptr);
  clickOn(*bold, bold->get_allocated_width() / 2, bold->get_allocated_height() / 2);
  ASSERT_TRUE(waitFor([&] { return bold->get_active(); }));
  EXPECT_EQ(_window->get_focus(), &view) << "the click took the keyboard away from the page";
  sendKey(*_window, GDK_KEY_w);  // as typed: to whatever has the keyboard
  ASSERT_EQ(_editor->plainText(), "plain w\n");
  auto buffer = _editor->buffer();
  // "plain " is 6 characters long, so the typed letter is the one at offset 6.
  EXPECT_TRUE(buffer->get_iter_at_offset(6).has_tag(buffer->get_tag_table()->lookup("bold")));

  // Italic chosen, then a click back into the text where the caret already is: still italic.
  auto* italic = findByAccessibleName<Gtk::ToggleButton>(*_editor, "Italic");
  clickOn(*italic, italic->get_allocated_width() / 2, italic->get_allocated_height() / 2);
  ASSERT_TRUE(waitFor([&] { return italic->get_active(); }));
  Gdk::Rectangle end;
  view.get_iter_location(buffer->end(), end);
  int x = 0, y = 0;
  // Positions in the text have to be turned into the widget's own before the pointer can go there.
  // The point lies 40 pixels beyond the end of the text, so the click hits empty space and the
  // caret stays at 7.
  view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, end.get_x() + 40, end.get_y() + end.get_height() / 2, x, y);
  clickOn(view, x, y);
  EXPECT_EQ(caretOffset(), 7);
  sendKey(*_window, GDK_KEY_y);
  ASSERT_EQ(_editor->plainText(), "plain wy\n");
  // The "y" follows the 7 characters of "plain w". It is italic only if the click left the chosen
  // format alone.
  EXPECT_TRUE(buffer->get_iter_at_offset(7).has_tag(buffer->get_tag_table()->lookup("italic")));
}

TEST_F(EditorTest, TextThatCannotWrapNeverWidensTheWindow) {
  // Measured before anything is loaded, as the width the window has to keep.
  const int width = _window->get_allocated_width();
  for (const std::string& content : {std::string(3000, '\t'), std::string(5000, 'w')}) {
    load(content, "page-" + std::to_string(content.size()));
    settle(100ms);
    int minimum = 0, natural = 0;
    _window->get_preferred_width(minimum, natural);
    // The minimum is checked as well as the width, because a window cannot be narrower than its
    // minimum: if that grew with the text, the window would have to follow.
    EXPECT_LE(minimum, width) << content.substr(0, 1);
    EXPECT_EQ(_window->get_allocated_width(), width) << content.substr(0, 1);
  }
}

TEST_F(EditorTest, ARequestOnTheNetworkEndsWithTheEditor) {
  HttpTestServer server;
  server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"late"}}]})"});
  server.holdAnswers();
  enableCompletion(server.baseUrl(), 500);
  load("");
  type("Far ");
  ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 60s));
  // From here on the log holds only what happens after the request reached the server.
  capturedLog().clear();
  _window.reset();  // the editor goes with its window
  // The server still holds its answer, so the request has not ended by being answered. _editor is
  // gone by now, which leaves the log to look at.
  ASSERT_TRUE(waitFor([&] { return logHas("[AI] Request cancelled"); }, 60s));
  EXPECT_FALSE(logHas("[Editor] Got suggestion"));
  server.answerHeld();
}

TEST_F(EditorTest, CommandsAreWindowActionsThatTheToolbarShares) {
  load("Some words");
  auto actions = _editor->actions();
  for (const char* name : {"undo", "redo", "bold", "italic", "underline", "strikethrough", "clear-formatting", "find"})
    EXPECT_TRUE(actions->has_action(name)) << name;
  EXPECT_FALSE(actions->get_action_enabled("undo")) << "nothing to undo yet";

  auto buffer = _editor->buffer();
  buffer->select_range(buffer->begin(), buffer->get_iter_at_offset(4));
  // Found from the page as "editor.bold", the way a shortcut or a menu item finds it.
  GActionGroup* window = gtk_widget_get_action_group(GTK_WIDGET(_editor->textView().gobj()), "editor");
  ASSERT_NE(window, nullptr);
  g_action_group_activate_action(window, "bold", nullptr);
  EXPECT_EQ(_editor->operations()[0], (DocumentOperation{std::string("Some"), {{"bold", true}}}));
  EXPECT_TRUE(actions->get_action_enabled("undo"));
  g_action_group_activate_action(window, "undo", nullptr);
  EXPECT_EQ(_editor->operations()[0], (DocumentOperation{std::string("Some words\n"), {}}));
  EXPECT_TRUE(actions->get_action_enabled("redo"));
}

namespace {

// An editor action's state as GLib prints it ("true", "'center'"); "none" for a stateless one.
std::string stateOf(EditorWidget& editor, const char* action) {
  Glib::VariantBase state = editor.actions()->get_action_state_variant(action);
  return state ? std::string(state.print()) : "none";
}

// A toolbar control by its accessible name, on the toolbar or behind "More formatting".
template <typename T>
T* findControl(EditorWidget& editor, const std::string& name) {
  if (auto* control = findByAccessibleName<T>(editor, name)) return control;
  auto* more = findByAccessibleName<Gtk::MenuButton>(editor, "More formatting");
  return more && more->get_popover() ? findByAccessibleName<T>(*more->get_popover(), name) : nullptr;
}

std::string actionNameOf(Gtk::Widget& control) {
  const char* name = gtk_actionable_get_action_name(GTK_ACTIONABLE(control.gobj()));
  return name ? name : "";
}

}  // namespace

TEST_F(EditorTest, EachFormatActionsStateFollowsTheCaretAndItsButtonShowsIt) {
  struct Case {
    const char* action;
    const char* format;  // given to "formatted" on the second line (a paragraph format: to the line)
    const char* on;      // the state with the caret in it
    const char* off;     // the state on a plain line
    const char* button;  // pressed exactly while the state is `on`
  };
  const Case cases[] = {
      {"bold", "bold", "true", "false", "Bold"},
      {"italic", "italic", "true", "false", "Italic"},
      {"underline", "underline", "true", "false", "Underline"},
      {"strikethrough", "strike", "true", "false", "Strikethrough"},
      {"inline-code", "code", "true", "false", "Inline code"},
      {"subscript", "sub", "true", "false", "Subscript"},
      {"superscript", "super", "true", "false", "Superscript"},
      {"numbered-list", "list:ordered", "true", "false", "Numbered list"},
      {"bulleted-list", "list:bullet", "true", "false", "Bulleted list"},
      {"check-list", "list:unchecked", "true", "false", "Check list"},
      {"check-list", "list:checked", "true", "false", "Check list"},
      {"block-quote", "blockquote", "true", "false", "Block quote"},
      {"align", "align:center", "'center'", "'left'", "Align centre"},
      {"align", "align:right", "'right'", "'left'", "Align right"},
      {"align", "align:justify", "'justify'", "'left'", "Justify"},
      {"heading", "header:2", "'2'", "''", nullptr},
      {"font-family", "family:Serif", "'Serif'", "''", nullptr},
      {"font-size", "size:14", "'14'", "''", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    load("plain words\nformatted words\nplain words", std::string("page-") + c.format);
    auto buffer = _editor->buffer();
    const bool paragraph = EditorTags::isParagraph(c.format);
    buffer->apply_tag(EditorTags::get(buffer->get_tag_table(), c.format), buffer->get_iter_at_offset(12),
                      buffer->get_iter_at_offset(paragraph ? 28 : 21));
    auto* button = c.button ? findControl<Gtk::ToggleButton>(*_editor, c.button) : nullptr;
    ASSERT_TRUE(!c.button || button);
    int commands = 0;
    sigc::connection edits = _editor->document()->signalFormatEdited().connect([&] { ++commands; });
    sigc::connection choices = _editor->document()->signalChosenFormatsChanged().connect([&] { ++commands; });
    for (int round = 0; round < 2; ++round) {
      placeCaret(16);  // in "formatted"
      EXPECT_EQ(stateOf(*_editor, c.action), c.on);
      EXPECT_TRUE(!button || button->get_active());
      placeCaret(32);  // in the plain line below
      EXPECT_EQ(stateOf(*_editor, c.action), c.off);
      EXPECT_TRUE(!button || !button->get_active());
    }
    edits.disconnect();
    choices.disconnect();
    EXPECT_EQ(commands, 0) << "following the caret ran a command";
    EXPECT_FALSE(buffer->get_iter_at_offset(32).has_tag(EditorTags::get(buffer->get_tag_table(), c.format)));
  }
}

TEST_F(EditorTest, AFormatActivatedByNameChangesTheTextAndTheButtonsBoundToIt) {
  struct Binding {
    const char* button;
    const char* action;
    const char* target;  // nothing for a format that is on or off
  };
  for (const auto& b :
       {Binding{"Bold", "editor.bold", nullptr}, Binding{"Inline code", "editor.inline-code", nullptr},
        Binding{"Numbered list", "editor.numbered-list", nullptr},
        Binding{"Block quote", "editor.block-quote", nullptr},
        Binding{"Align centre", "editor.align", "'center'"}, Binding{"Search", "editor.search-bar", nullptr},
        Binding{"Undo", "editor.undo", nullptr}, Binding{"Paste", "editor.paste", nullptr}}) {
    auto* control = findControl<Gtk::Button>(*_editor, b.button);
    ASSERT_NE(control, nullptr) << b.button;
    EXPECT_EQ(actionNameOf(*control), b.action) << b.button;
    GVariant* target = gtk_actionable_get_action_target_value(GTK_ACTIONABLE(control->gobj()));
    gchar* printed = target ? g_variant_print(target, TRUE) : nullptr;
    EXPECT_EQ(printed ? std::string(printed) : "", b.target ? b.target : "") << b.button;
    g_free(printed);
  }

  load("Some words\nmore");
  auto buffer = _editor->buffer();
  buffer->select_range(buffer->begin(), buffer->get_iter_at_offset(4));
  // As a menu item or a shortcut finds it: from the page, by name.
  GActionGroup* group = gtk_widget_get_action_group(GTK_WIDGET(_editor->textView().gobj()), "editor");
  ASSERT_NE(group, nullptr);
  auto* bold = findControl<Gtk::ToggleButton>(*_editor, "Bold");
  ASSERT_FALSE(bold->get_active());
  g_action_group_activate_action(group, "bold", nullptr);
  EXPECT_EQ(_editor->operations()[0], (DocumentOperation{std::string("Some"), {{"bold", true}}}));
  EXPECT_EQ(stateOf(*_editor, "bold"), "true");
  EXPECT_TRUE(bold->get_active());
  // Asking for the state it has already changes nothing.
  g_action_group_change_action_state(group, "bold", g_variant_new_boolean(TRUE));
  EXPECT_EQ(_editor->operations()[0], (DocumentOperation{std::string("Some"), {{"bold", true}}}));
  // The button is the same command: a click takes the bold back.
  bold->clicked();
  EXPECT_EQ(_editor->operations()[0], (DocumentOperation{std::string("Some words\nmore\n"), {}}));
  EXPECT_EQ(stateOf(*_editor, "bold"), "false");
  EXPECT_FALSE(bold->get_active());

  // One choice of alignment, pressed on its button alone; a value there is no button for changes nothing.
  auto* centre = findControl<Gtk::ToggleButton>(*_editor, "Align centre");
  auto* left = findControl<Gtk::ToggleButton>(*_editor, "Align left");
  ASSERT_TRUE(left->get_active());
  g_action_group_activate_action(group, "align", g_variant_new_string("center"));
  EXPECT_EQ(_editor->operations()[1].attributes.at("align"), AttributeValue(std::string("center")));
  EXPECT_EQ(stateOf(*_editor, "align"), "'center'");
  EXPECT_TRUE(centre->get_active());
  EXPECT_FALSE(left->get_active());
  const auto before = _editor->operations();
  g_action_group_activate_action(group, "align", g_variant_new_string("middle"));
  EXPECT_EQ(_editor->operations(), before);
  EXPECT_EQ(stateOf(*_editor, "align"), "'center'");
  left->clicked();
  EXPECT_EQ(_editor->operations(), (std::vector<DocumentOperation>{{std::string("Some words\nmore\n"), {}}}));
  EXPECT_TRUE(left->get_active());
  EXPECT_FALSE(centre->get_active());

  // A list on the first of two selected lines: the button shows it pressed, and a click makes
  // both lines the list, so the button flipped by the click comes back pressed.
  placeCaret(2);
  g_action_group_activate_action(group, "numbered-list", nullptr);
  buffer->select_range(buffer->get_iter_at_offset(2), buffer->get_iter_at_offset(13));
  auto* numbered = findControl<Gtk::ToggleButton>(*_editor, "Numbered list");
  ASSERT_TRUE(numbered->get_active());
  numbered->clicked();
  const auto lines = _editor->operations();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].attributes.at("list"), AttributeValue(std::string("ordered")));
  EXPECT_EQ(lines[3].attributes.at("list"), AttributeValue(std::string("ordered")));
  EXPECT_EQ(stateOf(*_editor, "numbered-list"), "true");
  EXPECT_TRUE(numbered->get_active());
}

TEST_F(EditorTest, AChoiceInAChooserAppliesItAndTheChooserFollowsTheCaretWithoutACommand) {
  struct Case {
    const char* chooser;
    const char* action;
    const char* category;  // of the format the choice gives
    bool selectFirst;      // a character format needs the word selected
  };
  for (const auto& c : {Case{"Heading", "heading", "header", false},
                        Case{"Font family", "font-family", "family", true},
                        Case{"Font size", "font-size", "size", true}}) {
    SCOPED_TRACE(c.chooser);
    load("Title\nplain text", std::string("page-") + c.action);
    auto buffer = _editor->buffer();
    if (c.selectFirst)
      buffer->select_range(buffer->begin(), buffer->get_iter_at_offset(5));
    else
      placeCaret(2);
    auto* chooser = findControl<Gtk::ComboBoxText>(*_editor, c.chooser);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->get_active_id(), "");
    chooser->set_active(2);  // as the writer picks it: "Heading 2", the second family, 9 points
    const std::string value = chooser->get_active_id();
    const std::string format = std::string(c.category) + ":" + value;
    ASSERT_TRUE(buffer->get_iter_at_offset(2).has_tag(buffer->get_tag_table()->lookup(format))) << format;
    EXPECT_EQ(stateOf(*_editor, c.action), "'" + value + "'");
    EXPECT_TRUE(_editor->undoManager().canUndo());

    int formatEdits = 0;
    sigc::connection counting = _editor->document()->signalFormatEdited().connect([&] { ++formatEdits; });
    placeCaret(8);
    EXPECT_EQ(chooser->get_active_id(), "") << "a plain line shows the page's own";
    EXPECT_EQ(stateOf(*_editor, c.action), "''");
    placeCaret(2);
    EXPECT_EQ(chooser->get_active_id(), value);
    // From the chosen line into the plain one: the chooser shows the first line's heading (the
    // selection's font only where all of it has one), and the plain line takes nothing.
    buffer->select_range(buffer->get_iter_at_offset(2), buffer->get_iter_at_offset(8));
    EXPECT_EQ(chooser->get_active_id(), c.selectFirst ? "" : value);
    placeCaret(8);
    counting.disconnect();
    EXPECT_EQ(formatEdits, 0) << "following the caret changed formats";
    EXPECT_FALSE(buffer->get_iter_at_offset(8).has_tag(buffer->get_tag_table()->lookup(format)));
    // The choice was one undo step, and the only one.
    _editor->undo();
    EXPECT_FALSE(buffer->get_iter_at_offset(2).has_tag(buffer->get_tag_table()->lookup(format)));
    EXPECT_FALSE(_editor->undoManager().canUndo());
  }
}

TEST_F(EditorTest, TheSearchButtonFollowsTheSearchBar) {
  load("a needle in the text");
  auto* search = findControl<Gtk::ToggleButton>(*_editor, "Search");
  ASSERT_NE(search, nullptr);
  search->clicked();
  EXPECT_EQ(stateOf(*_editor, "search-bar"), "true");
  auto* entry = findByAccessibleName<Gtk::SearchEntry>(*_editor, "Search text");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->is_focus());
  // Closed with Escape in its field, and opened by the shortcut's command.
  ASSERT_TRUE(waitFor([&] { return entry->get_mapped(); }));
  sendKey(*_window, GDK_KEY_Escape);  // as typed: to the field, which has the keyboard
  EXPECT_FALSE(search->get_active());
  EXPECT_EQ(stateOf(*_editor, "search-bar"), "false");
  _editor->actions()->activate_action("find");
  EXPECT_TRUE(search->get_active());
  search->clicked();
  EXPECT_EQ(stateOf(*_editor, "search-bar"), "false");
  EXPECT_FALSE(search->get_active());
}

namespace {

// The first laid-out line of the page's first paragraph, in characters.
int firstDisplayLineLength(EditorWidget& editor) {
  Gtk::TextIter line = editor.buffer()->begin();
  // Goes by the layout, not by line ends in the text, so the page must have been laid out for its
  // present width. Starting from 0, the offset reached is the length.
  editor.textView().forward_display_line_end(line);
  return line.get_offset();
}

}  // namespace

TEST_F(EditorTest, ThePageReadsInACentredColumnWithTheChosenSpacing) {
  std::string paragraph;
  // 60 times 13 characters make 780, enough to wrap at either width.
  for (int i = 0; i < 60; ++i) paragraph += "words run on ";
  load(paragraph + "\nnext\n");
  for (int columns : {45, 70}) {
    _editor->applySettings(PageSettings("Serif 12", columns, 2.0, 20));
    settle(100ms);
    auto& view = _editor->textView();
    EXPECT_EQ(view.get_left_margin(), view.get_right_margin());
    // 16 is the least margin, so anything above it means that the column is narrower than the
    // view.
    EXPECT_GT(view.get_left_margin(), 16) << columns;
    // About as many characters to the line as chosen (a proportional font, hence the range).
    int length = firstDisplayLineLength(*_editor);
    // In whole numbers, 45 columns allow lines of 32 to 57 characters and 70 columns lines of 50
    // to 90.
    EXPECT_GT(length, columns * 7 / 10) << columns;
    EXPECT_LT(length, columns * 13 / 10) << columns;
    EXPECT_GT(view.get_pixels_inside_wrap(), 0);
    // Below a paragraph come the extra space between its lines and the chosen gap of 20.
    EXPECT_EQ(view.get_pixels_below_lines(), view.get_pixels_inside_wrap() + 20);
  }
  // A window narrower than the column: the text fills it, inside the least margins.
  _window->resize(380, 600);
  ASSERT_TRUE(waitFor([&] { return _editor->get_allocated_width() <= 400; }));
  settle(100ms);
  EXPECT_EQ(_editor->textView().get_left_margin(), 16);
  // A line spacing of 1.0 adds nothing between lines, and with a gap of 0 nothing is left below a
  // paragraph.
  _editor->applySettings(PageSettings("Serif 12", 70, 1.0, 0));
  EXPECT_EQ(_editor->textView().get_pixels_inside_wrap(), 0);
  EXPECT_EQ(_editor->textView().get_pixels_below_lines(), 0);
}

TEST_F(EditorTest, MisspeltWordsAreMarkedInTheChosenLanguageAndOnlyWhileCheckingIsOn) {
  auto markedWords = [&] {
    std::vector<std::string> words;
    auto buffer = _editor->buffer();
    // Goes from word end to word end and steps back to each word's start, where the mark is looked
    // up. The loop ends when there is no further word end.
    for (Gtk::TextIter end = buffer->begin(); end.forward_word_end();) {
      Gtk::TextIter start = end;
      start.backward_word_start();
      if (SpellChecking::isMarked(start)) words.push_back(buffer->get_text(start, end));
    }
    return words;
  };
  // The last case puts German words under the English dictionary: both are marked, which shows
  // that the language really changes between the cases.
  struct Case {
    const char* language;
    const char* text;
    std::vector<std::string> marked;
  };
  for (const auto& c : {Case{"en_US", "The quick brwn fox sat by the harbor.\n", {"brwn"}},
                        Case{"de_DE", "Das Haus am Meer ist klien.\n", {"klien"}},
                        Case{"en_US", "Das Haus.\n", {"Das", "Haus"}}}) {
    _editor->applySettings(PageSettings("Serif 12", 70, 1.5, 12, true, c.language));
    ASSERT_EQ(SpellChecking::language(), c.language) << "the dictionary is missing";
    // The text's length keeps the ids of the two en_US pages apart.
    load(c.text, std::string("page-") + c.language + std::to_string(std::strlen(c.text)));
    EXPECT_TRUE(waitFor([&] { return markedWords() == c.marked; })) << c.text << testing::PrintToString(markedWords());
  }
  // Typed words are checked as they come.
  _editor->textView().grab_focus();
  // Offset 8 is right behind "Haus", before the full stop. The text becomes "Das Haus tble fine
  // .", where "fine" must stay unmarked.
  _editor->buffer()->place_cursor(_editor->buffer()->get_iter_at_offset(8));
  type(" tble fine ");
  EXPECT_TRUE(waitFor([&] { return markedWords() == std::vector<std::string>{"Das", "Haus", "tble"}; }))
      << testing::PrintToString(markedWords());

  // The `false` turns checking off, and the marks already on the page have to go as well.
  _editor->applySettings(PageSettings("Serif 12", 70, 1.5, 12, false, "en_US"));
  EXPECT_TRUE(waitFor([&] { return markedWords().empty(); }));
}

// Until the writer chooses a dictionary, the one of their language is used (before, British
// English had no dictionary, and "harbour" and "grey" were marked); a chosen one holds whatever
// the locale.
TEST_F(EditorTest, TheSpellingFollowsTheWritersLanguageUntilOneIsChosen) {
  const char* before = g_getenv("LANGUAGE");
  const std::string kept = before ? before : "";
  struct Case {
    const char* locale;  // the writer's languages, as the desktop sets them
    const char* chosen;  // in the settings ("": none yet)
    const char* expected;
  };
  for (const auto& c : {Case{"en_GB", "", "en_GB"}, Case{"de_DE:de", "", "de_DE"}, Case{"en_US", "", "en_US"},
                        Case{"en_GB", "en_US", "en_US"}}) {
    SCOPED_TRACE(std::string(c.locale) + " / " + c.chosen);
    g_setenv("LANGUAGE", c.locale, TRUE);
    SpellChecking::setLanguage(c.chosen);  // as the page settings apply it
    EXPECT_EQ(SpellChecking::language(), c.expected);
  }
  if (before)
    g_setenv("LANGUAGE", kept.c_str(), TRUE);
  else
    g_unsetenv("LANGUAGE");

  // British spellings pass in the British dictionary.
  _editor->applySettings(PageSettings("Serif 12", 70, 1.5, 12, true, "en_GB"));
  ASSERT_EQ(SpellChecking::language(), "en_GB") << "the dictionary is missing";
  load("The grey harbour had no colour, brwn.\n", "page-british");
  auto marked = [&] {
    std::vector<std::string> words;
    for (Gtk::TextIter end = _editor->buffer()->begin(); end.forward_word_end();) {
      Gtk::TextIter start = end;
      start.backward_word_start();
      if (SpellChecking::isMarked(start)) words.push_back(_editor->buffer()->get_text(start, end));
    }
    return words;
  };
  // Once the checker has been over the line (the misspelt word is marked), nothing else is.
  EXPECT_TRUE(waitFor([&] { return marked() == std::vector<std::string>{"brwn"}; })) << testing::PrintToString(marked());
  _editor->applySettings(PageSettings());
}

// A paragraph format chosen on the empty last line (a new page, the end of the text) applies to
// what is typed there, and the toolbar shows it all along. Before, the text came out plain while
// the chooser still said "Heading 2" and the list button showed pressed.
TEST_F(EditorTest, AParagraphFormatChosenOnTheEmptyLastLineTakesWhatIsTypedThere) {
  struct Case {
    const char* action;
    const char* format;  // the tag the typed line gets
    Glib::VariantBase parameter;
    const char* state;   // the action's state once chosen
  };
  const std::vector<Case> cases = {
      {"heading", "header:2", Glib::Variant<Glib::ustring>::create("2"), "'2'"},
      {"bulleted-list", "list:bullet", {}, "true"},
      {"numbered-list", "list:ordered", {}, "true"},
      {"block-quote", "blockquote", {}, "true"},
      {"align", "align:center", Glib::Variant<Glib::ustring>::create("center"), "'center'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    for (const char* content : {"", "Before\n\n"}) {
      SCOPED_TRACE(std::string("on \"") + content + "\"");
      load(content, std::string("page-") + c.action + std::to_string(std::string(content).size()));
      auto buffer = _editor->buffer();
      buffer->place_cursor(buffer->end());
      if (c.parameter.gobj())
        _editor->actions()->activate_action(c.action, c.parameter);
      else
        _editor->actions()->activate_action(c.action);
      EXPECT_EQ(stateOf(*_editor, c.action), c.state) << "the toolbar shows the choice before anything is typed";
      const int from = buffer->end().get_offset();
      buffer->insert_at_cursor("Harbour");
      auto tag = buffer->get_tag_table()->lookup(c.format);
      ASSERT_TRUE(tag);
      EXPECT_TRUE(buffer->get_iter_at_offset(from).has_tag(tag));
      EXPECT_EQ(stateOf(*_editor, c.action), c.state);
      // Enter at its end: the next line goes on in the list, the quote, the alignment.
      buffer->insert_at_cursor("\nQuay");
      const bool carried = std::string(c.format) != "header:2";
      EXPECT_EQ(buffer->get_iter_at_offset(buffer->end().get_offset() - 1).has_tag(tag), carried);
      if (!std::string(content).empty()) {
        EXPECT_FALSE(buffer->begin().has_tag(tag)) << "the line before takes nothing";
      }
    }
  }

  // A choice left unused goes when the caret leaves the line.
  load("Plain\n\n", "page-left");
  auto buffer = _editor->buffer();
  buffer->place_cursor(buffer->end());
  _editor->actions()->activate_action("bulleted-list");
  EXPECT_EQ(stateOf(*_editor, "bulleted-list"), "true");
  buffer->place_cursor(buffer->begin());
  buffer->place_cursor(buffer->end());
  EXPECT_EQ(stateOf(*_editor, "bulleted-list"), "false");
  buffer->insert_at_cursor("text");
  EXPECT_FALSE(buffer->get_iter_at_offset(buffer->end().get_offset() - 1).has_tag(buffer->get_tag_table()->lookup("list:bullet")));
}

// Lists, quotes and indents sit inside the text column, their markers before their text: before,
// a tag's margin replaced the column's, and in a wide window a bulleted line started at the
// editor's left edge, its "1." clipped.
TEST_F(EditorTest, ListsAndQuotesAreIndentedInsideTheTextColumn) {
  _window->resize(1400, 700);
  load("Plain line\nIn a list\nQuoted\nNumbered\n");
  auto buffer = _editor->buffer();
  auto tags = buffer->get_tag_table();
  buffer->apply_tag(EditorTags::get(tags, "list:bullet"), buffer->get_iter_at_line(1), buffer->get_iter_at_line(2));
  buffer->apply_tag(EditorTags::get(tags, "blockquote"), buffer->get_iter_at_line(2), buffer->get_iter_at_line(3));
  buffer->apply_tag(EditorTags::get(tags, "list:ordered"), buffer->get_iter_at_line(3), buffer->end());
  ASSERT_TRUE(waitFor([&] { return _editor->textView().get_left_margin() > 100; })) << "the column is centred";
  auto xOf = [&](int line) {
    Gdk::Rectangle at;
    _editor->textView().get_iter_location(buffer->get_iter_at_line(line), at);
    return at.get_x();
  };
  settle(50ms);
  const int plain = xOf(0);
  EXPECT_EQ(xOf(1) - plain, *EditorTags::indentOf("list:bullet"));
  EXPECT_EQ(xOf(2) - plain, *EditorTags::indentOf("blockquote"));
  EXPECT_EQ(xOf(3) - plain, *EditorTags::indentOf("list:ordered"));
  // Narrower: the column and its indents move together.
  _window->resize(700, 700);
  ASSERT_TRUE(waitFor([&] { return xOf(0) < plain; }));
  settle(50ms);
  EXPECT_EQ(xOf(1) - xOf(0), *EditorTags::indentOf("list:bullet"));
}

// "Keep the line being written in the middle": typing keeps the caret's line at the middle of
// the page, the last line can come up there, and the arrow keys move the caret, not the view.
TEST_F(EditorTest, TypingKeepsTheLineInTheMiddleAndTheArrowsDoNotMoveThePage) {
  // A page long enough that the view is still measuring its lines when the typing starts: the
  // settings applied make it measure the whole page anew, a few screens at a time.
  std::string text;
  for (int i = 1; i <= 1500; ++i) text += "Line " + std::to_string(i) + " of the harbour.\n";
  load(text);
  PageSettings settings;
  settings.keepLineInMiddle = true;
  _editor->applySettings(settings);
  auto& view = _editor->textView();
  view.grab_focus();
  placeCaret(static_cast<int>(_editor->buffer()->size()) - 1);
  auto adjustment = _editor->scroller().get_vadjustment();
  // Where the caret's line stands on the page, from its top (0) to its bottom (1).
  auto caretHeight = [&] {
    Gdk::Rectangle caret;
    view.get_iter_location(_editor->buffer()->get_insert()->get_iter(), caret);
    return (caret.get_y() + caret.get_height() / 2.0 - adjustment->get_value()) / adjustment->get_page_size();
  };
  type("The end");
  ASSERT_TRUE(waitFor([&] { return std::abs(caretHeight() - 0.5) < 0.05; })) << caretHeight();
  EXPECT_GE(view.get_bottom_margin(), adjustment->get_page_size() / 2 - 1) << "room below the last line";
  // Line after line at the end of the page, the one being written stays there.
  for (int line = 1; line <= 20; ++line) {
    type("\nAnd one more");
    ASSERT_TRUE(waitFor([&] { return std::abs(caretHeight() - 0.5) < 0.05; }))
        << "line " << line << ": " << caretHeight();
  }

  // The caret walks up with the arrows: the page stays until the caret would leave it. What stays
  // is the text's place on screen: the view may still be measuring lines above it, which moves
  // the value by their heights, and the text with it.
  auto endOnScreen = [&] {
    Gdk::Rectangle end;
    view.get_iter_location(_editor->buffer()->end(), end);
    return end.get_y() - adjustment->get_value();
  };
  const double place = endOnScreen();
  for (int i = 0; i < 3; ++i) sendKey(view, GDK_KEY_Up, view.get_window(Gtk::TEXT_WINDOW_TEXT)->gobj());
  settle(50ms);
  EXPECT_EQ(endOnScreen(), place);
  EXPECT_LT(caretHeight(), 0.45);
  // Typing there brings its line to the middle again.
  type("x");
  ASSERT_TRUE(waitFor([&] { return std::abs(caretHeight() - 0.5) < 0.05; })) << caretHeight();

  // Off: the usual margin, and typing does not scroll.
  settings.keepLineInMiddle = false;
  _editor->applySettings(settings);
  ASSERT_TRUE(waitFor([&] { return view.get_bottom_margin() < adjustment->get_page_size() / 4; }));
}

// "Fade other paragraphs" in focus mode: every paragraph but the caret's is faded, the fade
// follows the caret, and it is no part of the page.
TEST_F(EditorTest, FocusModeFadesOtherParagraphsAndTheFadeIsNoFormat) {
  load("First paragraph.\nSecond paragraph.\nThird paragraph.\n");
  PageSettings settings;
  settings.fadeOtherParagraphs = true;
  _editor->applySettings(settings);
  auto buffer = _editor->buffer();
  auto faded = buffer->get_tag_table()->lookup(EditorTags::kFaded);
  auto fadedLines = [&] {
    std::vector<int> lines;
    if (!faded) return lines;
    for (int line = 0; line < 3; ++line)
      if (buffer->get_iter_at_line_offset(line, 2).has_tag(faded)) lines.push_back(line);
    return lines;
  };
  EXPECT_TRUE(fadedLines().empty()) << "only in focus mode";
  placeCaret(20);  // in the second paragraph
  _editor->setFocusMode(true);
  faded = buffer->get_tag_table()->lookup(EditorTags::kFaded);
  ASSERT_TRUE(faded);
  EXPECT_EQ(fadedLines(), (std::vector<int>{0, 2}));
  placeCaret(2);
  EXPECT_EQ(fadedLines(), (std::vector<int>{1, 2}));
  // A new paragraph typed at the end of the first: the first fades, the new one is bright.
  placeCaret(16);
  type("\nNew one");
  EXPECT_EQ(fadedLines(), (std::vector<int>{0, 2}));
  EXPECT_FALSE(buffer->get_iter_at_line_offset(1, 2).has_tag(faded));
  auto operations = _editor->operations();
  for (const auto& operation : operations) EXPECT_FALSE(operation.attributes.contains(EditorTags::kFaded));
  // Focus mode's own menu shows the settings and tells a choice, for the owner to keep.
  std::vector<PageSettings> chosen;
  _editor->signalSettingsChosen().connect([&](PageSettings settings) { chosen.push_back(settings); });
  EXPECT_TRUE(_editor->focusMenuButton().get_visible());
  EXPECT_TRUE(_editor->fadeOthersChoice().get_active());
  EXPECT_FALSE(_editor->keepLineInMiddleChoice().get_active());
  _editor->keepLineInMiddleChoice().set_active(true);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_TRUE(chosen[0].keepLineInMiddle);
  EXPECT_TRUE(chosen[0].fadeOtherParagraphs);
  // Out of focus mode nothing is faded.
  _editor->setFocusMode(false);
  EXPECT_TRUE(fadedLines().empty());
  EXPECT_FALSE(_editor->focusMenuButton().get_visible());
}

TEST_F(EditorTest, ACommentAddedOnTheSelectedWordsStandsBesideThePageToEditResolveAndDelete) {
  load("The tide came in fast.\n");
  auto& column = _editor->commentsColumn();
  EXPECT_FALSE(column.get_visible()) << "a page without comments shows none";
  _editor->buffer()->select_range(_editor->buffer()->get_iter_at_offset(9), _editor->buffer()->get_iter_at_offset(16));
  g_action_group_activate_action(G_ACTION_GROUP(_editor->actions()->gobj()), "add-comment", nullptr);
  settle(30ms);
  ASSERT_EQ(column.cards().size(), 1u);
  EXPECT_TRUE(column.get_visible());
  const auto card = column.cards()[0];
  EXPECT_TRUE(card.text->is_focus()) << "its text is typed at once";
  EXPECT_EQ(card.words->get_text(), "\u201ccame in\u201d");

  _editor->setFocusMode(true);
  EXPECT_FALSE(column.get_visible()) << "focus mode leaves only the page";
  _editor->setFocusMode(false);
  EXPECT_TRUE(column.get_visible());

  card.text->set_text("too slow?");
  auto comments = _editor->document()->comments();
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].text, "too slow?");
  EXPECT_EQ(column.cards()[0].text, card.text) << "typing keeps the card";

  card.resolve->set_active(true);
  EXPECT_TRUE(_editor->document()->comments()[0].resolved);
  EXPECT_TRUE(card.box->get_style_context()->has_class("resolved"));

  // Saved with the page, on its words.
  _session->flush();
  ASSERT_TRUE(waitFor([&] { return !_page->comments.empty(); }));
  EXPECT_EQ(_page->comments[0].text, "too slow?");
  EXPECT_EQ(_page->comments[0].start, 9u);

  card.remove->clicked();
  ASSERT_TRUE(waitFor([&] { return column.cards().empty(); }));
  EXPECT_TRUE(_editor->document()->comments().empty());
  EXPECT_FALSE(column.get_visible());
}

TEST_F(EditorTest, CommentCardsStandInTheMarginBesideTheirLinesAndInTheColumnWhenTheMarginIsNarrow) {
  std::string wrapping;
  for (int i = 0; i < 12; ++i) wrapping += "The boats came in one by one before the light went. ";
  load("First line of the page.\nSecond line, with the tide in it.\n" + wrapping + "Third.\n");
  auto document = _editor->document();
  auto at = [&](int line, int offset) { return document->get_iter_at_line_offset(line, offset); };
  // Two on the second line (their cards cannot both stand level with it), one at the end of a
  // paragraph that wraps over several lines.
  const std::string tide = document->addComment(at(1, 22), at(1, 30), "which tide?");
  const std::string second = document->addComment(at(1, 0), at(1, 6), "too slow?");
  const int end = static_cast<int>(wrapping.size());
  const std::string third = document->addComment(at(2, end), at(2, end + 5), "cut");
  auto& column = _editor->commentsColumn();
  auto& view = _editor->textView();

  _window->resize(1400, 700);
  ASSERT_TRUE(waitFor([&] { return column.inMargin(); }));
  EXPECT_FALSE(column.get_visible()) << "the column gives way to the margin";
  auto cardOf = [&](const std::string& id) {
    for (const auto& card : column.cards())
      if (card.id == id) return card;
    return CommentsColumn::Card{};
  };
  // The top of the line (of the wrapped paragraph) where the comment's words begin.
  auto lineTop = [&](const std::string& id) {
    Gtk::TextIter start, end;
    document->commentBounds(id, start, end);
    Gdk::Rectangle at;
    view.get_iter_location(start, at);
    return at.get_y();
  };
  // Each card's place in the page's buffer coordinates, as the view has laid it out.
  auto placeOf = [&](const std::string& id) {
    const auto card = cardOf(id);
    if (!card.root || card.root->get_parent() != &view) return Gdk::Rectangle();
    const auto allocation = card.box->get_allocation();
    int x = 0, y = 0;
    view.window_to_buffer_coords(Gtk::TEXT_WINDOW_TEXT, allocation.get_x(), allocation.get_y(), x, y);
    return Gdk::Rectangle(x, y, allocation.get_width(), allocation.get_height());
  };
  // Right of the text, inside the view; level with their lines, each below the one above.
  auto settled = [&] {
    const auto one = placeOf(second), two = placeOf(tide), three = placeOf(third);
    const int textEnd = view.get_allocated_width() - view.get_right_margin();
    return one.get_height() > 1 && one.get_x() > textEnd &&
           one.get_x() + one.get_width() < view.get_allocated_width() && one.get_y() == lineTop(second) &&
           two.get_y() >= one.get_y() + one.get_height() && three.get_y() >= two.get_y() + two.get_height();
  };
  ASSERT_TRUE(waitFor(settled));
  ASSERT_TRUE(waitFor([&] { return placeOf(third).get_y() == lineTop(third); }))
      << "level with the wrapped line its words are on";
  int paragraphTop = 0, paragraphHeight = 0;
  view.get_line_yrange(at(2, 0), paragraphTop, paragraphHeight);
  EXPECT_GT(lineTop(third), paragraphTop + placeOf(tide).get_height()) << "not at its paragraph's top";
  EXPECT_GT(placeOf(tide).get_y(), lineTop(tide)) << "pushed down, not over the card above";

  // Lines typed above them take the cards down with their words.
  const int before = lineTop(second);
  document->place_cursor(at(0, 0));
  document->insert_at_cursor("A new first line.\nAnd another.\n");
  ASSERT_TRUE(waitFor([&] { return lineTop(second) > before && settled(); }));

  // Still edited there, and what the card's field does not take never reaches the page around it.
  cardOf(third).text->set_text("cut it");
  EXPECT_EQ(document->comments().back().text, "cut it");
  const std::string text = document->plainText();
  cardOf(third).text->grab_focus();
  ASSERT_TRUE(cardOf(third).text->has_focus());
  auto press = [&](guint key, guint state = 0) {
    sendKey(*_window, key, _window->get_window()->gobj(), state);
  };
  press(GDK_KEY_Return);
  press(GDK_KEY_Page_Down);
  press(GDK_KEY_a, GDK_CONTROL_MASK);
  press(GDK_KEY_Tab);
  EXPECT_FALSE(view.has_focus());
  EXPECT_EQ(document->plainText(), text) << "Tab went through to the page";
  press(GDK_KEY_Escape);
  EXPECT_TRUE(view.has_focus()) << "Escape goes back to the page";
  EXPECT_EQ(document->plainText(), text);
  EXPECT_EQ(cardOf(third).text->get_text(), "cut it");

  // Cards pushed down past the last line: the page makes room below it for them to be seen.
  const int last = document->get_line_count() - 2;
  for (int i = 0; i < 6; ++i) document->addComment(at(last, 0), at(last, 5), "one more");
  ASSERT_TRUE(waitFor([&] { return column.cards().size() == 9; }));
  auto lowest = [&] {
    int bottom = 0;
    for (const auto& card : column.cards())
      bottom = std::max(bottom, placeOf(card.id).get_y() + placeOf(card.id).get_height());
    return bottom;
  };
  int endTop = 0, endHeight = 0;
  view.get_line_yrange(document->end(), endTop, endHeight);
  ASSERT_TRUE(waitFor([&] { return lowest() > endTop + endHeight + 48; })) << "pushed past the page's end";
  ASSERT_TRUE(waitFor([&] { return view.get_vadjustment()->get_upper() >= lowest(); }))
      << "the last card below what can be scrolled to";

  _window->resize(700, 700);
  ASSERT_TRUE(waitFor([&] { return !column.inMargin(); }));
  EXPECT_TRUE(column.get_visible());
  ASSERT_EQ(column.cards().size(), 9u);
  for (const auto& card : column.cards()) EXPECT_NE(card.root->get_parent(), &view);
  EXPECT_EQ(cardOf(third).text->get_text(), "cut it");
}

TEST_F(EditorTest, CommentsAreNoWordsOfThePageCountedSavedOrSentForASuggestion) {
  HttpTestServer server;
  load("The tide came in fast.\n");
  enableCompletion(server.baseUrl(), 500);
  auto document = _editor->document();
  const std::string text = document->plainText();
  const auto operations = document->operations();
  document->addComment(document->get_iter_at_offset(9), document->get_iter_at_offset(16),
                       "NOTE check the tide tables");
  document->addComment(document->get_iter_at_offset(22), document->get_iter_at_offset(22),
                       "NOTE and a storm");
  // Shown where they stand, in the margin, which puts widgets into the view.
  _window->resize(1400, 700);
  ASSERT_TRUE(waitFor([&] { return _editor->commentsColumn().inMargin(); }));

  EXPECT_EQ(document->plainText(), text);
  EXPECT_EQ(document->operations(), operations);
  EXPECT_EQ(document->wordCount(), 5);
  EXPECT_EQ(std::string(document->get_text()).find("NOTE"), std::string::npos);
  _session->flush();
  ASSERT_TRUE(waitFor([&] { return _page->comments.size() == 2; }));
  EXPECT_EQ(_page->content.value(), "The tide came in fast.\n");
  EXPECT_EQ(_page->wordCount, 5);
  EXPECT_EQ(_chapter->wordCount, 5);

  // What a suggestion sends is the text before the caret alone.
  placeCaret(22);
  type(" ");
  suggestFrom(server, "Gulls");
  ASSERT_FALSE(server.requests().empty());
  EXPECT_NE(server.requests().back().body.find(R"("content":"The tide came in fast. ")"), std::string::npos)
      << server.requests().back().body;
  EXPECT_EQ(server.requests().back().body.find("NOTE"), std::string::npos);
}
