// StatusMark: a small dot in the colour of a page's status label.
#pragma once

#include "models/page_details.hpp"

#include <gtkmm/drawingarea.h>

#include <optional>
#include <string>

namespace plotloom {

// Draws nothing while no label is set; its tooltip names the label.
class StatusMark : public Gtk::DrawingArea {
 public:
  static constexpr int kDiameter = 8;

  StatusMark();

  // The label shown, or none. A colour that cannot be read is drawn grey rather than not at all:
  // the page still has a status.
  void setLabel(const StatusLabel* label);
  const std::optional<StatusLabel>& label() const { return _label; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::optional<StatusLabel> _label;
};

// The label of `labels` whose id is `id`, or nullptr (an empty id, or a label no longer there).
const StatusLabel* findStatusLabel(const std::vector<StatusLabel>& labels, const std::string& id);

}  // namespace plotloom
