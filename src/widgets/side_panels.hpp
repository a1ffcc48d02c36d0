// SidePanels: the side panels beside the content, or, when the window is too narrow for both,
// one of them at a time.
#pragma once

#include <gtkmm/container.h>
#include <sigc++/signal.h>

namespace plotloom {

// Wide: the panels at the start and the content beside them, or the content alone when the
// panels are hidden. Folded (narrower than the panels plus kLeastContentWidth): the panels alone
// when shown, the content alone otherwise. Asks for no more than the wider of the two, so the
// window can be as narrow as the content allows.
// Not libhandy's: HdyFlap folds only below the panels plus the content's minimum, lays folded
// panels over a content that stays mapped, and counts hidden panels in its minimum; HdyLeaflet
// folds below the sum of both natural widths, which grows when a tool panel opens beside the page.
class SidePanels : public Gtk::Container {
 public:
  static constexpr int kLeastContentWidth = 420;

  SidePanels();
  ~SidePanels() override;

  void setPanels(Gtk::Widget& panels);
  void setContent(Gtk::Widget& content);
  void setPanelsShown(bool shown);
  bool panelsShown() const { return _shown; }
  bool folded() const { return _folded; }
  // Told after a layout that folded or unfolded, once the layout is done.
  sigc::signal<void(bool)>& signalFoldedChanged() { return _foldedChanged; }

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
  Gtk::Widget* _panels = nullptr;
  Gtk::Widget* _content = nullptr;
  bool _shown = true;
  bool _folded = false;
  sigc::signal<void(bool)> _foldedChanged;
};

}  // namespace plotloom
