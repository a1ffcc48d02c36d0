// ImportPreviewDialog: a file read for importing, how it is split into chapters and pages, and
// what will not come along, before anything is made.
#pragma once

#include "core/async_event.hpp"
#include "core/task.hpp"
#include "models/imported_book.hpp"
#include "services/import_service.hpp"

#include <gio/gio.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <functional>
#include <memory>
#include <string>

namespace plotloom {

// "Import “draft.docx”": while the file is read, a progress bar and "Cancel"; then the choices of
// the split ("Chapters at", "Pages at"; greyed for a book with a structure of its own), the
// chapters with their pages, words and first lines, the warnings of what is left out, and
// "Cancel" / "Import". "Import" keeps the dialog open with its progress while the book is made,
// and "Cancel" then stops that too.
class ImportPreviewDialog : public Gtk::Dialog {
 public:
  using Progress = std::function<void(double)>;
  // ImportService::read, or a test's own.
  using Reading = std::function<Task<ImportSource>(std::string path, GCancellable* cancellable, Progress progress)>;
  // Makes the book (a new novel, chapters of the open one): false when it could not and has told
  // why; a cancelled `cancellable` ends it with GlibError G_IO_ERROR_CANCELLED, leaving nothing.
  using Making = std::function<Task<bool>(ImportedBook book, GCancellable* cancellable, Progress progress)>;
  using Tell = std::function<void(const std::string&)>;

  static constexpr int kImportResponse = 1;

  // The whole of an import once the file is chosen: reads `path` with the dialog's progress,
  // shows the preview, and on "Import" hands the book to `make`. True once it was made. A refusal
  // (ImportRefusedError) or another failure goes to `tell` as one line; "Cancel" (or closing) at
  // any step leaves nothing and tells nothing.
  static Task<bool> run(Gtk::Window* parent, std::string path, Making make, Tell tell, Reading read = ImportService::read);

  // "“draft.docx”", "“Novel.scriv”": how the file is named to the writer.
  static std::string shownName(const std::string& path);
  // "3 images, 2 footnotes will not be imported", and the missing texts named: one line each,
  // nothing when everything comes along.
  static std::vector<std::string> warningsOf(const ImportLeftOut& leftOut);

  ImportPreviewDialog(Gtk::Window* parent, const std::string& path);
  ~ImportPreviewDialog() override;

  // How far the file is read, or (after "Import") the book made.
  void showProgress(double fraction);
  // The file read: the split chosen now is made of it and shown.
  void showSource(ImportSource source);
  // The split chosen, and the book it makes (once made: not while `splitting()`).
  const ImportSplit& split() const { return _split; }
  const ImportedBook& book() const { return *_book; }
  bool splitting() const { return _splitting; }

 private:
  struct Rows;

  void chooseSplit();
  Task<void> makeSplit(ImportSplit split);
  void fillRows(std::shared_ptr<Rows> rows, size_t from);
  void showBook();
  void onResponse(int response);

  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  GCancellable* _cancellable;
  std::shared_ptr<AsyncEvent> _answered = std::make_shared<AsyncEvent>();
  int _answer = Gtk::RESPONSE_CANCEL;
  std::shared_ptr<const ImportSource> _source;
  ImportSplit _split;
  std::shared_ptr<ImportedBook> _book = std::make_shared<ImportedBook>();
  bool _splitting = false;
  uint64_t _generation = 0;  // of the split asked for last: an older one arriving late is dropped
  sigc::connection _filling;

  Gtk::Label _heading;
  Gtk::Stack _steps;
  Gtk::Box _reading{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Label _readingLabel;
  Gtk::ProgressBar _progress;
  Gtk::Box _preview{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::ComboBoxText _chapters;
  Gtk::ComboBoxText _pages;
  Gtk::Label _ownStructure;
  Gtk::Label _summary;
  Gtk::ScrolledWindow _scroller;
  Gtk::TreeView _tree;
  Glib::RefPtr<Gtk::TreeStore> _store;
  Gtk::Box _warnings{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Button* _import = nullptr;
};

}  // namespace plotloom
