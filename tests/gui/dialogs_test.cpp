// The modal dialogs with real widgets: no key pressed without looking confirms anything.
#include "widgets/dialogs.hpp"
#include "core/gio.hpp"
#include "gui_support.hpp"

#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

class DialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    _window = std::make_unique<Gtk::Window>();
    _window->show_all();
  }
  void TearDown() override { _window.reset(); }

  Gtk::Dialog* waitForDialog(const std::string& title) {
    if (!waitFor([&] { return findWindow(title) != nullptr; })) return nullptr;
    auto* dialog = dynamic_cast<Gtk::Dialog*>(findWindow(title));
    // Keys reach a dialog once it is on screen with its focus set.
    waitFor([&] { return dialog->get_mapped(); });
    settle(30ms);
    return dialog;
  }

  std::unique_ptr<Gtk::Window> _window;
};

}  // namespace

TEST_F(DialogsTest, AConfirmationOpensOnCancelAndNoKeyConfirmsIt) {
  for (guint key : {GDK_KEY_Return, GDK_KEY_KP_Enter, GDK_KEY_space, GDK_KEY_Escape}) {
    auto answer = Dialogs::confirm(_window.get(), ConfirmDialogOptions("Delete Chapter", "Sure?", "Delete"));
    auto* dialog = waitForDialog("Delete Chapter");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_focus(), dialog->get_widget_for_response(Gtk::RESPONSE_CANCEL)) << "the focus is on Cancel";
    sendKey(*dialog, key);
    ASSERT_TRUE(waitFor([&] { return answer.done(); })) << gdk_keyval_name(key) << " left the dialog open";
    EXPECT_FALSE(answer.takeResult()) << gdk_keyval_name(key) << " confirmed";
  }
  // The confirming button still confirms.
  auto answer = Dialogs::confirm(_window.get(), ConfirmDialogOptions("Close Without Saving?", "Lost.", "Close Anyway"));
  auto* dialog = waitForDialog("Close Without Saving?");
  ASSERT_NE(dialog, nullptr);
  dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_OK))->clicked();
  EXPECT_TRUE(runUntilDone(std::move(answer)));
}

TEST_F(DialogsTest, EnterInATextFieldDoesNotConfirmAndEscapeCancels) {
  auto answer = Dialogs::askText(_window.get(), TextDialogOptions("Create New Novel", "Novel Title", "", "Create"));
  auto* dialog = waitForDialog("Create New Novel");
  ASSERT_NE(dialog, nullptr);
  auto entries = findAll<Gtk::Entry>(*dialog);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0]->has_focus());
  entries[0]->set_text("Title");
  sendKey(*dialog, GDK_KEY_Return);
  settle(300ms);
  EXPECT_FALSE(answer.done()) << "Enter confirmed the text dialog";
  sendKey(*dialog, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return answer.done(); }));
  EXPECT_FALSE(answer.takeResult().has_value());
}

TEST_F(DialogsTest, AChoiceOpensOnCancelNoKeyChoosesAndEachButtonAnswersForItself) {
  const ChoiceDialogOptions options("Save Changes?", "They are not saved yet.", "Save", "Discard");
  int closed = 0;
  sigc::connection counting =
      Dialogs::signalClosed().connect([&](Gtk::Window* parent) { closed += parent == _window.get(); });
  for (guint key : {GDK_KEY_Return, GDK_KEY_KP_Enter, GDK_KEY_space, GDK_KEY_Escape}) {
    auto answer = Dialogs::choose(_window.get(), options);
    auto* dialog = waitForDialog("Save Changes?");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_focus(), dialog->get_widget_for_response(Gtk::RESPONSE_CANCEL))
        << "the focus is on Cancel";
    sendKey(*dialog, key);
    ASSERT_TRUE(waitFor([&] { return answer.done(); })) << gdk_keyval_name(key) << " left the dialog open";
    EXPECT_EQ(answer.takeResult(), Dialogs::Choice::kCancel) << gdk_keyval_name(key) << " chose";
  }
  struct Case {
    const char* label;
    Dialogs::Choice choice;
  };
  for (auto c : {Case{"Save", Dialogs::Choice::kKeep}, Case{"Discard", Dialogs::Choice::kDrop},
                 Case{"Cancel", Dialogs::Choice::kCancel}}) {
    auto answer = Dialogs::choose(_window.get(), options);
    auto* dialog = waitForDialog("Save Changes?");
    ASSERT_NE(dialog, nullptr);
    auto buttons =
        findAll<Gtk::Button>(*dialog, [&](Gtk::Button& button) { return button.get_label() == c.label; });
    ASSERT_EQ(buttons.size(), 1u) << c.label;
    buttons[0]->clicked();
    EXPECT_EQ(runUntilDone(std::move(answer)), c.choice) << c.label;
  }
  EXPECT_EQ(closed, 7) << "each closing told, for the window to take the keyboard back";
  counting.disconnect();
}
