// EditorTags: the one tag table of the page editor, and what each tag means to the program.
#pragma once

#include "models/document_operation.hpp"

#include <gtkmm/texttag.h>
#include <gtkmm/texttagtable.h>

#include <optional>
#include <string>
#include <utility>

namespace plotloom {

// Every tag is known by its name. Character formats: "bold", "italic", "underline", "strike",
// "code", "sub", "super", "family:<name>", "size:<points>", "color:<#rrggbb>",
// "background:<#rrggbb>". Paragraph formats (they apply to whole lines): "align:center",
// "align:right", "align:justify", "header:1".."header:3", "list:bullet", "list:ordered",
// "list:unchecked", "list:checked", "blockquote", "indent:1".."indent:8". Marks lie over the
// text for the view alone and are neither undone, saved nor copied into formats: tags whose names
// start with "search" mark search matches, kStoryNoteName marks the names of story-note
// entries, kFaded the paragraphs dimmed around the one being written, and kComment and
// kResolvedComment the words comments belong to.
class EditorTags {
 public:
  // The names of story-note entries in the prose. It has no look of its own (the view draws it)
  // and takes the name spell checkers know for text they pass over: a character's name is no
  // misspelling.
  static constexpr const char* kStoryNoteName = "gtksourceview:context-classes:no-spell-check";
  // The paragraphs dimmed in focus mode around the one being written.
  static constexpr const char* kFaded = "faded";
  // The words of open comments, and of resolved ones, which are shown fainter. Their colour is
  // the view's (from the style sheet), set when its style changes.
  static constexpr const char* kComment = "comment";
  static constexpr const char* kResolvedComment = "comment-resolved";

  static Glib::RefPtr<Gtk::TextTagTable> createTable();
  // How far a paragraph format sets its lines in from the text's edge (lists, quotes, indents),
  // in pixels; nothing for the others. A view whose text column has a margin of its own adds it:
  // a tag's margin replaces the view's.
  static std::optional<int> indentOf(const std::string& name);

  // The tag of that name, made on first use for the parametrised ones ("size:14").
  static Glib::RefPtr<Gtk::TextTag> get(const Glib::RefPtr<Gtk::TextTagTable>& table,
                                        const std::string& name);

  static std::string nameOf(const Glib::RefPtr<const Gtk::TextTag>& tag);
  // Formats of one category exclude each other: "family", "size", "color", "background",
  // "script" (sub, super), "align", "header", "list", "indent"; other tags are their own.
  static std::string categoryOf(const std::string& name);
  static bool isParagraph(const std::string& name);
  // Recorded by undo and part of the document: everything but marks.
  static bool isFormat(const std::string& name);
  // Search matches, story-note names, the faded paragraphs and comments' words.
  static bool isMark(const std::string& name);

  // The document attribute a format stands for ("bold" → bold: true, "size:14" → size: "14").
  static std::optional<std::pair<std::string, AttributeValue>> attributeOf(const std::string& name);
  // The format an attribute stands for, the inverse of attributeOf; nothing for an attribute or a
  // value the editor has no format for.
  static std::optional<std::string> nameFor(const std::string& key, const AttributeValue& value);
};

}  // namespace plotloom
