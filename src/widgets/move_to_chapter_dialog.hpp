// MoveToChapterDialog: asks which other chapter a page goes to.
#pragma once

#include "core/task.hpp"
#include "models/project.hpp"

#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

namespace plotloom {

// Modal to `parent`, built afresh on each opening like the dialogs of widgets/dialogs.hpp: a
// flat "Cancel" before a raised "Move"; any other way of closing counts as "Cancel".
class MoveToChapterDialog {
 public:
  // "Move to Chapter" for the page titled `pageTitle`: the chapters of `chapters` other than the
  // one whose id is `fromChapterId`, in their order, the first of them chosen. The chapter
  // chosen, or nullptr when cancelled or when there is no other chapter.
  static Task<std::shared_ptr<Chapter>> ask(Gtk::Window* parent, std::string pageTitle,
                                            std::vector<std::shared_ptr<Chapter>> chapters, std::string fromChapterId);
};

}  // namespace plotloom
