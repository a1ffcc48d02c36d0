// BesidePage: the second page a writer keeps open beside the one being written.
#pragma once

#include "core/task.hpp"
#include "editing/page_document.hpp"
#include "models/project.hpp"
#include "services/preferences_store.hpp"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <memory>
#include <string>
#include <vector>

namespace plotloom {

class OpenNovel;

// Opens the page in the novel's session beside the selected one (its own document, or the very
// same one when it is the same page) and remembers the choice in the preferences under the
// novel's id, so that it comes back when the novel opens again; the manifest never hears of it.
// A page deleted meanwhile closes this side. Lives no longer than the novel.
class BesidePage {
 public:
  BesidePage(OpenNovel& novel, PreferencesStore preferences);
  ~BesidePage();
  BesidePage(const BesidePage&) = delete;
  BesidePage& operator=(const BesidePage&) = delete;

  // The page beside, or nothing while that side is closed.
  std::shared_ptr<Page> page() const;
  Glib::RefPtr<PageDocument> document() const;
  // Opens `page` beside (nullptr closes that side); the choice is remembered.
  void open(std::shared_ptr<Page> page);
  void close() { open(nullptr); }
  // The page remembered for this novel, opened once the preferences are read, unless the writer
  // chose meanwhile. Done when it is known.
  Task<void> restore();
  // That side opened, closed or shows another page.
  sigc::signal<void()>& signalChanged() { return _changed; }

  // The preferences' key of the novel's page beside.
  static std::string preferenceKey(const std::string& novelId);

 private:
  void show(std::shared_ptr<Page> page);

  OpenNovel& _novel;
  PreferencesStore _preferences;
  bool _chosen = false;  // by the writer, since the novel opened
  std::vector<sigc::connection> _connections;
  sigc::signal<void()> _changed;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace plotloom
