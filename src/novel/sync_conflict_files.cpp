// SyncConflictFiles: sync tools' conflict copies of a novel's manifest, found and set aside.
#include "novel/sync_conflict_files.hpp"

#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "novel/novel_sync.hpp"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <utility>

namespace plotloom {

namespace {

// Syncthing puts its tag before the extension, and takes the whole of ".plotloom" for one;
// Nextcloud and Dropbox put theirs after the name or before the extension, with the computer's
// name when they know it, and the time when two copies were made on one day.
std::string namesPattern() {
  const std::string syncthing = R"(\.sync-conflict-[0-9]{8}-[0-9]{6}-[A-Z0-9]{7})";
  // A computer's name ends in "'s" or "\u2019s" (a typographic apostrophe: its bytes, as the names'
  // are matched).
  const std::string cloud = std::string(R"( \((?:[^()/]+(?:'|)") + "\u2019" +
                            R"()s )?conflicted copy [0-9]{4}-[0-9]{2}-[0-9]{2}(?: [0-9]{6})?\))";
  const std::string tag = "(?:" + syncthing + "|" + cloud + ")";
  return R"(^(?:\.plotloom)" + tag + "|" + tag + R"(\.plotloom)$)";
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string firstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

}  // namespace

SyncConflictFiles::SyncConflictFiles(Hooks hooks) : _hooks(std::move(hooks)) {}

SyncConflictFiles::~SyncConflictFiles() {
  _settle.reset();
  _alive.reset();
}

bool SyncConflictFiles::isConflictName(std::string_view name) {
  static const std::regex names(namesPattern(), std::regex::ECMAScript | std::regex::optimize);
  return std::regex_match(name.begin(), name.end(), names);
}

void SyncConflictFiles::watchFolder(std::string folder) {
  if (folder != _folder) {
    // Another folder's files are other files.
    const auto shown = std::exchange(_shown, std::nullopt);
    const std::string left = std::exchange(_folder, std::move(folder));
    _waiting.clear();
    _offered.clear();
    if (shown && _hooks.gone) _hooks.gone(left + "/" + *shown);
  }
  look().detach();
}

void SyncConflictFiles::changeSeen() {
  if (_settle) return;
  std::weak_ptr<bool> alive = _alive;
  _settle = std::make_unique<Timer>(kSettleDelay, [this, alive] {
    if (alive.expired()) return;
    // Dropped only after the callback: the timer owns this lambda while it runs.
    auto done = std::move(_settle);
    look().detach();
  });
}

void SyncConflictFiles::answered() {
  _shown.reset();
  offerNext();
}

Task<void> SyncConflictFiles::look() {
  if (_looking) {
    _again = true;
    co_return;
  }
  std::weak_ptr<bool> alive = _alive;
  _looking = true;
  do {
    _again = false;
    const std::string folder = _folder;
    std::vector<Files::Entry> entries;
    try {
      auto listing = Files::listDirectory(folder);
      entries = co_await listing;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Sync] Cannot look for conflict files in \"%s\": %s\n", folder.c_str(), e.what());
    }
    if (alive.expired()) co_return;
    if (folder != _folder) {
      _again = true;
      continue;
    }
    std::set<std::string> present;
    for (const auto& entry : entries)
      if (entry.type == G_FILE_TYPE_REGULAR && isConflictName(entry.name)) present.insert(entry.name);
    std::erase_if(_waiting, [&](const std::string& name) { return !present.contains(name); });
    for (const auto& name : present)
      if (!_offered.contains(name) && std::find(_waiting.begin(), _waiting.end(), name) == _waiting.end())
        _waiting.push_back(name);
    if (_shown && !present.contains(*_shown)) {
      const std::string gone = folder + "/" + *std::exchange(_shown, std::nullopt);
      if (_hooks.gone) _hooks.gone(gone);
    }
    offerNext();
  } while (_again);
  _looking = false;
}

void SyncConflictFiles::offerNext() {
  if (_shown || _waiting.empty()) return;
  _shown = _waiting.front();
  _waiting.pop_front();
  _offered.insert(*_shown);
  if (_hooks.found) _hooks.found(_folder + "/" + *_shown);
}

Task<std::shared_ptr<NovelProject>> SyncConflictFiles::read(std::string path) {
  auto project = std::make_shared<std::shared_ptr<NovelProject>>();
  // Parsed where it is read: a long novel never holds up the window.
  std::function<void(std::shared_ptr<const std::string>)> parse = [project, path](auto text) {
    // Read without keeping its text: the records it gives are merged into this novel's, not kept.
    *project = withFormatContext("Cannot read \"" + path + "\"",
                                 [&] { return NovelProject::fromJsonString(std::string_view(*text)); });
  };
  auto reading = Files::readOnWorkerThread(path, std::move(parse));
  if (!co_await reading) throw GlibError(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "\"" + path + "\" is no longer there");
  co_return *project;
}

Task<bool> SyncConflictFiles::holdsVersion(std::string folder, size_t contentHash) {
  auto listing = Files::listDirectory(folder);
  const auto entries = co_await listing;
  for (const auto& entry : entries) {
    if (entry.type != G_FILE_TYPE_REGULAR || !isConflictName(entry.name)) continue;
    auto same = std::make_shared<bool>(false);
    std::function<void(std::shared_ptr<const std::string>)> compare = [same, contentHash](auto text) {
      *same = std::hash<std::string_view>{}(*text) == contentHash;
    };
    try {
      auto reading = Files::readOnWorkerThread(folder + "/" + entry.name, std::move(compare));
      co_await reading;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Sync] %s\n", e.what());
    }
    if (*same) co_return true;
  }
  co_return false;
}

Task<std::string> SyncConflictFiles::moveInto(std::string path, std::string folder) {
  auto making = Files::makeDirectoryWithParents(folder);
  co_await making;
  const std::string name = baseName(path);
  auto targetAt = [&](int counter) {
    return folder + "/" + name + (counter > 1 ? " (" + std::to_string(counter) + ")" : "");
  };
  int counter = 1;
  try {
    for (;; ++counter) {
      auto renaming = Files::renameNoReplace(path, targetAt(counter));
      if (co_await renaming) co_return targetAt(counter);
    }
  } catch (const GlibError& e) {
    if (e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) throw;
    // Most likely another file system (the backups folder is the writer's to choose): copied below.
  }
  auto reading = Files::readIfExists(path);
  auto bytes = co_await reading;
  if (!bytes) throw GlibError(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "\"" + path + "\" is no longer there");
  for (;; ++counter) {
    // The name is claimed first, so that nothing there is ever written over.
    auto claiming = Files::createEmptyFile(targetAt(counter));
    if (co_await claiming) break;
  }
  auto writing = Files::writeAtomically(targetAt(counter), std::move(*bytes));
  co_await writing;
  auto removing = Files::remove(path);
  co_await removing;
  co_return targetAt(counter);
}

std::string SyncConflictFiles::offerMessage(std::string_view name) {
  return "Another computer's version of this novel was found (\u201c" + std::string(name) + "\u201d).";
}

std::string SyncConflictFiles::mergedMessage(const std::vector<std::string>& came,
                                             const std::vector<std::string>& kept) {
  const std::string keptInBackups = "The file is kept in the backups folder.";
  if (came.empty() && kept.empty()) return "Another computer's version held nothing new. " + keptInBackups;
  std::string text = "Merged another computer's version of the novel. ";
  if (!came.empty()) text += quotedPageTitles(came) + " came from it. ";
  if (!kept.empty())
    text += quotedPageTitles(kept) + (kept.size() == 1 ? " keeps" : " keep") + " this computer's text; the other is " +
            (kept.size() == 1 ? "its" : "their") + " snapshot \u201c" + std::string(NovelSync::kSnapshotName) +
            "\u201d. ";
  return text + keptInBackups;
}

std::string SyncConflictFiles::unreadableMessage(std::string_view name, std::string_view cause) {
  return "Another computer's version of this novel (\u201c" + std::string(name) +
         "\u201d) cannot be read, so it was left where it is: " + firstLine(cause);
}

}  // namespace plotloom
