// Asking for a word in the application's window, against a real HTTP server on 127.0.0.1: a space
// after a pause or only when asked, Ctrl+Space at the caret, and the story notes the request
// carries.
#include "../unit/http_test_server.hpp"
#include "../unit/log_capture.hpp"
#include "../unit/test_support.hpp"
#include "app/plotloom_app.hpp"
#include "editing/completion_controller.hpp"
#include "gui_support.hpp"
#include "screens/main_screen.hpp"
#include "services/ai_service_private.hpp"
#include "services/project_service.hpp"
#include "widgets/editor_widget.hpp"

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// The fixture shows a project of one chapter in the real editor, inside a real window, with the
// caret in the text. The server is ready to answer "sea" before anything is typed. A test calls
// use() first, since only that points the completion service at this server, then types and
// presses keys.
class Suggestions : public testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp at once and leaves the pointers below null. The test body does not
    // run then, but TearDown still does, and resetting an empty _window does no harm.
    if (!initGtk()) GTEST_SKIP() << "no display";
    // This comes before the project is created, so that the project's files go under the temporary
    // directory.
    setDocumentsDirectory(_root / "Documents");
    auto project = runUntilDone(_services.projects.createProject("Lighthouse"));
    runUntilDone(_services.projects.createChapter(project, "One"));
    _window = std::make_unique<Gtk::Window>();
    _window->set_default_size(1280, 720);
    // The window's container owns the managed widget, so _app and _editor are plain pointers that
    // dangle once _window is reset.
    _app = Gtk::manage(new PlotloomApp(_services));
    _window->add(*_app);
    _window->show_all();
    _app->replace("/editor", project);
    auto* main = dynamic_cast<MainScreen*>(_app->currentScreen());
    ASSERT_TRUE(main && main->editor());
    _editor = main->editor();
    settle(100ms);
    _editor->textView().grab_focus();
    _server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"sea"}}]})"});

    // A text that names Maren brings this note into the request; a text that names nobody must
    // leave it out. The two tests check one case each.
    auto maren = std::make_shared<StoryNote>();
    maren->id = "maren";
    maren->name = "Maren";
    maren->alsoCalled = {"Mare"};
    maren->summary = "the keeper's daughter, afraid of boats";
    _editor->setStoryNotes({maren});
  }
  // The widgets go while the services and the server they work with still exist.
  void TearDown() override { _window.reset(); }

  // Only the server's address, the way of suggesting and the pause differ between tests; the other
  // settings stay fixed.
  void use(AISettings::Suggest suggest, int64_t pauseMs = 500) {
    AICompletionServiceTesting::useSettings(
        _services.completion,
        AISettings(_server.baseUrl(), "m", "", 0.7, true, 50, 500, true, true, suggest, pauseMs));
  }
  // Types as the keyboard does, one user action per character at the caret.
  void type(const std::string& text) {
    auto buffer = _editor->buffer();
    // Going through a Glib::ustring yields whole characters, so one of several bytes is still a
    // single insertion.
    for (gunichar c : Glib::ustring(text)) {
      buffer->begin_user_action();
      buffer->insert_at_cursor(Glib::ustring(1, c));
      buffer->end_user_action();
    }
  }
  void press(guint key, guint state = 0) {
    sendKey(*_window, key, nullptr, state);
    settle(20ms);
  }
  // Looks in the log, not at the server, because a request still waiting for its pause has not
  // reached the server. It sees every line since the log was last cleared, so a test clears it
  // before typing.
  static bool asked() {
    for (const auto& line : capturedLog())
      if (line.starts_with("[Editor] Requesting completion")) return true;
    return false;
  }

  TempDir _root;
  Services _services;
  HttpTestServer _server;
  std::unique_ptr<Gtk::Window> _window;
  PlotloomApp* _app = nullptr;
  EditorWidget* _editor = nullptr;
};

}  // namespace

TEST_F(Suggestions, OnlyWhenAskedASpaceAsksNothingAndCtrlSpaceAsksAtTheCaret) {
  use(AISettings::Suggest::kOnlyWhenAsked);
  capturedLog().clear();
  type("Maren looked at the ");
  EXPECT_FALSE(asked()) << "a space asked for a word";

  press(GDK_KEY_space, GDK_CONTROL_MASK);
  ASSERT_TRUE(waitFor([&] { return _editor->completion().isShown(); }));
  // Fatal when it fails, because the next check indexes the first request.
  ASSERT_EQ(_server.requests().size(), 1u);
  EXPECT_NE(_server.requests()[0].body.find(
                "Character: Maren (also called Mare): the keeper's daughter, afraid of boats"),
            std::string::npos)
      << _server.requests()[0].body;
  // The suggestion is on show by now, yet plainText() does not hold it: the word enters the text
  // only with Tab.
  EXPECT_EQ(_editor->plainText(), "Maren looked at the \n") << "Ctrl+Space typed nothing";
  press(GDK_KEY_Tab);
  EXPECT_EQ(_editor->plainText(), "Maren looked at the sea\n");

  // Right after a word, the word asked for comes after a blank.
  type(". She knew");
  press(GDK_KEY_space, GDK_CONTROL_MASK);
  ASSERT_TRUE(waitFor([&] { return _editor->completion().isShown(); }));
  // The server still answers "sea" without a blank. The blank is added because the caret stands
  // right after "knew"; after "the " above, none was.
  EXPECT_EQ(_editor->completion().remainder(), std::optional<std::string>(" sea"));
  EXPECT_EQ(_editor->ghostLabel().get_text(), " sea");
  type(" ");
  // The typed blank matches the first character of " sea", so the suggestion shrinks to "sea"
  // instead of being dropped or asked for again.
  EXPECT_EQ(_editor->completion().remainder(), std::optional<std::string>("sea"))
      << "the blank typed leaves the word";
  press(GDK_KEY_Tab);
  EXPECT_EQ(_editor->plainText(), "Maren looked at the sea. She knew sea\n");
  EXPECT_EQ(_server.requests().size(), 2u) << "only the two asked for went out";
}

TEST_F(Suggestions, AfterAPauseCtrlSpaceAsksAtOnceWithoutWaitingForIt) {
  // A pause far longer than the test: a word can come only from asking at once.
  use(AISettings::Suggest::kAfterPause, 3600000);
  capturedLog().clear();
  type("Once upon a ");
  EXPECT_TRUE(asked()) << "a space asks after the pause";
  // The log has the request but the server does not: it is held back for the pause.
  EXPECT_TRUE(_server.requests().empty());
  press(GDK_KEY_space, GDK_CONTROL_MASK);
  ASSERT_TRUE(waitFor([&] { return _editor->completion().isShown(); }));
  ASSERT_EQ(_server.requests().size(), 1u) << "the request waiting for its pause went with it";
  // The prompt is the text up to the caret, with its trailing blank kept.
  EXPECT_NE(_server.requests()[0].body.find(R"("role":"user","content":"Once upon a "})"), std::string::npos);
  EXPECT_EQ(_server.requests()[0].body.find("Story notes"), std::string::npos) << "it names no entry";
  EXPECT_EQ(_editor->ghostLabel().get_text(), "sea");
}
