// EditorWidget: the formatting toolbar and the search bar.
#include "core/text.hpp"
#include "widgets/app_bar.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/shortcuts.hpp"

#include <gtkmm/separator.h>

#include <algorithm>
#include <cstdio>

namespace plotloom {

namespace {

// Builds the controls a writer formats with and runs the search through the page. Buttons, toggles
// and choosers act through the editor's named actions, which also tell them what to show, while
// the two colour buttons write to the document directly. The order of calls in buildToolbar is the
// layout: place() puts a control in the toolbar, or in the popover row that addMoreRow last made
// current through _placeIn. The search marks text with two tags, one put on the matches by
// runSearch and one on the match searchNext has selected; hiding the bar takes both off.
constexpr int kFontSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 48, 72};

// Each channel comes as 0 to 65535 and the shift keeps its upper byte, so 0xffff gives "ff" and
// 0x0a00 gives "0a". The colour's alpha is dropped.
std::string hexColour(const Gdk::RGBA& colour) {
  // Room for "#", six digits and the closing null, which is exactly what the format writes.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.get_red_u() >> 8, colour.get_green_u() >> 8,
                colour.get_blue_u() >> 8);
  return text;
}

// A button with only an icon has no text of its own, so the accessible name is what a screen
// reader has to say for it.
void nameControl(Gtk::Widget& widget, const std::string& name) {
  widget.set_tooltip_text(name);
  widget.get_accessible()->set_name(name);
}

// Binds a toolbar control to one of the editor's actions: its state, its being enabled and its
// shortcut in the tooltip are the action's.
void bindToAction(Gtk::Button& control, const std::string& name, const char* action, const char* target) {
  // GTK finds an action by the prefix its group was inserted under, so the bare name would match
  // nothing.
  const std::string prefixed = std::string(EditorWidget::kActionPrefix) + "." + action;
  // gtkmm 3 wraps no Actionable for buttons.
  gtk_actionable_set_action_name(GTK_ACTIONABLE(control.gobj()), prefixed.c_str());
  // With a target, several controls can share one action: GTK shows a toggle pressed in while the
  // action's state equals its target. The new variant is floating and the control takes it over,
  // so there is nothing to release here.
  if (target)
    gtk_actionable_set_action_target_value(GTK_ACTIONABLE(control.gobj()), g_variant_new_string(target));
  // Replaces the tooltip given by nameControl, so it has to run after it. The accessible name
  // stays the plain one, without the shortcut.
  control.set_tooltip_text(Shortcuts::withShortcut(name, prefixed));
}

}  // namespace

// No click handler is needed: GTK activates the bound action, and greys the button out while that
// action is disabled.
void EditorWidget::addButton(const char* iconName, const std::string& name, const char* action) {
  auto* button = makeIconButton(iconName, name);
  // A click leaves the keyboard with the page, so the writer types on where they were.
  button->set_focus_on_click(false);
  bindToAction(*button, name, action, nullptr);
  place(*button);
}

// Takes an icon name or, with isIcon false, the text to show, as for the subscript button. The
// toggle belongs to the container it is placed in; the pointer returned lets the caller adjust it,
// as buildToolbar does with the Search tooltip.
Gtk::ToggleButton* EditorWidget::addToggle(const char* iconOrText, const std::string& name, bool isIcon,
                                           const char* action, const char* target) {
  auto* toggle = Gtk::manage(new Gtk::ToggleButton());
  if (isIcon)
    toggle->set_image_from_icon_name(iconOrText, Gtk::ICON_SIZE_BUTTON);
  else
    toggle->set_label(iconOrText);
  toggle->set_relief(Gtk::RELIEF_NONE);
  toggle->set_focus_on_click(false);
  nameControl(*toggle, name);
  bindToAction(*toggle, name, action, target);
  place(*toggle);
  return toggle;
}

// Ties a chooser to an action with a string state, both ways: the state picks the entry with that
// id, and a choice activates the action with the id chosen. The entries must be in the chooser
// already, since the last line selects the current one. The lambdas hold a plain pointer, as a
// counted one kept by the action's own signal would never let the action go; the action therefore
// has to outlive them.
void EditorWidget::bindChooser(Gtk::ComboBox& chooser, const char* name) {
  auto* action = simpleAction(name).get();
  auto state = [action] {
    return Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(action->get_state_variant()).get();
  };
  // track_obj drops this connection when the chooser is destroyed, as the lambda refers to it.
  action->property_state().signal_changed().connect(
      sigc::track_obj([&chooser, state] { chooser.set_active_id(state()); }, chooser));
  // An entry the state already holds is the chooser following the caret, not the writer choosing.
  chooser.signal_changed().connect([this, &chooser, action, state] {
    const Glib::ustring chosen = chooser.get_active_id();
    // Say the caret enters a level 2 heading: the state becomes "2", the handler above selects
    // entry "2", and that raises "changed" here. Without this test the action would be activated
    // again by a mere move of the caret.
    if (chosen == state()) return;
    action->activate(Glib::Variant<Glib::ustring>::create(chosen));
    returnFocusToText();
  });
  chooser.set_active_id(state());
}

// For the choosers and colour buttons, whose popups and dialogs take the keyboard away from the
// page. Plain buttons don't need it, as a click does not focus them.
void EditorWidget::returnFocusToText() {
  if (!_view.has_focus()) _view.grab_focus();
}

void EditorWidget::addSeparator() {
  auto* separator = Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL));
  separator->set_margin_start(4);
  separator->set_margin_end(4);
  place(*separator);
}

// While _placeIn is set it wins over the toolbar, so a control's place depends on when it is added
// and not on what it is.
void EditorWidget::place(Gtk::Widget& control) {
  if (_placeIn)
    _placeIn->pack_start(control, Gtk::PACK_SHRINK);
  else
    _toolbar.append(control);
}

// Starts a new line of the popover and sends every later place() to it, until the next call or
// until buildToolbar clears _placeIn.
Gtk::Box& EditorWidget::addMoreRow() {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
  _moreRows.pack_start(*row, Gtk::PACK_SHRINK);
  _placeIn = row;
  return *row;
}

void EditorWidget::buildToolbar() {
  _toolbar.get_style_context()->add_class("editor-toolbar");
  _toolbar.get_accessible()->set_name("Formatting");

  // These are members, not made by addButton or addToggle, so they need the same setting here.
  for (Gtk::Widget* chooser : std::initializer_list<Gtk::Widget*>{&_fontFamily, &_fontSize, &_heading,
                                                                   &_textColour, &_backgroundColour, &_moreButton})
    chooser->set_focus_on_click(false);

  // One row of what a writer uses while writing; the rest behind "More formatting".
  addButton("edit-undo-symbolic", "Undo", "undo");
  addButton("edit-redo-symbolic", "Redo", "redo");
  addSeparator();

  nameControl(_heading, "Heading");
  _heading.append("", "Normal");
  // The id is the bare level: choosing "Heading 2" activates the action with "2".
  for (const char* level : {"1", "2", "3"}) _heading.append(level, std::string("Heading ") + level);
  bindChooser(_heading, "heading");
  place(_heading);

  addToggle("format-text-bold-symbolic", "Bold", true, "bold");
  addToggle("format-text-italic-symbolic", "Italic", true, "italic");
  addToggle("format-text-underline-symbolic", "Underline", true, "underline");
  addToggle("format-text-strikethrough-symbolic", "Strikethrough", true, "strikethrough");

  // Lists and quotes.
  addSeparator();
  addToggle("view-list-ordered-symbolic", "Numbered list", true, "numbered-list");
  addToggle("view-list-bullet-symbolic", "Bulleted list", true, "bulleted-list");
  addToggle("format-quote-symbolic", "Block quote", true, "block-quote");

  addSeparator();
  // Shows and hides the bar; its tooltip names the shortcut that opens it.
  addToggle("edit-find-symbolic", "Search", true, "search-bar")
      ->set_tooltip_text(Shortcuts::withShortcut("Search", std::string(kActionPrefix) + ".find"));
  // Focus mode is the window's: the button follows its state and is off where there is none.
  auto* focus = Gtk::manage(new Gtk::ToggleButton());
  focus->set_image_from_icon_name("view-fullscreen-symbolic", Gtk::ICON_SIZE_BUTTON);
  focus->set_relief(Gtk::RELIEF_NONE);
  focus->set_focus_on_click(false);
  nameControl(*focus, Shortcuts::withShortcut("Focus mode", "novel.focus-mode"));
  // nameControl has just used the text with the shortcut for both the tooltip and the accessible
  // name; this puts the plain name back for the latter, so it must come second.
  focus->get_accessible()->set_name("Focus mode");
  // bindToAction would put kActionPrefix in front, so the full name is set directly.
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
  // Has to come before the first addMoreRow, or the button would land inside the popover it opens.
  place(_moreButton);

  // The "more" menu: fonts, the rarer character formats and colours, the paragraph's shape, the clipboard.
  addMoreRow();
  nameControl(_fontFamily, "Font family");
  _fontFamily.append("", "Default font");
  std::vector<std::string> families;
  for (const auto& family : _view.get_pango_context()->list_families())
    families.push_back(family->get_name());
  // Pango promises no order. The comparison is by bytes, so names in lower case come after those
  // in capitals.
  std::sort(families.begin(), families.end());
  for (const auto& family : families) _fontFamily.append(family, family);
  bindChooser(_fontFamily, "font-family");
  place(_fontFamily);

  nameControl(_fontSize, "Font size");
  _fontSize.append("", "Size");
  // The id is the size in decimal, so a state of "12" selects the entry 12.
  for (int size : kFontSizes) _fontSize.append(std::to_string(size), std::to_string(size));
  bindChooser(_fontSize, "font-size");
  place(_fontSize);

  addMoreRow();
  addToggle("utilities-terminal-symbolic", "Inline code", true, "inline-code");
  addToggle("x\u2082", "Subscript", false, "subscript");
  addToggle("x\u00b2", "Superscript", false, "superscript");
  nameControl(_textColour, "Text colour");
  _textColour.set_rgba(Gdk::RGBA("#000000"));
  // "color-set" is raised when the user picks a colour and not by set_rgba, so the starting colour
  // above never reaches the document. Picking pure red sends "color:#ff0000".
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
  addButton("edit-clear-all-symbolic", "Clear formatting", "clear-formatting");
  addButton("insert-text-symbolic", "Add Comment", "add-comment");

  addMoreRow();
  // The four share the action "align" and differ by target, so a state of "center" presses in the
  // second and releases the others.
  addToggle("format-justify-left-symbolic", "Align left", true, "align", "left");
  addToggle("format-justify-center-symbolic", "Align centre", true, "align", "center");
  addToggle("format-justify-right-symbolic", "Align right", true, "align", "right");
  addToggle("format-justify-fill-symbolic", "Justify", true, "align", "justify");
  addSeparator();
  addToggle("checkbox-checked-symbolic", "Check list", true, "check-list");
  addButton("format-indent-more-symbolic", "Increase indent", "increase-indent");
  addButton("format-indent-less-symbolic", "Decrease indent", "decrease-indent");

  addMoreRow();
  addButton("edit-cut-symbolic", "Cut", "cut");
  addButton("edit-copy-symbolic", "Copy", "copy");
  addButton("edit-paste-symbolic", "Paste", "paste");
  // From here on place() means the toolbar again.
  _placeIn = nullptr;
  // The popover is not inside the editor: showing the editor does not show what it holds.
  _moreRows.show_all();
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
  // The entry sits inside a box and is not the bar's direct child, so the bar has to be told which
  // entry it serves.
  _searchBar.connect_entry(_searchEntry);
  _searchBar.set_show_close_button(true);
  // GTK raises this a moment after the typing pauses, so a quick typist does not start a full
  // search for each letter.
  _searchEntry.signal_search_changed().connect([this] { runSearch(); });
  _searchEntry.signal_activate().connect([this] { searchNext(true); });
  _searchEntry.signal_next_match().connect([this] { searchNext(true); });
  _searchEntry.signal_previous_match().connect([this] { searchNext(false); });
  _searchEntry.signal_stop_search().connect([this] { showSearch(false); });
  // However the bar is opened or closed, it ends in this property, so the clearing up is done here
  // and not in showSearch.
  _searchBar.property_search_mode_enabled().signal_changed().connect([this] {
    bool shown = _searchBar.get_search_mode();
    // Sets the state without activating the action, so the Search toggle follows the bar and
    // nothing loops back.
    simpleAction("search-bar")->set_state(Glib::Variant<bool>::create(shown));
    if (!shown) {
      _document->remove_tag(_document->get_tag_table()->lookup("search-match"), _document->begin(), _document->end());
      _document->remove_tag(_document->get_tag_table()->lookup("search-current"), _document->begin(), _document->end());
      _searchStatus.set_text("");
      _view.grab_focus();
    }
  });
}

// The bar is revealed before its entry takes the keyboard. Hiding needs no more than the mode
// change, whose handler does the rest.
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
  // Marks of the previous search text would otherwise stay beside the new ones.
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
    // Going on from the end of a match keeps matches from overlapping: "ana" is found once in
    // "banana". The search text is not empty here, so each round moves forward and the loop ends.
    // Tagging changes no text, which keeps the iterators valid.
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
  // With nothing selected both ends are the caret. A found match is left selected, so the
  // selection is also the place to go on from: with a match at 10 to 14, forward starts at 14 and
  // backward looks before 10, and neither finds the same one again.
  _document->get_selection_bounds(start, end);
  Gtk::TextIter matchStart, matchEnd;
  auto flags = Gtk::TEXT_SEARCH_CASE_INSENSITIVE | Gtk::TEXT_SEARCH_TEXT_ONLY;
  bool found = forward ? end.forward_search(needle, flags, matchStart, matchEnd)
                       : start.backward_search(needle, flags, matchStart, matchEnd);
  // Past the last match, the search starts over from the other end.
  if (!found)
    found = forward ? _document->begin().forward_search(needle, flags, matchStart, matchEnd)
                    : _document->end().backward_search(needle, flags, matchStart, matchEnd);
  // Both tries failed, so the selection stays where it was.
  if (!found) return;
  _document->apply_tag(current, matchStart, matchEnd);
  _document->select_range(matchStart, matchEnd);
  // Keeps the match a fifth of the view away from its edges, so some of the text around it shows.
  _view.scroll_to(matchStart, 0.2);
}

}  // namespace plotloom
