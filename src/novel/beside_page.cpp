// BesidePage: the second page a writer keeps open beside the one being written.
#include "novel/beside_page.hpp"

#include "novel/open_novel.hpp"

#include <cctype>
#include <cstdio>

namespace plotloom {

BesidePage::BesidePage(OpenNovel& novel, PreferencesStore preferences)
    : _novel(novel), _preferences(std::move(preferences)) {
  // A page deleted (or its chapter) takes its side with it; a page moved stays.
  auto check = [this] {
    if (auto shown = page(); shown && !_novel.findPage(shown->id).second) show(nullptr);
  };
  _connections.push_back(_novel.signalPagesChanged().connect([check](std::shared_ptr<Chapter>) { check(); }));
  _connections.push_back(_novel.signalChaptersChanged().connect(check));
}

BesidePage::~BesidePage() {
  for (auto& connection : _connections) connection.disconnect();
  _alive.reset();
}

std::shared_ptr<Page> BesidePage::page() const {
  const auto& document = _novel.session().besideDocument();
  return document ? document->page() : nullptr;
}

Glib::RefPtr<PageDocument> BesidePage::document() const {
  return _novel.session().besideDocument();
}

std::string BesidePage::preferenceKey(const std::string& novelId) {
  // A key file's key takes letters, digits and a few marks; anything else in an id is escaped.
  std::string key = "page-beside-";
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : novelId) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      key += static_cast<char>(c);
    } else {
      key += '%';
      key += kHex[c >> 4];
      key += kHex[c & 0xf];
    }
  }
  return key;
}

void BesidePage::open(std::shared_ptr<Page> page) {
  _chosen = true;
  const std::string id = page ? page->id : "";
  show(std::move(page));
  auto remembering = [](PreferencesStore preferences, std::string key, std::string id) -> Task<void> {
    try {
      auto writing = preferences.setString(std::move(key), std::move(id));
      co_await writing;
    } catch (const std::exception& e) {
      // Only the choice for the next start is lost.
      std::fprintf(stderr, "[Main] Could not remember the page beside: %s\n", e.what());
    }
  };
  remembering(_preferences, preferenceKey(_novel.project()->id), id).detach();
}

void BesidePage::show(std::shared_ptr<Page> page) {
  const auto before = this->page();
  _novel.session().openBeside(std::move(page));
  if (this->page() != before) _changed.emit();
}

Task<void> BesidePage::restore() {
  std::weak_ptr<bool> alive = _alive;
  std::optional<std::string> id;
  try {
    auto reading = _preferences.getString(preferenceKey(_novel.project()->id));
    id = co_await reading;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Main] Could not read the page beside: %s\n", e.what());
  }
  if (alive.expired() || _chosen || !id || id->empty()) co_return;
  // Gone since (deleted, or another copy of the novel): that side stays closed.
  if (auto page = _novel.findPage(*id).second) show(std::move(page));
}

}  // namespace plotloom
