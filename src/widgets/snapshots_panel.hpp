// SnapshotsPanel: a page's snapshots beside the page; one is compared with the current text and
// can be restored.
#pragma once

#include "core/date_time.hpp"
#include "core/timer.hpp"
#include "core/word_diff.hpp"
#include "models/snapshot.hpp"
#include "widgets/fixed_width_box.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/textview.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plotloom {

// What the owner hands the panel on every redraw. Fill it in a plain function, never with braces
// inside a coroutine (see the note on aggregates in core/task.hpp).
struct SnapshotsPanelInputs {
  std::string pageTitle;
  std::string currentText;                           // the page's text as it is now
  std::vector<std::shared_ptr<Snapshot>> snapshots;  // the page's, newest first
  std::function<void(std::string)> onTake;           // the name as typed, trimmed; may be empty
  std::function<void(std::shared_ptr<Snapshot>)> onRestore;
  std::function<void()> onClose;
};

// Changes nothing itself: taking, restoring and closing go to the callbacks, and the owner calls
// update again. Choosing a snapshot replaces the list with the comparison (a back button returns):
// the words removed since the snapshot and those added since, marked in a read-only view.
class SnapshotsPanel : public FixedWidthBox {
 public:
  static constexpr int kWidth = 320;
  // How long the text must rest before a shown comparison follows it.
  static constexpr std::chrono::milliseconds kRecompareDelay{300};

  SnapshotsPanel();
  ~SnapshotsPanel() override;

  // Cheap when nothing changed: the rows are rebuilt only when the snapshots do. A comparison is
  // made when a snapshot is chosen, and again once the current text has stayed the same for
  // kRecompareDelay, so that updating on every keystroke costs nothing while the writer types.
  void update(SnapshotsPanelInputs inputs);

  // Compares `snapshot` with the current text, as choosing its row does; nullptr shows the list.
  void choose(std::shared_ptr<Snapshot> snapshot);
  const std::shared_ptr<Snapshot>& chosen() const { return _chosen; }

  Gtk::ListBox& list() { return _list; }
  Gtk::Button& takeButton() { return _take; }
  Gtk::Popover& namePopover() { return _namePopover; }
  Gtk::Entry& nameEntry() { return _name; }
  Gtk::TextView& differences() { return _differences; }
  Gtk::Button& restoreButton() { return _restore; }
  std::string summaryText() const { return _summary.get_text(); }

  // What a row shows as its title: the name, or why it was taken ("Before Replace All"; a manual
  // one without a name is "Snapshot").
  static std::string titleOf(const Snapshot& snapshot);
  // A time as a writer says it, in local time: "Today, 14:02", "Yesterday, 09:15",
  // "12 December 2026, 09:15".
  static std::string timeText(const DateTime& when, const DateTime& now);
  // "12 words added, 3 removed", "1 word added", "Same as the current text", …
  static std::string summaryOf(const std::vector<DiffSpan>& spans);

 private:
  void _showRows();
  // `left`: the snapshot whose comparison is being left, whose row then takes the keyboard.
  void _showBody(const std::string& left = "");
  void _compare();
  void _showDifferences();
  void _confirmTake();

  SnapshotsPanelInputs _inputs;
  std::vector<std::string> _rowIds;  // the snapshots the rows show, in order
  std::shared_ptr<Snapshot> _chosen;
  std::string _comparedId;
  std::string _comparedText;
  std::unique_ptr<Timer> _recompare;

  Gtk::Box _header{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label _heading{"Snapshots"};
  Gtk::Box _top{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label _pageTitle;
  Gtk::Button _take;
  Gtk::Popover _namePopover;
  Gtk::Box _nameBox{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label _nameLabel{"Snapshot Name"};
  Gtk::Entry _name;
  Gtk::Button _confirmTakeButton{"Take Snapshot"};

  Gtk::Stack _body;
  Gtk::Label _empty{"No snapshots yet"};
  Gtk::ScrolledWindow _listScroller;
  Gtk::ListBox _list;

  Gtk::Box _comparison{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Box _comparisonHeader{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Button* _back = nullptr;
  Gtk::Box _comparisonTitles{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label _chosenTitle;
  Gtk::Label _chosenTime;
  Gtk::Label _summary;
  Gtk::ScrolledWindow _differencesScroller;
  Gtk::TextView _differences;
  Gtk::Button _restore{"Restore"};
};

}  // namespace plotloom
