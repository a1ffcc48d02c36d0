// EditorWidget: a caret of its own when another editor shows the same document.
#include "widgets/editor_widget.hpp"

namespace plotloom {

namespace {

// The editors that show a document: how many, which of them moved its caret last, and whether
// the keyboard is still in that one.
struct CaretOwner {
  int editors = 0;
  uint64_t viewId = 0;  // 0: nobody's (the program moved it)
  bool focused = false;
};

constexpr const char* kCaretOwner = "plotloom-caret-owner";

CaretOwner& ownerOf(const Glib::RefPtr<PageDocument>& document) {
  GObject* object = G_OBJECT(document->gobj());
  auto* owner = static_cast<CaretOwner*>(g_object_get_data(object, kCaretOwner));
  if (!owner) {
    owner = new CaretOwner();
    g_object_set_data_full(object, kCaretOwner, owner, [](gpointer data) { delete static_cast<CaretOwner*>(data); });
  }
  return *owner;
}

}  // namespace

void EditorWidget::setUpOwnCaret() {
  // The window's focus widget, whether or not the window has the desktop's keyboard.
  _view.property_is_focus().signal_changed().connect([this] {
    auto& owner = ownerOf(_document);
    if (_view.is_focus()) {
      // The other editor moved the caret since: this one's comes back.
      if (owner.viewId != 0 && owner.viewId != _viewId && _ownInsert)
        _document->select_range(_ownInsert->get_iter(), _ownBound->get_iter());
      owner.viewId = _viewId;
      owner.focused = true;
      rememberCaret();
    } else if (owner.viewId == _viewId) {
      owner.focused = false;
    }
  });
}

void EditorWidget::followCaret(const Glib::RefPtr<Gtk::TextMark>& mark) {
  if (mark != _document->get_insert() && mark != _document->get_selection_bound()) return;
  if (_view.is_focus()) {
    rememberCaret();
    return;
  }
  // Moved while no editor has the keyboard (a match selected, a restore): it is nobody's, and
  // the editor that gets the keyboard next keeps it where it is.
  if (auto& owner = ownerOf(_document); !owner.focused) owner.viewId = 0;
}

void EditorWidget::rememberCaret() {
  const auto insert = _document->get_insert()->get_iter();
  const auto bound = _document->get_selection_bound()->get_iter();
  if (!_ownInsert) {
    _ownInsert = _document->create_mark(insert, false);
    _ownBound = _document->create_mark(bound, false);
    return;
  }
  _document->move_mark(_ownInsert, insert);
  _document->move_mark(_ownBound, bound);
}

void EditorWidget::joinDocument() {
  ++ownerOf(_document).editors;
}

bool EditorWidget::leaveDocument() {
  forgetCaret();
  auto& owner = ownerOf(_document);
  return --owner.editors > 0;
}

void EditorWidget::forgetCaret() {
  if (!_ownInsert) return;
  _document->delete_mark(_ownInsert);
  _document->delete_mark(_ownBound);
  _ownInsert.reset();
  _ownBound.reset();
  if (auto& owner = ownerOf(_document); owner.viewId == _viewId) owner.focused = false;
}

bool EditorWidget::caretIsAnothers() const {
  const auto& owner = ownerOf(_document);
  return owner.focused && owner.viewId != 0 && owner.viewId != _viewId;
}

}  // namespace plotloom
