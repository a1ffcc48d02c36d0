// DeletedPagesDialog: the pages deleted from the novel whose snapshots are kept, to bring one back
// or to empty them all.
#pragma once

#include "core/async_event.hpp"
#include "core/task.hpp"
#include "models/snapshot.hpp"

#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <vector>

namespace plotloom {

// Fill it in a plain function, never with braces inside a coroutine (see core/task.hpp).
struct DeletedPagesInputs {
  std::vector<std::shared_ptr<Snapshot>> pages;  // SnapshotStore::deletedPages: one per page, newest first
  std::function<void(std::shared_ptr<Snapshot>)> onRestore;
  std::function<void()> onEmpty;  // confirmed
};

class DeletedPagesDialog : public Gtk::Dialog {
 public:
  // Opens the dialog, modal to `parent`, and completes once it has closed. Each page's row has a
  // "Restore" button: the dialog closes and onRestore gets that page's snapshot. "Empty Deleted
  // Pages" asks first; confirmed, the dialog closes and onEmpty is called. Any other way of
  // closing calls neither. The inputs are copied before the dialog opens.
  static Task<void> run(Gtk::Window* parent, const DeletedPagesInputs& inputs);

  explicit DeletedPagesDialog(Gtk::Window* parent, const std::vector<std::shared_ptr<Snapshot>>& pages);
  ~DeletedPagesDialog() override;

  // The details line of a row: "In Chapter One · deleted today, 14:02 · 312 words".
  static std::string detailsOf(const Snapshot& snapshot, const DateTime& now);

 private:
  static constexpr int kRestoreResponse = 1;
  static constexpr int kEmptyResponse = 2;

  void _onResponse(int response);
  Task<void> _confirmEmpty();
  void _finish();

  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::shared_ptr<AsyncEvent> _closed = std::make_shared<AsyncEvent>();
  std::shared_ptr<Snapshot> _restoring;  // the page chosen for Restore
  bool _emptying = false;
  size_t _count = 0;
  Gtk::Label _heading{"Deleted Pages"};
  Gtk::Stack _body;
  Gtk::Label _empty{"No deleted pages"};
  Gtk::ScrolledWindow _scroller;
  Gtk::ListBox _list;
};

}  // namespace plotloom
