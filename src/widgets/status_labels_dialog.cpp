// StatusLabelsDialog: edits a novel's status labels: their names, colours and order.
#include "widgets/status_labels_dialog.hpp"

#include "core/text.hpp"
#include "core/uuid.hpp"
#include "widgets/app_bar.hpp"
#include "widgets/dialogs.hpp"

#include <gdkmm/rgba.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace plotloom {

namespace {

// Colours for labels added, in turn; apart from the four a novel starts with.
constexpr const char* kNewColours[] = {"#c2185b", "#7b1fa2", "#00897b", "#f4511e", "#6d4c41", "#5c6bc0"};

// White space alone counts as no name, matching the trimming ask does before it returns the
// labels.
bool blank(const std::string& text) {
  return trimWhiteSpace(text).empty();
}

// The labels being edited and the rows that show them; it goes when the dialog does.
class LabelsEditor : public std::enable_shared_from_this<LabelsEditor> {
 public:
  // What is edited lives in _labels and the rows only show it: typing and colour choices write
  // straight into _labels, while adding, moving and removing change _labels and then rebuild the
  // rows through show. The editor must be owned by a shared_ptr, as later and askRemove hold it
  // weakly, and the dialog must outlive it.
  LabelsEditor(Gtk::Dialog& dialog, std::vector<StatusLabel> labels, StatusLabelsDialog::PagesByLabel pagesUsing)
      : _dialog(dialog), _labels(std::move(labels)), _pagesUsing(std::move(pagesUsing)) {
    _list.set_selection_mode(Gtk::SELECTION_NONE);
    _list.get_accessible()->set_name("Status Labels");
    _list.get_style_context()->add_class("status-labels");
  }

  Gtk::ListBox& list() { return _list; }
  const std::vector<StatusLabel>& labels() const { return _labels; }

  // `focus` names what gets the keyboard in the row of `row` afterwards ("name", "up", "down").
  void show(int row = -1, const std::string& focus = "") {
    // The rows are managed, so removing them destroys them, and _rows has to be emptied as well
    // because it points into them. makeRow refills it in the order of _labels.
    for (auto* child : _list.get_children()) _list.remove(*child);
    _rows.clear();
    for (size_t i = 0; i < _labels.size(); ++i) _list.append(*makeRow(i));
    _list.show_all();
    updateSave();
    // A row of -1 or past the end moves no focus. A button that cannot be used falls back to the
    // name: the second row moved up becomes the first, whose "Move Up" is insensitive.
    if (row >= 0 && static_cast<size_t>(row) < _rows.size()) {
      Gtk::Widget* target = _rows[row].name;
      if (focus == "up" && _rows[row].up->is_sensitive()) target = _rows[row].up;
      if (focus == "down" && _rows[row].down->is_sensitive()) target = _rows[row].down;
      target->grab_focus();
      if (focus == "name") _rows[row].name->select_region(0, -1);
    }
  }

  void add() {
    // Counts additions, not labels, so removing one does not bring its colour round again early;
    // the seventh addition starts over with the first colour.
    const size_t added = _addedCount++ % std::size(kNewColours);
    _labels.push_back(StatusLabel{generateUuidV4(), "New Label", kNewColours[added]});
    show(static_cast<int>(_labels.size()) - 1, "name");
  }

 private:
  struct RowWidgets {
    Gtk::Entry* name = nullptr;
    Gtk::Button* up = nullptr;
    Gtk::Button* down = nullptr;
  };

  // The handlers keep index, which stays right only because add, move and askRemove rebuild the
  // rows after changing the order or number of labels.
  Gtk::ListBoxRow* makeRow(size_t index) {
    const StatusLabel& label = _labels[index];
    auto* row = Gtk::manage(new Gtk::ListBoxRow());
    row->set_activatable(false);
    row->get_accessible()->set_name(label.name);
    auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    content->set_margin_top(2);
    content->set_margin_bottom(2);

    auto* colour = Gtk::manage(new Gtk::ColorButton());
    Gdk::RGBA rgba;
    // An unreadable colour is shown grey, but the label keeps its own value until the writer picks
    // another.
    if (!rgba.set(label.colour)) rgba.set("#9e9e9e");
    colour->set_rgba(rgba);
    colour->set_use_alpha(false);
    colour->set_title("Colour of \u201c" + label.name + "\u201d");
    colour->get_accessible()->set_name("Colour");
    colour->set_valign(Gtk::ALIGN_CENTER);
    colour->signal_color_set().connect([this, index, colour] {
      const auto chosen = colour->get_rgba();
      _labels[index].colour = StatusLabelsDialog::hexColour(chosen.get_red(), chosen.get_green(), chosen.get_blue());
    });

    auto* name = Gtk::manage(new Gtk::Entry());
    name->set_text(label.name);
    name->set_activates_default(false);
    name->set_width_chars(24);
    name->get_accessible()->set_name("Label Name");
    // Connected after the text is set, so that filling the row does not count as an edit. The rows
    // are not rebuilt while typing, which would take the entry and its caret away.
    name->signal_changed().connect([this, index, name, row, colour] {
      _labels[index].name = name->get_text();
      row->get_accessible()->set_name(_labels[index].name);
      colour->set_title("Colour of \u201c" + _labels[index].name + "\u201d");
      updateSave();
    });

    auto* up = makeIconButton("go-up-symbolic", "Move Up");
    // On the first row index - 1 would wrap round to a huge number; move turns such an index away
    // too.
    up->set_sensitive(index > 0);
    up->signal_clicked().connect([this, index] { later([index](LabelsEditor& self) { self.move(index, index - 1, "up"); }); });
    auto* down = makeIconButton("go-down-symbolic", "Move Down");
    down->set_sensitive(index + 1 < _labels.size());
    down->signal_clicked().connect(
        [this, index] { later([index](LabelsEditor& self) { self.move(index, index + 1, "down"); }); });
    auto* remove = makeIconButton("user-trash-symbolic", "Remove");
    remove->set_sensitive(_labels.size() > 1);
    // The id is copied: label refers into _labels, which may have changed by the time the button
    // is clicked.
    remove->signal_clicked().connect([this, id = label.id] {
      later([id](LabelsEditor& self) { askRemove(self.shared_from_this(), id).detach(); });
    });

    content->pack_start(*colour, Gtk::PACK_SHRINK);
    content->pack_start(*name, Gtk::PACK_EXPAND_WIDGET);
    content->pack_start(*up, Gtk::PACK_SHRINK);
    content->pack_start(*down, Gtk::PACK_SHRINK);
    content->pack_start(*remove, Gtk::PACK_SHRINK);
    row->add(*content);
    _rows.push_back(RowWidgets{name, up, down});
    return row;
  }

  // From the main loop: the rows are rebuilt, the clicked button's among them, and a widget is
  // not taken away inside its own signal.
  void later(std::function<void(LabelsEditor&)> action) {
    // Held weakly, so an action still waiting when the editor goes is dropped.
    Glib::signal_idle().connect_once([weak = weak_from_this(), action = std::move(action)] {
      if (auto self = weak.lock()) action(*self);
    });
  }

  void move(size_t from, size_t to, const std::string& focus) {
    if (from >= _labels.size() || to >= _labels.size()) return;
    std::swap(_labels[from], _labels[to]);
    show(static_cast<int>(to), focus);
  }

  // By id: the rows may have been rebuilt while the question was open.
  static Task<void> askRemove(std::shared_ptr<LabelsEditor> self, std::string id) {
    std::weak_ptr<LabelsEditor> weak = self;
    auto found = std::find_if(self->_labels.begin(), self->_labels.end(),
                              [&](const StatusLabel& label) { return label.id == id; });
    if (found == self->_labels.end() || self->_labels.size() < 2) co_return;
    const auto used = self->_pagesUsing.find(id);
    // The counts are those given when the dialog opened; a label added since is not among them and
    // goes without a question.
    const size_t pages = used == self->_pagesUsing.end() ? 0 : used->second;
    if (pages > 0) {
      const ConfirmDialogOptions options(
          "Remove Label",
          "\u201c" + found->name + "\u201d is the status of " + std::to_string(pages) +
              (pages == 1 ? " page" : " pages") + ". Remove it? " + (pages == 1 ? "That page" : "Those pages") +
              " will have no status.",
          "Remove");
      Gtk::Window* over = &self->_dialog;
      self.reset();  // the dialog may go while the question is open
      auto asking = Dialogs::confirm(over, options);
      const bool confirmed = co_await asking;
      self = weak.lock();
      if (!confirmed || !self) co_return;
    }
    // Looked up again, as found may no longer be valid after the wait, and the label may be gone
    // or be the last one left.
    auto& labels = self->_labels;
    auto at = std::find_if(labels.begin(), labels.end(), [&](const StatusLabel& label) { return label.id == id; });
    if (at == labels.end() || labels.size() < 2) co_return;
    const auto index = static_cast<int>(at - labels.begin());
    labels.erase(at);
    // The keyboard goes to the row that took the removed one's place, or to the new last row:
    // removing index 3 of 4 gives row 2.
    self->show(std::min(index, static_cast<int>(labels.size()) - 1), "name");
  }

  void updateSave() {
    const bool named =
        std::none_of(_labels.begin(), _labels.end(), [](const StatusLabel& label) { return blank(label.name); });
    _dialog.set_response_sensitive(Gtk::RESPONSE_OK, named && !_labels.empty());
  }

  Gtk::Dialog& _dialog;
  std::vector<StatusLabel> _labels;
  StatusLabelsDialog::PagesByLabel _pagesUsing;
  Gtk::ListBox _list;
  std::vector<RowWidgets> _rows;
  size_t _addedCount = 0;
};

}  // namespace

std::string StatusLabelsDialog::hexColour(double red, double green, double blue) {
  // Parts outside 0 to 1 are clamped first, so each fits two hex digits and the text fits its 8
  // bytes with the ending null. 0.5 becomes 127.5, is rounded to 128 and written as 80.
  auto byte = [](double part) { return static_cast<int>(std::lround(std::clamp(part, 0.0, 1.0) * 255)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(red), byte(green), byte(blue));
  return text;
}

Task<std::optional<std::vector<StatusLabel>>> StatusLabelsDialog::ask(Gtk::Window* parent,
                                                                       std::vector<StatusLabel> labels,
                                                                       PagesByLabel pagesUsing) {
  auto dialog = Dialogs::makeDialog(parent, "Status Labels", "Save", false);
  // Declared after the dialog, so it is destroyed before the dialog it refers to.
  auto editor = std::make_shared<LabelsEditor>(*dialog, std::move(labels), std::move(pagesUsing));
  auto* content = dialog->get_content_area();
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The list asks for the height of its rows up to 360 pixels, and scrolls from there.
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(360);
  scroller->add(editor->list());
  content->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  auto* add = Gtk::manage(new Gtk::Button());
  auto* addContent = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  auto* addIcon = Gtk::manage(new Gtk::Image());
  addIcon->set_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
  addContent->pack_start(*addIcon, Gtk::PACK_SHRINK);
  addContent->pack_start(*Gtk::manage(new Gtk::Label("Add Label")), Gtk::PACK_SHRINK);
  add->add(*addContent);
  add->set_relief(Gtk::RELIEF_NONE);
  add->set_halign(Gtk::ALIGN_START);
  add->get_accessible()->set_name("Add Label");
  // Rebuilding at once is possible here, unlike from the rows' own buttons: this one is not among
  // the widgets show takes away.
  add->signal_clicked().connect([weak = std::weak_ptr<LabelsEditor>(editor)] {
    if (auto editor = weak.lock()) editor->add();
  });
  content->pack_start(*add, Gtk::PACK_SHRINK);
  dialog->show_all();
  // With no labels there is no row to focus, and the rebuild leaves "Save" insensitive.
  editor->show(0, "name");

  Dialogs::ResponseAwaiter waiting(*dialog);
  const int response = co_await waiting;
  if (response != Gtk::RESPONSE_OK) co_return std::nullopt;
  std::vector<StatusLabel> chosen = editor->labels();
  // Trimmed on a copy, after the dialog has been answered. A blank name or an empty list counts as
  // cancelled, even if the response did not come through the button that updateSave guards.
  for (auto& label : chosen) label.name = std::string(trimWhiteSpace(label.name));
  if (chosen.empty() || std::any_of(chosen.begin(), chosen.end(), [](const auto& label) { return label.name.empty(); }))
    co_return std::nullopt;
  co_return chosen;
}

}  // namespace plotloom
