// ImportPreviewDialog: a file read for importing, how it is split into chapters and pages, and
// what will not come along, before anything is made.
#include "widgets/import_preview_dialog.hpp"

#include "core/errors.hpp"
#include "core/gio.hpp"
#include "core/text.hpp"
#include "models/page.hpp"
#include "models/writing_stats.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/theme.hpp"

#include <glibmm/main.h>
#include <gtkmm/grid.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <variant>

namespace plotloom {

namespace {

// Shows how a file would be split into chapters and pages, and carries the import from reading to
// making. run() owns the dialog: it reads the source, hands it to showSource, waits for _answered
// and then makes the book. Each split goes from makeSplit, on a worker thread, to fillRows, in
// slices on the main loop, to showBook, which allows the import. _generation discards a split that
// a newer one has replaced, _alive stops work that comes back after the dialog is gone, and
// _splitting holds off an answer in between.
struct Columns : Gtk::TreeModelColumnRecord {
  Columns() {
    add(title);
    add(pages);
    add(words);
    add(begins);
  }
  Gtk::TreeModelColumn<Glib::ustring> title;
  Gtk::TreeModelColumn<Glib::ustring> pages;
  Gtk::TreeModelColumn<Glib::ustring> words;
  Gtk::TreeModelColumn<Glib::ustring> begins;
};

// The record holds the column numbers, so the stores, the tree's columns and fillRows must all use
// this one.
const Columns& columns() {
  static const Columns kColumns;
  return kColumns;
}

// At most this long on the main loop at a time while the rows are put in.
constexpr gint64 kSliceMicroseconds = 8000;
// Counted in characters, with the ellipsis included.
constexpr size_t kFirstLineChars = 80;
// A book of fewer rows opens with its pages shown.
constexpr size_t kExpandedRows = 400;

// The page's first line with words on it, shortened.
std::string firstLineOf(const std::vector<DocumentOperation>& runs) {
  const std::string text = Page::textOf(runs);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may have no line break after it.
    if (end == std::string::npos) end = text.size();
    const std::string line(trimWhiteSpace(std::string_view(text).substr(start, end - start)));
    if (!line.empty()) {
      // ustring counts characters and not bytes, so a cut never falls inside an accented letter. A
      // line of 81 characters becomes its first 79 and an ellipsis, 80 in all.
      Glib::ustring shown(line);
      if (shown.size() <= kFirstLineChars) return line;
      return shown.substr(0, kFirstLineChars - 1) + "\u2026";
    }
    start = end + 1;
  }
  return "";
}

// Null for a kind not listed; warningsOf then writes the number and the kind as they are, such as
// "3 charts".
const char* singularOf(const std::string& kind) {
  if (kind == "images") return "image";
  if (kind == "footnotes") return "footnote";
  if (kind == "tables") return "table";
  if (kind == "comments") return "comment";
  if (kind == "texts") return "text";
  return nullptr;
}

std::string inQuotes(const std::string& text) {
  return "\u201c" + text + "\u201d";
}

// What went wrong other than a refusal: the cause in full on standard error, its first line for
// the writer.
std::string why(const std::string& path, const std::exception& error) {
  std::fprintf(stderr, "Could not import \"%s\": %s\n", path.c_str(), error.what());
  const std::string cause = error.what();
  // If the message has no line break, find gives npos and substr keeps the whole of it.
  return "Could not import " + ImportPreviewDialog::shownName(path) + ": " + cause.substr(0, cause.find('\n'));
}

}  // namespace

// A split made on a worker thread: the book, and the tree's rows in order.
struct ImportPreviewDialog::Rows {
  // The cells' text, made ready on the worker. A page's row leaves "pages" empty.
  struct Row {
    bool chapter = false;
    std::string title;
    std::string pages;
    std::string words;
    std::string begins;
  };
  // The worker fills only the book and the rows. The store and the iterator below belong to GTK,
  // so they are touched on the main loop alone.
  std::shared_ptr<ImportedBook> book;
  std::vector<Row> rows;
  Glib::RefPtr<Gtk::TreeStore> store;
  Gtk::TreeModel::iterator chapter;  // the last chapter put in, for its pages
};

// A project's folder may be given with a slash at its end: "books/Novel.scriv/" loses it first,
// then everything up to the last slash, leaving "Novel.scriv" in quotes. Without the first step
// the name would come out empty.
std::string ImportPreviewDialog::shownName(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  return inQuotes(name);
}

// Gives at most two lines, one for what was counted and one naming the missing texts, and none
// when nothing is lost.
std::vector<std::string> ImportPreviewDialog::warningsOf(const ImportLeftOut& leftOut) {
  std::vector<std::string> lines;
  std::vector<std::string> counted;
  // The kinds a writer knows first, in this order; any other after them.
  std::vector<std::string> kinds = {"images", "footnotes", "tables", "comments"};
  // "texts" is passed over here, so that it comes last or, when the missing ones are named, not at
  // all.
  for (const auto& [kind, count] : leftOut.counts)
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end() && kind != "texts") kinds.push_back(kind);
  // Missing texts are named below rather than counted.
  if (leftOut.missing.empty()) kinds.push_back("texts");
  for (const auto& kind : kinds) {
    auto found = leftOut.counts.find(kind);
    // The first four kinds are always looked up, so they may be absent from the counts.
    if (found == leftOut.counts.end() || found->second <= 0) continue;
    const char* one = singularOf(kind);
    counted.push_back(one ? countedText(found->second, one, kind.c_str()) : std::to_string(found->second) + " " + kind);
  }
  if (!counted.empty()) {
    std::string line;
    for (const auto& each : counted) line += (line.empty() ? "" : ", ") + each;
    lines.push_back(line + " will not be imported");
  }
  if (!leftOut.missing.empty()) {
    std::string names;
    for (const auto& name : leftOut.missing) names += (names.empty() ? "" : ", ") + inQuotes(name);
    lines.push_back((leftOut.missing.size() == 1 ? "A text is missing and will not be imported: "
                                                 : countedText(static_cast<int64_t>(leftOut.missing.size()), "text",
                                                               "texts") + " are missing and will not be imported: ") +
                    names);
  }
  return lines;
}

ImportPreviewDialog::ImportPreviewDialog(Gtk::Window* parent, const std::string& path)
    : Gtk::Dialog("Import " + shownName(path), true), _cancellable(g_cancellable_new()) {
  if (parent) set_transient_for(*parent);
  set_default_size(720, 560);
  get_style_context()->add_class("plotloom-dialog");
  Theme::attach(*this);

  _heading.set_text(get_title());
  _heading.get_style_context()->add_class("dialog-title");
  _heading.set_halign(Gtk::ALIGN_START);
  _heading.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);

  _readingLabel.set_text("Reading " + shownName(path) + "\u2026");
  _readingLabel.set_xalign(0);
  _readingLabel.get_style_context()->add_class("dim");
  _progress.get_accessible()->set_name("Import progress");
  _reading.pack_start(_readingLabel, Gtk::PACK_SHRINK);
  _reading.pack_start(_progress, Gtk::PACK_SHRINK);
  _reading.set_valign(Gtk::ALIGN_CENTER);

  // The split: where chapters begin, and pages within them (in ImportSplit's order).
  for (const char* each : {"Level 1 headings", "Level 2 headings", "Page breaks", "Lines like \u201cChapter 1\u201d"})
    _chapters.append(each);
  for (const char* each : {"Scene separators (***, #, \u00a7)", "Next heading level", "One page per chapter"})
    _pages.append(each);
  // Set before "changed" is connected below, so that filling in the dialog does not start a split.
  // The row number is cast to the enum and back in chooseSplit, so the entries and the enum must
  // stay in step.
  _chapters.set_active(static_cast<int>(_split.chapters));
  _pages.set_active(static_cast<int>(_split.pages));
  auto* choices = Gtk::manage(new Gtk::Grid());
  choices->set_row_spacing(8);
  choices->set_column_spacing(12);
  int row = 0;
  for (auto [text, combo] : {std::pair<const char*, Gtk::ComboBoxText*>{"Chapters at", &_chapters},
                             std::pair<const char*, Gtk::ComboBoxText*>{"Pages at", &_pages}}) {
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    label->get_style_context()->add_class("field-label");
    label->set_mnemonic_widget(*combo);
    combo->get_accessible()->set_name(text);
    combo->set_hexpand(true);
    combo->signal_changed().connect([this] { chooseSplit(); });
    choices->attach(*label, 0, row);
    choices->attach(*combo, 1, row);
    ++row;
  }
  _ownStructure.set_text("The project\u2019s own chapters and pages are kept.");
  _ownStructure.set_xalign(0);
  _ownStructure.get_style_context()->add_class("dim");
  // Keeps show_all at the end from revealing it; showSource decides whether it is seen.
  _ownStructure.set_no_show_all(true);

  const auto& c = columns();
  _store = Gtk::TreeStore::create(c);
  _tree.set_model(_store);
  _tree.get_accessible()->set_name("Chapters and pages");
  // Rows of one height, measured once: a long book's tree answers at once.
  _tree.set_fixed_height_mode(true);
  auto addColumn = [this](const char* title, const Gtk::TreeModelColumn<Glib::ustring>& column, int width,
                          bool expand, float xalign) {
    auto* renderer = Gtk::manage(new Gtk::CellRendererText());
    renderer->property_ellipsize() = Pango::ELLIPSIZE_END;
    renderer->property_xalign() = xalign;
    auto* shown = Gtk::manage(new Gtk::TreeViewColumn(title, *renderer));
    shown->add_attribute(renderer->property_text(), column);
    // Fixed height mode requires this sizing of every column, so it is set before the column is
    // appended.
    shown->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    shown->set_fixed_width(width);
    shown->set_expand(expand);
    shown->set_resizable(true);
    _tree.append_column(*shown);
  };
  addColumn("Title", c.title, 220, false, 0);
  addColumn("Pages", c.pages, 64, false, 1);
  addColumn("Words", c.words, 80, false, 1);
  addColumn("Begins", c.begins, 260, true, 0);
  _scroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  _scroller.set_shadow_type(Gtk::SHADOW_IN);
  _scroller.add(_tree);
  _summary.set_xalign(0);
  _summary.get_style_context()->add_class("dim");

  _preview.pack_start(*choices, Gtk::PACK_SHRINK);
  _preview.pack_start(_ownStructure, Gtk::PACK_SHRINK);
  _preview.pack_start(_summary, Gtk::PACK_SHRINK);
  _preview.pack_start(_scroller, Gtk::PACK_EXPAND_WIDGET);
  _preview.pack_start(_warnings, Gtk::PACK_SHRINK);
  _steps.add(_reading, "reading");
  _steps.add(_preview, "preview");

  auto* content = get_content_area();
  content->set_spacing(16);
  content->pack_start(_heading, Gtk::PACK_SHRINK);
  content->pack_start(_steps, Gtk::PACK_EXPAND_WIDGET);

  auto* cancel = add_button("Cancel", Gtk::RESPONSE_CANCEL);
  cancel->set_relief(Gtk::RELIEF_NONE);
  cancel->get_style_context()->add_class("flat");
  _import = add_button("Import", kImportResponse);
  _import->get_style_context()->add_class("suggested-action");
  // Only showBook turns it on, once there is a book to import.
  _import->set_sensitive(false);
  set_default_response(Gtk::RESPONSE_CANCEL);
  signal_response().connect(sigc::mem_fun(*this, &ImportPreviewDialog::onResponse));
  show_all();
  // A stack can switch only to a child that is itself visible, so this follows show_all.
  _steps.set_visible_child(_reading);
}

ImportPreviewDialog::~ImportPreviewDialog() {
  // Expires the weak pointers held by makeSplit, the idle handler and run's progress callback,
  // which test them before touching the dialog.
  _alive.reset();
  // A slice of rows may still be waiting for its turn.
  _filling.disconnect();
  g_object_unref(_cancellable);
}

void ImportPreviewDialog::showProgress(double fraction) {
  _progress.set_fraction(std::clamp(fraction, 0.0, 1.0));
}

void ImportPreviewDialog::showSource(ImportSource source) {
  // Shared and const, so a worker can go on reading it even if the dialog closes meanwhile.
  _source = std::make_shared<const ImportSource>(std::move(source));
  // A project of another tool comes with its own chapters and pages.
  const bool ownStructure = std::holds_alternative<ImportedBook>(_source->content);
  _chapters.set_sensitive(!ownStructure);
  _pages.set_sensitive(!ownStructure);
  _ownStructure.set_visible(ownStructure);
  _steps.set_visible_child(_preview);
  // Starts with the split chosen so far. No one awaits the task, so makeSplit has to deal with
  // failures itself.
  makeSplit(_split).detach();
}

void ImportPreviewDialog::chooseSplit() {
  const int chapters = _chapters.get_active_row_number();
  const int pages = _pages.get_active_row_number();
  // A combo box with no entry chosen gives -1, which is no value of the enums.
  if (chapters < 0 || pages < 0) return;
  ImportSplit split;
  split.chapters = static_cast<ImportSplit::Chapters>(chapters);
  split.pages = static_cast<ImportSplit::Pages>(pages);
  if (split == _split) return;
  _split = split;
  // Before the file has been read the choice is only remembered; showSource then splits by it.
  if (_source) makeSplit(split).detach();
}

Task<void> ImportPreviewDialog::makeSplit(ImportSplit split) {
  std::weak_ptr<bool> alive = _alive;
  // If a second split starts while the first is still on its worker, the count goes from 1 to 2;
  // the first comes back holding 1, sees the difference and is dropped. Without it a slow old
  // split could overwrite the newer one.
  const uint64_t generation = ++_generation;
  _splitting = true;
  _import->set_sensitive(false);
  // Ends the filling of an earlier split, which would otherwise finish and show its own rows.
  _filling.disconnect();
  // The split of a long book takes a while: on a worker thread, over the source no one changes.
  auto source = _source;
  std::shared_ptr<Rows> rows;
  std::string failure;
  try {
    // Captures the source and the split but not the dialog, which may be gone before the worker is
    // done.
    auto splitting = onWorkerThread<std::shared_ptr<Rows>>([source, split] {
      auto made = std::make_shared<Rows>();
      made->book = std::make_shared<ImportedBook>(ImportService::split(*source, split));
      for (const auto& chapter : made->book->chapters) {
        int64_t words = 0;
        for (const auto& page : chapter.pages) words += page.words;
        Rows::Row row;
        row.chapter = true;
        row.title = chapter.title;
        row.pages = std::to_string(chapter.pages.size());
        row.words = groupDigits(words);
        row.begins = chapter.pages.empty() ? std::string() : firstLineOf(chapter.pages.front().runs);
        made->rows.push_back(std::move(row));
        // The pages follow their chapter directly; fillRows relies on that order to find each
        // page's parent.
        for (const auto& page : chapter.pages) {
          Rows::Row pageRow;
          pageRow.title = page.title;
          pageRow.words = groupDigits(page.words);
          pageRow.begins = firstLineOf(page.runs);
          made->rows.push_back(std::move(pageRow));
        }
      }
      return made;
    });
    rows = co_await splitting;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The dialog's life is tested first, since _generation is a member and can't be read once the
  // dialog is gone.
  if (alive.expired() || generation != _generation) co_return;
  if (!rows) {
    std::fprintf(stderr, "Could not split the document: %s\n", failure.c_str());
    // Import was switched off at the start and stays so, until a different split is chosen and
    // succeeds.
    _splitting = false;
    _summary.set_text("This split could not be made: " + failure.substr(0, failure.find('\n')));
    co_return;
  }
  rows->store = Gtk::TreeStore::create(columns());
  fillRows(rows, 0);
}

// Adds rows from "from" onwards until the time is up, then has an idle handler carry on where it
// stopped. The last slice puts the finished store in the tree.
void ImportPreviewDialog::fillRows(std::shared_ptr<Rows> rows, size_t from) {
  // Put in between frames, never holding the main loop long: the tree takes the store once full.
  const gint64 until = g_get_monotonic_time() + kSliceMicroseconds;
  const auto& c = columns();
  size_t at = from;
  // The first row of a slice goes in whatever the clock says, so each slice gets further.
  for (; at < rows->rows.size() && (at == from || g_get_monotonic_time() < until); ++at) {
    const auto& row = rows->rows[at];
    // A chapter goes in at the top level, a page under the last chapter. A TreeStore's iterators
    // stay valid as rows are added, so the chapter kept from one slice still serves in the next.
    auto place = row.chapter || !rows->chapter ? rows->store->append() : rows->store->append(rows->chapter->children());
    if (row.chapter) rows->chapter = place;
    auto added = *place;
    added[c.title] = row.title;
    added[c.pages] = row.pages;
    added[c.words] = row.words;
    added[c.begins] = row.begins;
  }
  if (at < rows->rows.size()) {
    std::weak_ptr<bool> alive = _alive;
    // Kept in _filling so that a new split or the destructor can stop it. Returning false ends
    // this handler; if rows remain, fillRows has connected another.
    _filling = Glib::signal_idle().connect([this, alive, rows, at] {
      if (!alive.expired()) fillRows(rows, at);
      return false;
    });
    return;
  }
  _store = rows->store;
  _tree.set_model(_store);
  if (rows->rows.size() <= kExpandedRows) _tree.expand_all();
  // Replaced together with the rows, so the book imported is the one on view.
  _book = rows->book;
  _splitting = false;
  showBook();
}

void ImportPreviewDialog::showBook() {
  size_t pages = 0;
  int64_t words = 0;
  for (const auto& chapter : _book->chapters) {
    pages += chapter.pages.size();
    for (const auto& page : chapter.pages) words += page.words;
  }
  _summary.set_text(countedText(static_cast<int64_t>(_book->chapters.size()), "chapter", "chapters") + " \u00b7 " +
                    countedText(static_cast<int64_t>(pages), "page", "pages") + " \u00b7 " +
                    (words == 1 ? std::string("1 word") : groupDigits(words) + " words"));
  // Every split has warnings of its own, so those of the last one go first.
  for (auto* child : _warnings.get_children()) _warnings.remove(*child);
  auto lines = warningsOf(_book->leftOut);
  if (!_book->notes.empty())
    lines.push_back(countedText(static_cast<int64_t>(_book->notes.size()), "note", "notes") +
                    " will be added to the story notes");
  for (const auto& line : lines) {
    auto* label = Gtk::manage(new Gtk::Label(line));
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->set_max_width_chars(1);  // wraps at the dialog's width instead of widening it
    label->get_style_context()->add_class("import-warning");
    _warnings.pack_start(*label, Gtk::PACK_SHRINK);
    // The dialog's show_all ran long before this label existed.
    label->show();
  }
  // A source with notes but no chapters can still be imported; one with neither can't.
  _import->set_sensitive(!_book->chapters.empty() || !_book->notes.empty());
}

void ImportPreviewDialog::onResponse(int response) {
  if (response == kImportResponse) {
    // A response can be raised by other means than the button, so an answer already given, a split
    // under way or a book with nothing in it is turned away here too.
    if (_answered->isSet() || _splitting || !_import->is_sensitive()) return;
    // Set before the event below, as run() reads it once it wakes.
    _answer = kImportResponse;
    _import->set_sensitive(false);
    _chapters.set_sensitive(false);
    _pages.set_sensitive(false);
    // The page used for reading serves again, now for the progress of the making.
    _readingLabel.set_text("Importing\u2026");
    _progress.set_fraction(0);
    _steps.set_visible_child(_reading);
    _answered->succeed();
    return;
  }
  // Cancel, Escape, the window closed: whatever is under way stops and leaves nothing.
  g_cancellable_cancel(_cancellable);
  // Wakes run() if it is waiting. If the file is still being read, run() finds the event set
  // afterwards and skips the preview.
  _answered->succeed();
}

// Gives what "make" returned, and false after a cancel, a refusal or a failure. The dialog lives
// in this coroutine until it is reset below.
Task<bool> ImportPreviewDialog::run(Gtk::Window* parent, std::string path, Making make, Tell tell, Reading read) {
  auto dialog = std::make_unique<ImportPreviewDialog>(parent, path);
  auto* self = dialog.get();
  std::weak_ptr<bool> alive = self->_alive;
  Progress progress = [self, alive](double fraction) {
    // Progress may still be reported when the dialog is gone, so the pointer is used only while it
    // lives.
    if (!alive.expired()) self->showProgress(fraction);
  };
  auto answered = self->_answered;
  dialog->present();
  bool made = false;
  std::string failure;
  try {
    auto reading = read(path, self->_cancellable, progress);
    auto source = co_await reading;
    if (!answered->isSet()) {
      self->showSource(std::move(source));
      co_await answered->wait();
    }
    // Cancel can be pressed after Import, and then the cancelled state outweighs the answer.
    // Import is accepted only after showBook, so _book is set by now.
    if (self->_answer == kImportResponse && !g_cancellable_is_cancelled(self->_cancellable)) {
      auto making = make(*self->_book, self->_cancellable, progress);
      made = co_await making;
    }
  } catch (const ImportRefusedError& e) {
    // A refusal is already worded for the writer, so it goes without the file's name or a line on
    // standard error.
    failure = e.what();
  } catch (const GlibError& e) {
    // Cancelling is the writer's own doing and is not reported as a failure.
    if (!e.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) failure = why(path, e);
  } catch (const std::exception& e) {
    failure = why(path, e);
  }
  Dialogs::close(*self);
  dialog.reset();
  // Told after the dialog has closed, so the message does not appear behind or on top of it.
  if (!failure.empty() && tell) tell(failure.substr(0, failure.find('\n')));
  co_return made;
}

}  // namespace plotloom
