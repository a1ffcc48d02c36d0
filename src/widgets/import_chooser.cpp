// ImportChooser: the desktop's file chooser for a book to import.
#include "widgets/import_chooser.hpp"

#include "widgets/dialogs.hpp"

#include <glib.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>

#include <initializer_list>
#include <utility>

namespace plotloom {

namespace {

// Asks for a file through the desktop's chooser and works out what to import from the answer.
// choose() sets up the filters, waits, and gives nothing on cancel; otherwise importPathOf turns a
// project's index file into the project's folder.
Glib::RefPtr<Gtk::FileFilter> filterOf(const std::string& name, std::initializer_list<const char*> extensions) {
  auto filter = Gtk::FileFilter::create();
  filter->set_name(name);
  // Patterns of either case: "DRAFT.DOCX" as well.
  for (const char* extension : extensions) {
    std::string pattern = "*.";
    // Glob patterns tell capitals from small letters, so each letter becomes a set of both: "docx"
    // gives "*.[dD][oO][cC][xX]".
    for (const char* c = extension; *c; ++c)
      pattern += std::string("[") + static_cast<char>(g_ascii_tolower(*c)) + static_cast<char>(g_ascii_toupper(*c)) + "]";
    filter->add_pattern(pattern);
  }
  return filter;
}

bool endsWith(const std::string& text, const std::string& end) {
  // The length is tested first, as the subtraction below would otherwise point before the start of
  // the text.
  return text.size() >= end.size() &&
         g_ascii_strcasecmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

}  // namespace

Task<std::optional<std::string>> ImportChooser::choose(Gtk::Window* parent, std::string title) {
  auto chooser = Gtk::FileChooserNative::create(title, Gtk::FILE_CHOOSER_ACTION_OPEN, "_Import", "_Cancel");
  if (parent) chooser->set_transient_for(*parent);
  chooser->add_filter(filterOf("Books and documents",
                               {"docx", "odt", "md", "markdown", "txt", "html", "htm", "epub", "scrivx"}));
  chooser->add_filter(filterOf("Word documents (.docx)", {"docx"}));
  chooser->add_filter(filterOf("OpenDocument text (.odt)", {"odt"}));
  chooser->add_filter(filterOf("Markdown (.md)", {"md", "markdown"}));
  chooser->add_filter(filterOf("Plain text (.txt)", {"txt"}));
  chooser->add_filter(filterOf("Web pages (.html)", {"html", "htm"}));
  chooser->add_filter(filterOf("E-books (.epub)", {"epub"}));
  chooser->add_filter(filterOf("Scrivener projects (the .scrivx in the .scriv folder)", {"scrivx"}));
  auto choosing = Dialogs::chooseNative(chooser);
  auto chosen = co_await choosing;
  if (!chosen) co_return std::nullopt;
  co_return importPathOf(*chosen);
}

std::string ImportChooser::importPathOf(const std::string& chosen) {
  // "books/Novel.scriv/Novel.scrivx" gives "books/Novel.scriv". With the file in a plain folder,
  // as in "books/Novel.scrivx", the path comes back as it was.
  if (!endsWith(chosen, ".scrivx")) return chosen;
  const auto slash = chosen.rfind('/');
  // A bare file name has no folder to stand for.
  if (slash == std::string::npos) return chosen;
  std::string folder = chosen.substr(0, slash);
  return endsWith(folder, ".scriv") ? folder : chosen;
}

}  // namespace plotloom
