// SplitPages: the page being written and, when one is open, a second page beside it.
#pragma once

#include <gtkmm/container.h>
#include <gtkmm/separator.h>

namespace plotloom {

// Wide enough for two pages of at least kLeastSideWidth: side by side, halves of the width.
// Narrower: one above the other, halves of the height. A second side that is hidden leaves the
// first alone. Asks for no more width than the wider of the two, so the window can still be
// made as narrow as one page allows.
class SplitPages : public Gtk::Container {
 public:
  static constexpr int kLeastSideWidth = 360;

  SplitPages();
  ~SplitPages() override;

  void setFirst(Gtk::Widget& first);
  void setSecond(Gtk::Widget& second);
  bool sideBySide() const { return _sideBySide; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override;

 private:
  bool secondShown() const;

  Gtk::Widget* _first = nullptr;
  Gtk::Widget* _second = nullptr;
  // Between the sides, one of them at a time.
  Gtk::Separator* _across = nullptr;
  Gtk::Separator* _along = nullptr;
  bool _sideBySide = true;
};

}  // namespace plotloom
