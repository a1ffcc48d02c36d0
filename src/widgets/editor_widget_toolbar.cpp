// EditorWidget: the formatting toolbar and the search bar.
#include "core/text.hpp"
#include "widgets/app_bar.hpp"
#include "editing/editor_tags.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/shortcuts.hpp"
#include "editing/undo_manager.hpp"

#include <gtkmm/clipboard.h>
#include <gtkmm/separator.h>

#include <algorithm>
#include <cstdio>

namespace plotloom {

namespace {

constexpr int kFontSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 48, 72};

std::string hexColour(const Gdk::RGBA& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.get_red_u() >> 8, colour.get_green_u() >> 8,
                colour.get_blue_u() >> 8);
  return text;
}

void nameControl(Gtk::Widget& widget, const std::string& name) {
  widget.set_tooltip_text(name);
  widget.get_accessible()->set_name(name);
}

}  // namespace

Gtk::Button* EditorWidget::addButton(const char* iconName, const std::string& tooltip,
                                     std::function<void()> action) {
  auto* button = makeIconButton(iconName, tooltip);
  // A click leaves the keyboard with the page, so the writer types on where they were.
  button->set_focus_on_click(false);
  button->signal_clicked().connect(std::move(action));
  place(*button);
  return button;
}

Gtk::ToggleButton* EditorWidget::addToggle(const char* iconOrText, const std::string& tooltip, bool isIcon,
                                           std::function<void()> action) {
  auto* toggle = Gtk::manage(new Gtk::ToggleButton());
  if (isIcon)
    toggle->set_image_from_icon_name(iconOrText, Gtk::ICON_SIZE_BUTTON);
  else
    toggle->set_label(iconOrText);
  toggle->set_relief(Gtk::RELIEF_NONE);
  toggle->set_focus_on_click(false);
  nameControl(*toggle, tooltip);
  toggle->signal_toggled().connect([this, action = std::move(action)] {
    if (_refreshing) return;
    action();
    // The button shows what is so, also after a command that changed nothing.
    refreshToolbar();
  });
  place(*toggle);
  return toggle;
}

void EditorWidget::returnFocusToText() {
  if (!_view.has_focus()) _view.grab_focus();
}

void EditorWidget::addSeparator() {
  auto* separator = Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL));
  separator->set_margin_start(4);
  separator->set_margin_end(4);
  place(*separator);
}

void EditorWidget::place(Gtk::Widget& control) {
  if (_placeIn)
    _placeIn->pack_start(control, Gtk::PACK_SHRINK);
  else
    _toolbar.append(control);
}

Gtk::Box& EditorWidget::addMoreRow() {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
  _moreRows.pack_start(*row, Gtk::PACK_SHRINK);
  _placeIn = row;
  return *row;
}

void EditorWidget::buildToolbar() {
  _toolbar.get_style_context()->add_class("editor-toolbar");
  _toolbar.get_accessible()->set_name("Formatting");

  for (Gtk::Widget* chooser : std::initializer_list<Gtk::Widget*>{&_fontFamily, &_fontSize, &_heading,
                                                                   &_textColour, &_backgroundColour, &_moreButton})
    chooser->set_focus_on_click(false);

  // One row of what a writer uses while writing; the rest behind "More formatting".
  _undoButton = addButton("edit-undo-symbolic", "Undo", [this] { _actions->activate_action("undo"); });
  _redoButton = addButton("edit-redo-symbolic", "Redo", [this] { _actions->activate_action("redo"); });
  addSeparator();

  nameControl(_heading, "Heading");
  _heading.append("", "Normal");
  for (int level = 1; level <= 3; ++level)
    _heading.append("header:" + std::to_string(level), "Heading " + std::to_string(level));
  _heading.signal_changed().connect([this] {
    if (_refreshing) return;
    _document->setParagraphFormat("header", _heading.get_active_id());
    returnFocusToText();
  });
  place(_heading);

  struct Format {
    const char* name;
    const char* icon;
    const char* tooltip;
    bool isIcon;
  };
  auto addFormats = [this](std::initializer_list<Format> formats) {
    for (const auto& format : formats) {
      std::string name = format.name;
      // The formats with a command of their own go through it, as a shortcut or menu would.
      std::string action = name == "strike" ? "strikethrough" : name;
      _toggles[name] = addToggle(format.icon, format.tooltip, format.isIcon, [this, name, action] {
        if (_actions->has_action(action))
          _actions->activate_action(action);
        else
          _document->toggleCharacterFormat(name);
      });
    }
  };
  addFormats({Format{"bold", "format-text-bold-symbolic", "Bold", true},
              Format{"italic", "format-text-italic-symbolic", "Italic", true},
              Format{"underline", "format-text-underline-symbolic", "Underline", true},
              Format{"strike", "format-text-strikethrough-symbolic", "Strikethrough", true}});

  // Lists and quotes.
  addSeparator();
  _toggles["list:ordered"] =
      addToggle("view-list-ordered-symbolic", "Numbered list", true, [this] { _document->toggleList("list:ordered"); });
  _toggles["list:bullet"] =
      addToggle("view-list-bullet-symbolic", "Bulleted list", true, [this] { _document->toggleList("list:bullet"); });
  _toggles["blockquote"] = addToggle("\u201c", "Block quote", false, [this] {
    Gtk::TextIter start, end;
    _document->lineRange(start, end);
    _document->setParagraphFormat("blockquote", _document->rangeHasTag(start, end, "blockquote") ? "" : "blockquote");
  });

  addSeparator();
  _searchButton =
      addToggle("edit-find-symbolic", "Search", true, [this] { showSearch(_searchButton->get_active()); });
  // Focus mode is the window's: the button follows its state and is off where there is none.
  auto* focus = Gtk::manage(new Gtk::ToggleButton());
  focus->set_image_from_icon_name("view-fullscreen-symbolic", Gtk::ICON_SIZE_BUTTON);
  focus->set_relief(Gtk::RELIEF_NONE);
  focus->set_focus_on_click(false);
  nameControl(*focus, Shortcuts::withShortcut("Focus mode", "novel.focus-mode"));
  focus->get_accessible()->set_name("Focus mode");
  gtk_actionable_set_action_name(GTK_ACTIONABLE(focus->gobj()), "novel.focus-mode");
  place(*focus);

  _moreButton.set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
  _moreButton.set_relief(Gtk::RELIEF_NONE);
  nameControl(_moreButton, "More formatting");
  _moreRows.set_margin_start(8);
  _moreRows.set_margin_end(8);
  _moreRows.set_margin_top(8);
  _moreRows.set_margin_bottom(8);
  _moreRows.get_style_context()->add_class("editor-toolbar");
  _more.add(_moreRows);
  _moreButton.set_popover(_more);
  place(_moreButton);

  // The "more" menu: fonts, the rarer character formats and colours, the paragraph's shape, the clipboard.
  addMoreRow();
  nameControl(_fontFamily, "Font family");
  _fontFamily.append("", "Default font");
  std::vector<std::string> families;
  for (const auto& family : _view.get_pango_context()->list_families())
    families.push_back(family->get_name());
  std::sort(families.begin(), families.end());
  for (const auto& family : families) _fontFamily.append(family, family);
  _fontFamily.signal_changed().connect([this] {
    if (_refreshing) return;
    std::string family = _fontFamily.get_active_id();
    _document->setCharacterValue("family", family.empty() ? "" : "family:" + family);
    returnFocusToText();
  });
  place(_fontFamily);

  nameControl(_fontSize, "Font size");
  _fontSize.append("", "Size");
  for (int size : kFontSizes) _fontSize.append(std::to_string(size), std::to_string(size));
  _fontSize.signal_changed().connect([this] {
    if (_refreshing) return;
    std::string size = _fontSize.get_active_id();
    _document->setCharacterValue("size", size.empty() ? "" : "size:" + size);
    returnFocusToText();
  });
  place(_fontSize);

  addMoreRow();
  addFormats({Format{"code", "utilities-terminal-symbolic", "Inline code", true},
              Format{"sub", "x\u2082", "Subscript", false}, Format{"super", "x\u00b2", "Superscript", false}});
  nameControl(_textColour, "Text colour");
  _textColour.set_rgba(Gdk::RGBA("#000000"));
  _textColour.signal_color_set().connect([this] {
    _document->setCharacterValue("color", "color:" + hexColour(_textColour.get_rgba()));
    returnFocusToText();
  });
  place(_textColour);
  nameControl(_backgroundColour, "Background colour");
  _backgroundColour.set_rgba(Gdk::RGBA("#ffff00"));
  _backgroundColour.signal_color_set().connect([this] {
    _document->setCharacterValue("background", "background:" + hexColour(_backgroundColour.get_rgba()));
    returnFocusToText();
  });
  place(_backgroundColour);
  addButton("edit-clear-all-symbolic", "Clear formatting", [this] { _actions->activate_action("clear-formatting"); });

  addMoreRow();
  for (const auto& [name, icon, tooltip] :
       {std::tuple{"align:left", "format-justify-left-symbolic", "Align left"},
        std::tuple{"align:center", "format-justify-center-symbolic", "Align centre"},
        std::tuple{"align:right", "format-justify-right-symbolic", "Align right"},
        std::tuple{"align:justify", "format-justify-fill-symbolic", "Justify"}}) {
    std::string format = name;
    _toggles[format] = addToggle(icon, tooltip, true, [this, format] {
      _document->setParagraphFormat("align", format == "align:left" ? "" : format);
    });
  }
  addSeparator();
  _toggles["list:unchecked"] =
      addToggle("checkbox-checked-symbolic", "Check list", true, [this] { _document->toggleList("list:unchecked"); });
  addButton("format-indent-more-symbolic", "Increase indent", [this] { _document->changeIndent(+1); });
  addButton("format-indent-less-symbolic", "Decrease indent", [this] { _document->changeIndent(-1); });

  addMoreRow();
  addButton("edit-cut-symbolic", "Cut", [this] { _document->cut_clipboard(Gtk::Clipboard::get(), true); });
  addButton("edit-copy-symbolic", "Copy", [this] { _document->copy_clipboard(Gtk::Clipboard::get()); });
  addButton("edit-paste-symbolic", "Paste", [this] { _document->paste_clipboard(Gtk::Clipboard::get()); });
  _placeIn = nullptr;
  // The popover is not inside the editor: showing the editor does not show what it holds.
  _moreRows.show_all();

  // The tooltips of the commands with a shortcut show it.
  for (auto [control, text, action] : {std::tuple<Gtk::Widget*, const char*, const char*>{_undoButton, "Undo", "undo"},
                                       {_redoButton, "Redo", "redo"},
                                       {_toggles["bold"], "Bold", "bold"},
                                       {_toggles["italic"], "Italic", "italic"},
                                       {_toggles["underline"], "Underline", "underline"},
                                       {_searchButton, "Search", "find"}})
    control->set_tooltip_text(Shortcuts::withShortcut(text, std::string(kActionPrefix) + "." + action));
}

void EditorWidget::refreshToolbar() {
  if (!_undoButton) return;
  _refreshing = true;
  const bool canUndo = _document->undoManager().canUndo(), canRedo = _document->undoManager().canRedo();
  _undoButton->set_sensitive(canUndo);
  _redoButton->set_sensitive(canRedo);
  for (auto [name, enabled] : {std::pair{"undo", canUndo}, std::pair{"redo", canRedo}})
    if (auto action = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(_actions->lookup_action(name)))
      action->set_enabled(enabled);

  Gtk::TextIter start, end;
  bool selection = _document->get_selection_bounds(start, end);
  // Character formats: of the selection, or of what is typed next.
  std::set<std::string> character = _document->activeFormats();
  if (selection) {
    character.clear();
    for (const auto& tag : start.get_tags()) {
      std::string name = EditorTags::nameOf(tag);
      if (EditorTags::isFormat(name) && !EditorTags::isParagraph(name) && _document->rangeHasTag(start, end, name))
        character.insert(name);
    }
  }
  // Paragraph formats: of the caret's line.
  Gtk::TextIter line = start;
  line.set_line_offset(0);
  std::set<std::string> paragraph;
  for (const auto& tag : line.get_tags()) {
    std::string name = EditorTags::nameOf(tag);
    if (EditorTags::isParagraph(name)) paragraph.insert(name);
  }
  auto has = [&](const std::string& name) { return character.count(name) || paragraph.count(name); };
  for (auto& [name, toggle] : _toggles) {
    bool active = has(name);
    if (name == "align:left") active = !has("align:center") && !has("align:right") && !has("align:justify");
    if (name == "list:unchecked") active = has("list:unchecked") || has("list:checked");
    toggle->set_active(active);
  }
  auto valueOf = [&](const std::string& category) {
    for (const auto& name : character)
      if (EditorTags::categoryOf(name) == category) return name.substr(category.size() + 1);
    return std::string();
  };
  _fontFamily.set_active_id(valueOf("family"));
  _fontSize.set_active_id(valueOf("size"));
  std::string heading;
  for (const auto& name : paragraph)
    if (EditorTags::categoryOf(name) == "header") heading = name;
  _heading.set_active_id(heading);
  _refreshing = false;
}

// --- Search -------------------------------------------------------------------------------------

void EditorWidget::buildSearchBar() {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
  nameControl(_searchEntry, "Search text");
  _searchEntry.set_width_chars(12);
  row->pack_start(_searchEntry, Gtk::PACK_SHRINK);
  auto* previous = makeIconButton("go-up-symbolic", "Previous match");
  previous->signal_clicked().connect([this] { searchNext(false); });
  auto* next = makeIconButton("go-down-symbolic", "Next match");
  next->signal_clicked().connect([this] { searchNext(true); });
  row->pack_start(*previous, Gtk::PACK_SHRINK);
  row->pack_start(*next, Gtk::PACK_SHRINK);
  row->pack_start(_searchStatus, Gtk::PACK_SHRINK);
  _searchBar.add(*row);
  _searchBar.connect_entry(_searchEntry);
  _searchBar.set_show_close_button(true);
  _searchEntry.signal_search_changed().connect([this] { runSearch(); });
  _searchEntry.signal_activate().connect([this] { searchNext(true); });
  _searchEntry.signal_next_match().connect([this] { searchNext(true); });
  _searchEntry.signal_previous_match().connect([this] { searchNext(false); });
  _searchEntry.signal_stop_search().connect([this] { showSearch(false); });
  _searchBar.property_search_mode_enabled().signal_changed().connect([this] {
    bool shown = _searchBar.get_search_mode();
    if (_searchButton && _searchButton->get_active() != shown) {
      _refreshing = true;
      _searchButton->set_active(shown);
      _refreshing = false;
    }
    if (!shown) {
      _document->remove_tag(_document->get_tag_table()->lookup("search-match"), _document->begin(), _document->end());
      _document->remove_tag(_document->get_tag_table()->lookup("search-current"), _document->begin(), _document->end());
      _searchStatus.set_text("");
      _view.grab_focus();
    }
  });
}

void EditorWidget::showSearch(bool shown) {
  _searchBar.set_search_mode(shown);
  if (shown) {
    _searchEntry.grab_focus();
    runSearch();
  }
}

void EditorWidget::runSearch() {
  auto match = _document->get_tag_table()->lookup("search-match");
  auto current = _document->get_tag_table()->lookup("search-current");
  _document->remove_tag(match, _document->begin(), _document->end());
  _document->remove_tag(current, _document->begin(), _document->end());
  std::string needle = _searchEntry.get_text();
  if (needle.empty()) {
    _searchStatus.set_text("");
    return;
  }
  int count = 0;
  Gtk::TextIter from = _document->begin(), matchStart, matchEnd;
  while (from.forward_search(needle, Gtk::TEXT_SEARCH_CASE_INSENSITIVE | Gtk::TEXT_SEARCH_TEXT_ONLY,
                             matchStart, matchEnd)) {
    _document->apply_tag(match, matchStart, matchEnd);
    ++count;
    from = matchEnd;
  }
  _searchStatus.set_text(count == 0 ? "No matches" : countedText(count, "match", "matches"));
  if (count > 0) searchNext(true);
}

void EditorWidget::searchNext(bool forward) {
  std::string needle = _searchEntry.get_text();
  if (needle.empty()) return;
  auto current = _document->get_tag_table()->lookup("search-current");
  _document->remove_tag(current, _document->begin(), _document->end());
  Gtk::TextIter start, end;
  _document->get_selection_bounds(start, end);
  Gtk::TextIter matchStart, matchEnd;
  auto flags = Gtk::TEXT_SEARCH_CASE_INSENSITIVE | Gtk::TEXT_SEARCH_TEXT_ONLY;
  bool found = forward ? end.forward_search(needle, flags, matchStart, matchEnd)
                       : start.backward_search(needle, flags, matchStart, matchEnd);
  // Past the last match, the search starts over from the other end.
  if (!found)
    found = forward ? _document->begin().forward_search(needle, flags, matchStart, matchEnd)
                    : _document->end().backward_search(needle, flags, matchStart, matchEnd);
  if (!found) return;
  _document->apply_tag(current, matchStart, matchEnd);
  _document->select_range(matchStart, matchEnd);
  _view.scroll_to(matchStart, 0.2);
}

}  // namespace plotloom
