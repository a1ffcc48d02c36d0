// WrapBox: lays its children out in rows, left to right, wrapping when the width runs out.
#pragma once

#include <gtkmm/container.h>

#include <vector>

namespace plotloom {

class WrapBox : public Gtk::Container {
 public:
  explicit WrapBox(int spacing);
  ~WrapBox() override;

  void append(Gtk::Widget& child);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* child) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override;

 private:
  // Lays out for `width`; returns the height used, and the children's places when asked.
  int layout(int width, std::vector<Gtk::Allocation>* places) const;

  int _spacing;
  std::vector<Gtk::Widget*> _children;
};

}  // namespace plotloom
