// CommentsDialog: every comment of the novel in reading order, each opening its page on its words.
#pragma once

#include "core/async_event.hpp"
#include "core/task.hpp"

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

// One comment as the list shows it.
struct CommentsListEntry {
  std::string pageId;
  std::string commentId;
  std::string place;  // "Chapter One · Page 2"
  std::string words;  // the words it is on, on one line
  std::string text;
  bool resolved = false;
};

// Fill it in a plain function, never with braces inside a coroutine (see core/task.hpp).
struct CommentsListInputs {
  std::vector<CommentsListEntry> entries;  // in reading order
  std::function<void(const CommentsListEntry&)> onOpen;
};

class CommentsDialog : public Gtk::Dialog {
 public:
  // Opens the dialog, modal to `parent`, and completes once it has closed. Activating a row
  // closes it and gives onOpen that comment; closing otherwise calls nothing.
  static Task<void> run(Gtk::Window* parent, const CommentsListInputs& inputs);

  CommentsDialog(Gtk::Window* parent, const std::vector<CommentsListEntry>& entries);
  Gtk::ListBox& list() { return _list; }

 private:
  std::shared_ptr<AsyncEvent> _closed = std::make_shared<AsyncEvent>();
  std::optional<CommentsListEntry> _chosen;
  Gtk::Label _heading{"Comments"};
  Gtk::Stack _body;
  Gtk::Label _empty{"No comments in this novel"};
  Gtk::ScrolledWindow _scroller;
  Gtk::ListBox _list;
};

}  // namespace plotloom
