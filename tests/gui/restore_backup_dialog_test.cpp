// The restore dialog with real widgets: the backups with their counts, a damaged one with its
// reason and no way to restore it, and the chosen archive handed over once the dialog has closed.
#include "widgets/restore_backup_dialog.hpp"
#include "gui_support.hpp"

#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// Runs the restore dialog on hand-made archives and checks which of them can come out again.
// open() starts the dialog as a task that stays pending while it is shown; waitForDialog() finds
// the window, and the test works on its list and buttons. Closing the dialog ends the task, and a
// chosen archive has then gone through onRestore into restored, which collects over all dialogs of
// one test. Paths are only compared as text here.
BackupArchive usable(const std::string& path, const std::string& created, int64_t chapters, int64_t words) {
  const auto time = DateTime::parse(created);
  return BackupArchive(path, time, BackupSummary("novel-1", "Winter", chapters, words, std::string(64, 'a'), time),
                       "");
}

// Has no summary, so there are no counts to show; the problem text takes their place in the row.
BackupArchive damaged(const std::string& path, const std::string& created, const std::string& problem) {
  return BackupArchive(path, DateTime::parse(created), std::nullopt, problem);
}

class RestoreBackupTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    _window = std::make_unique<Gtk::Window>();
    _window->show_all();
  }
  void TearDown() override { _window.reset(); }

  // The caller keeps the task and waits for it after closing the dialog. The callback writes into
  // the fixture, so the dialog must be over before the fixture goes.
  Task<void> open(std::vector<BackupArchive> archives) {
    RestoreBackupInputs in;
    in.archives = std::move(archives);
    in.onRestore = [this](BackupArchive archive) { restored.push_back(std::move(archive)); };
    return RestoreBackupDialog::run(_window.get(), in);
  }
  // Gives null when no dialog turns up, which the tests check first. A window can be found by its
  // title before it is on screen, so mapping is awaited as well.
  Gtk::Dialog* waitForDialog() {
    if (!waitFor([&] { return findWindow("Restore from Backup") != nullptr; })) return nullptr;
    auto* dialog = dynamic_cast<Gtk::Dialog*>(findWindow("Restore from Backup"));
    waitFor([&] { return dialog->get_mapped(); });
    return dialog;
  }
  // Each row's time and details, as shown and as a screen reader hears them.
  std::vector<std::pair<std::string, std::string>> rows(Gtk::ListBox& list) {
    std::vector<std::pair<std::string, std::string>> found;
    // Asking for a row past the last one gives null, which ends the loop.
    for (int i = 0; auto* row = list.get_row_at_index(i); ++i) {
      auto accessible = row->get_accessible();
      found.emplace_back(accessible->get_name(), accessible->get_description());
      for (const auto& text : {found.back().first, found.back().second})
        EXPECT_EQ(findAll<Gtk::Label>(*row, [&](Gtk::Label& label) { return label.get_text() == text; }).size(), 1u)
            << "no label shows \"" << text << "\"";
    }
    return found;
  }
  // Restore has the dialog's own response 1, while Cancel uses GTK's predefined one.
  static Gtk::Button& restoreButton(Gtk::Dialog& dialog) {
    return *dynamic_cast<Gtk::Button*>(dialog.get_widget_for_response(1));
  }

  std::unique_ptr<Gtk::Window> _window;
  std::vector<BackupArchive> restored;
};

}  // namespace

TEST_F(RestoreBackupTest, ListsTheBackupsAndRestoresOnlyAUsableOne) {
  auto closing = open({usable("/b/newest.zip", "2026-12-12T09:15:00", 12, 34567),
                       damaged("/b/broken.zip", "2026-12-11T18:00:00", "The archive is damaged: Not a zip archive"),
                       usable("/b/older.zip", "2026-11-02T18:00:00", 1, 250)});
  auto* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(findAll<Gtk::Label>(*dialog, [](Gtk::Label& label) {
                 return label.get_text() == "The backup opens as a new novel; the current one is not changed.";
               }).empty());
  auto* list = findByAccessibleName<Gtk::ListBox>(*dialog, "Backups");
  ASSERT_NE(list, nullptr);
  // Rows keep the order in which the archives were given. The counts take a singular, "1 chapter",
  // and group thousands: 34567 becomes "34,567".
  EXPECT_EQ(rows(*list), (std::vector<std::pair<std::string, std::string>>{
                             {"12 December 2026, 09:15", "12 chapters \u00b7 34,567 words"},
                             {"11 December 2026, 18:00", "The archive is damaged: Not a zip archive"},
                             {"2 November 2026, 18:00", "1 chapter \u00b7 250 words"}}));
  auto& restore = restoreButton(*dialog);
  EXPECT_EQ(restore.get_accessible()->get_name(), "Restore");
  EXPECT_TRUE(restore.get_sensitive()) << "the newest usable backup is chosen at first";

  // The damaged one can be looked at, not restored.
  list->select_row(*list->get_row_at_index(1));
  EXPECT_FALSE(restore.get_sensitive());
  // Activating a row is a second way to restore, apart from the button, so a disabled button alone
  // does not stop it.
  list->get_row_at_index(1)->activate();
  EXPECT_TRUE(dialog->get_visible()) << "activating a damaged backup closed the dialog";
  EXPECT_TRUE(restored.empty());

  list->select_row(*list->get_row_at_index(2));
  EXPECT_TRUE(restore.get_sensitive());
  restore.clicked();
  ASSERT_TRUE(waitFor([&] { return closing.done(); }));
  closing.takeResult();
  EXPECT_EQ(findWindow("Restore from Backup"), nullptr);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].path, "/b/older.zip");
}

TEST_F(RestoreBackupTest, ActivatingAUsableRowRestoresItAndCancelRestoresNothing) {
  auto closing = open({usable("/b/newest.zip", "2026-12-12T09:15:00", 3, 900),
                       usable("/b/older.zip", "2026-12-10T09:15:00", 2, 800)});
  auto* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  auto* list = findByAccessibleName<Gtk::ListBox>(*dialog, "Backups");
  ASSERT_NE(list, nullptr);
  // The second row and not the one chosen at first, so the result shows that the activated row is
  // what gets restored.
  list->get_row_at_index(1)->activate();
  ASSERT_TRUE(waitFor([&] { return closing.done(); }));
  closing.takeResult();
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].path, "/b/older.zip");

  auto cancelled = open({usable("/b/newest.zip", "2026-12-12T09:15:00", 3, 900)});
  dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_CANCEL))->clicked();
  ASSERT_TRUE(waitFor([&] { return cancelled.done(); }));
  cancelled.takeResult();
  // Still holds the archive from the first dialog; Cancel must leave it at one.
  EXPECT_EQ(restored.size(), 1u) << "Cancel restored something";
}

TEST_F(RestoreBackupTest, WithoutBackupsThereIsNothingToRestore) {
  auto closing = open({damaged("/b/broken.zip", "2026-12-11T18:00:00", "This is not a Plotloom backup: it has no summary")});
  auto* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(restoreButton(*dialog).get_sensitive()) << "only an unusable backup, and Restore is enabled";
  // The response GTK sends when the window is closed by its frame; it has to end the task just as
  // Cancel does.
  dialog->response(Gtk::RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(waitFor([&] { return closing.done(); }));
  closing.takeResult();

  auto empty = open({});
  dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  // Asks for a mapped label, since the text could also exist in a hidden placeholder.
  EXPECT_FALSE(findAll<Gtk::Label>(*dialog, [](Gtk::Label& label) {
                 return label.get_text() == "No backups yet" && label.get_mapped();
               }).empty());
  EXPECT_FALSE(restoreButton(*dialog).get_sensitive());
  dialog->response(Gtk::RESPONSE_CANCEL);
  ASSERT_TRUE(waitFor([&] { return empty.done(); }));
  empty.takeResult();
  // Covers both dialogs of this test, the one closed by its frame and the cancelled one.
  EXPECT_TRUE(restored.empty());
}
