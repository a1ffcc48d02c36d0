// EditorWidget: the editor's actions, and their states following the caret.
#include "editing/completion_controller.hpp"
#include "editing/editor_tags.hpp"
#include "editing/undo_manager.hpp"
#include "widgets/editor_widget.hpp"

#include <gtkmm/clipboard.h>

#include <set>

namespace plotloom {

namespace {

// The character formats that are on or off, by action.
struct CharacterToggle {
  const char* action;
  const char* format;
};
constexpr CharacterToggle kCharacterToggles[] = {
    {"bold", "bold"},        {"italic", "italic"}, {"underline", "underline"}, {"strikethrough", "strike"},
    {"inline-code", "code"}, {"subscript", "sub"}, {"superscript", "super"}};

// The formats the caret stands in: the character formats of the whole selection (without one,
// those chosen for what is typed next) and the paragraph formats of the caret's line.
struct CaretFormats {
  std::set<std::string> character;
  std::set<std::string> paragraph;

  bool has(const std::string& name) const { return character.count(name) || paragraph.count(name); }
  // The value of a category ("header:2" → "2"), empty when the category is not there.
  std::string valueOf(const std::string& category) const {
    for (const auto* formats : {&character, &paragraph})
      for (const auto& name : *formats)
        if (EditorTags::categoryOf(name) == category) return name.substr(category.size() + 1);
    return "";
  }
};

CaretFormats caretFormats(const Glib::RefPtr<PageDocument>& document) {
  CaretFormats formats;
  Gtk::TextIter start, end;
  if (document->get_selection_bounds(start, end)) {
    for (const auto& tag : start.get_tags()) {
      std::string name = EditorTags::nameOf(tag);
      if (EditorTags::isFormat(name) && !EditorTags::isParagraph(name) &&
          document->rangeHasTag(start, end, name))
        formats.character.insert(name);
    }
  } else {
    formats.character = document->activeFormats();
  }
  formats.paragraph = document->paragraphFormats();
  return formats;
}

bool isOneOf(const std::string& value, std::initializer_list<const char*> values) {
  for (const char* known : values)
    if (value == known) return true;
  return false;
}

}  // namespace

void EditorWidget::buildActions() {
  insert_action_group(kActionPrefix, _actions);
  auto add = [this](const char* name, std::function<void()> command) {
    _actions->add_action(name, [command = std::move(command)] { command(); });
  };
  add("undo", [this] { undo(); });
  add("redo", [this] { redo(); });
  add("clear-formatting", [this] { _document->clearFormatting(); });
  add("find", [this] { showSearch(true); });
  add("increase-indent", [this] { _document->changeIndent(+1); });
  add("decrease-indent", [this] { _document->changeIndent(-1); });
  add("cut", [this] { _document->cut_clipboard(Gtk::Clipboard::get(), true); });
  add("copy", [this] { _document->copy_clipboard(Gtk::Clipboard::get()); });
  add("paste", [this] { _document->paste_clipboard(Gtk::Clipboard::get()); });
  add("suggest", [this] { _completion->askAtCaret(); });
  add("add-comment", [this] { addComment(); });

  for (const auto& [action, format] : kCharacterToggles) {
    std::string name = format;
    addToggleAction(action, [this, name] { _document->toggleCharacterFormat(name); });
  }
  addToggleAction("numbered-list", [this] { _document->toggleList("list:ordered"); });
  addToggleAction("bulleted-list", [this] { _document->toggleList("list:bullet"); });
  addToggleAction("check-list", [this] { _document->toggleList("list:unchecked"); });
  addToggleAction("block-quote", [this] { _document->toggleBlockQuote(); });

  // A value the chooser does not offer (from a menu's wrong target) would make a tag that means nothing.
  addChoiceAction("align", "left", [this](const std::string& value) {
    if (isOneOf(value, {"left", "center", "right", "justify"}))
      _document->setParagraphFormat("align", value == "left" ? "" : "align:" + value);
  });
  addChoiceAction("heading", "", [this](const std::string& level) {
    if (isOneOf(level, {"", "1", "2", "3"}))
      _document->setParagraphFormat("header", level.empty() ? "" : "header:" + level);
  });
  addChoiceAction("font-family", "", [this](const std::string& family) {
    _document->setCharacterValue("family", family.empty() ? "" : "family:" + family);
  });
  addChoiceAction("font-size", "", [this](const std::string& size) {
    _document->setCharacterValue("size", size.empty() ? "" : "size:" + size);
  });

  // The search bar's own mode is the state (Escape and its close button end it too).
  auto search = Gio::SimpleAction::create_bool("search-bar", false);
  search->signal_change_state().connect(sigc::track_obj(
      [this](const Glib::VariantBase& shown) {
        showSearch(Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(shown).get());
      },
      *this));
  _actions->add_action(search);
}

void EditorWidget::addToggleAction(const char* name, std::function<void()> command) {
  auto action = Gio::SimpleAction::create_bool(name, false);
  action->signal_change_state().connect(sigc::track_obj(
      [this, action = action.get(), command = std::move(command)](const Glib::VariantBase& wanted) {
        if (wanted.equal(action->get_state_variant())) return;
        // Taken at once, as a toggle button has already shown it; the caret's formats then say
        // what is so, also after a command that changed nothing.
        action->set_state(wanted);
        command();
        refreshFormatStates();
      },
      *this));
  _actions->add_action(action);
}

void EditorWidget::addChoiceAction(const char* name, const char* initial,
                                   std::function<void(const std::string&)> command) {
  auto action = Gio::SimpleAction::create_radio_string(name, initial);
  // Every choice is applied, the one shown too: a selection over several lines takes it on all.
  action->signal_change_state().connect(sigc::track_obj(
      [this, action = action.get(), command = std::move(command)](const Glib::VariantBase& wanted) {
        action->set_state(wanted);
        command(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(wanted).get());
        refreshFormatStates();
      },
      *this));
  _actions->add_action(action);
}

Glib::RefPtr<Gio::SimpleAction> EditorWidget::simpleAction(const char* name) const {
  return Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(_actions->lookup_action(name));
}

void EditorWidget::refreshFormatStates() {
  const CaretFormats formats = caretFormats(_document);
  auto show = [this](const char* action, bool on) {
    simpleAction(action)->set_state(Glib::Variant<bool>::create(on));
  };
  auto choose = [this](const char* action, const std::string& value) {
    simpleAction(action)->set_state(Glib::Variant<Glib::ustring>::create(value));
  };
  for (const auto& [action, format] : kCharacterToggles) show(action, formats.has(format));
  show("numbered-list", formats.has("list:ordered"));
  show("bulleted-list", formats.has("list:bullet"));
  show("check-list", formats.has("list:unchecked") || formats.has("list:checked"));
  show("block-quote", formats.has("blockquote"));
  const std::string align = formats.valueOf("align");
  choose("align", align.empty() ? "left" : align);
  choose("heading", formats.valueOf("header"));
  choose("font-family", formats.valueOf("family"));
  choose("font-size", formats.valueOf("size"));
}

void EditorWidget::refreshUndoState() {
  simpleAction("undo")->set_enabled(_document->undoManager().canUndo());
  simpleAction("redo")->set_enabled(_document->undoManager().canRedo());
}

}  // namespace plotloom
