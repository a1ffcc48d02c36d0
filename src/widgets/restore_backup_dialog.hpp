// RestoreBackupDialog: "Restore from Backup", the novel's backups to choose one that opens as a
// new novel.
#pragma once

#include "core/async_event.hpp"
#include "core/task.hpp"
#include "services/backup_service.hpp"

#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

// Fill it in a plain function, never with braces inside a coroutine (see core/task.hpp).
struct RestoreBackupInputs {
  std::vector<BackupArchive> archives;  // BackupService::list: newest first
  std::function<void(BackupArchive)> onRestore;
  bool withTitles = false;  // archives of several novels: each row names its novel
};

// One row per archive: when it was made ("Today, 14:02", as the snapshots panel says it) over
// "12 chapters · 34,567 words", or over why it cannot be used. The newest usable archive is
// chosen at first; "Restore" is enabled only while a usable one is chosen.
class RestoreBackupDialog : public Gtk::Dialog {
 public:
  // Opens the dialog, modal to `parent`, and completes once it has closed. "Restore" (or
  // activating a usable row) closes it and then hands onRestore the chosen archive, for the
  // caller to restore; "Cancel" or any other way of closing calls nothing. The inputs are copied
  // before the dialog opens.
  static Task<void> run(Gtk::Window* parent, const RestoreBackupInputs& inputs);
  // The whole of "Restore from Backup…": the dialog, then the chosen archive unpacked as a new
  // novel in `parentFolder`. The new novel's folder, or nothing when the writer cancelled or the
  // archive was refused or could not be unpacked (then `tell` gets why, in words for the writer).
  static Task<std::optional<std::string>> chooseAndRestore(Gtk::Window* parent, std::vector<BackupArchive> archives,
                                                           bool withTitles, std::string parentFolder,
                                                           std::function<void(std::string)> tell);

  RestoreBackupDialog(Gtk::Window* parent, std::vector<BackupArchive> archives, bool withTitles = false);
  ~RestoreBackupDialog() override;

  // The line under a row's time: "12 chapters · 34,567 words", or the reason it cannot be used.
  static std::string detailsOf(const BackupArchive& archive);

 private:
  static constexpr int kRestoreResponse = 1;

  const BackupArchive* selected() const;
  void choose(const BackupArchive* archive);
  void onResponse(int response);

  std::vector<BackupArchive> _archives;
  std::optional<BackupArchive> _chosen;
  std::shared_ptr<AsyncEvent> _closed = std::make_shared<AsyncEvent>();
  Gtk::Label _heading{"Restore from Backup"};
  Gtk::Label _explanation{"The backup opens as a new novel; the current one is not changed."};
  Gtk::Stack _body;
  Gtk::Label _empty{"No backups yet"};
  Gtk::ScrolledWindow _scroller;
  Gtk::ListBox _list;
  Gtk::Button* _restore = nullptr;
};

}  // namespace plotloom
