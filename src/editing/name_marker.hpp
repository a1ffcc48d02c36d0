// NameMarker: marks the names of story-note entries in a page, following its changes.
#pragma once

#include "core/mention_finder.hpp"
#include "editing/page_document.hpp"

#include <glibmm/main.h>
#include <gtkmm/texttag.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plotloom {

// Puts the mark tag (EditorTags::kStoryNoteName) on every mention in the document, paragraph by
// paragraph, in idle steps of the main loop that each stop after a few milliseconds: a whole
// page when it is made, then the paragraphs each change touched. An edit itself only notes its
// paragraphs, so typing never waits for marking. The mark is no format: the document's
// operations, history, dirty flag and counts never see it. Gone, it takes its marks with it.
class NameMarker {
 public:
  // One marked name: buffer offsets of its characters, and the entry it names.
  struct Mark {
    int start = 0;
    int end = 0;
    std::string noteId;
  };

  // Slices of at most this long, give or take one paragraph.
  static constexpr int64_t kSliceMicroseconds = 4000;

  NameMarker(Glib::RefPtr<PageDocument> document, MentionFinder finder);
  ~NameMarker();
  NameMarker(const NameMarker&) = delete;
  NameMarker& operator=(const NameMarker&) = delete;

  const Glib::RefPtr<PageDocument>& document() const { return _document; }
  const MentionFinder& finder() const { return _finder; }
  const Glib::RefPtr<Gtk::TextTag>& tag() const { return _tag; }

  // Marks the paragraphs from `line` on first (those in sight), then the rest.
  void preferLine(int line) { _preferredLine = line; }
  // Paragraphs noted but not marked yet.
  size_t pendingLines() const { return _dirty.size(); }
  // Marks every noted paragraph now (tests, and what must be right before it is read).
  void markAll();
  // Leaves the marks in place when it goes: a marker for new names takes them over and puts
  // right only what changed, so nothing flickers.
  void keepMarks() { _keepMarks = true; }

  // The marked name the character at `at` belongs to, found again in its paragraph.
  std::optional<Mark> markAt(const Gtk::TextIter& at) const;

  // Marks were put on or taken off; the view redraws (the mark has no look GTK would draw).
  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  void noteLines(int first, int last);
  // Moves the noted lines after `after` by `by`.
  void shiftLines(int after, int by);
  void schedule();
  bool runSlice();
  // Marks one paragraph; true when its marks changed.
  bool markLine(int line);
  std::vector<Mark> findInLine(const Gtk::TextIter& lineStart, const Gtk::TextIter& lineEnd) const;

  void onInsert(const Gtk::TextIter& end, const Glib::ustring& text);
  void onErase(const Gtk::TextIter& start, const Gtk::TextIter& end);

  Glib::RefPtr<PageDocument> _document;
  MentionFinder _finder;
  Glib::RefPtr<Gtk::TextTag> _tag;
  std::set<int> _dirty;  // paragraphs (buffer lines) to mark again
  int _preferredLine = 0;
  bool _keepMarks = false;
  std::vector<sigc::connection> _connections;
  sigc::connection _idle;
  sigc::signal<void()> _changed;
};

}  // namespace plotloom
