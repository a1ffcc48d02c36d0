// NovelSync: keeps an open novel one with its manifest when someone else changes it.
#include "novel/novel_sync.hpp"

#include "core/async_event.hpp"
#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/gio.hpp"
#include "core/text.hpp"
#include "services/snapshot_store.hpp"

#include <cstdio>
#include <tuple>
#include <utility>

namespace plotloom {

using namespace std::chrono_literals;

namespace {

std::string manifestPathOf(const NovelProject& project) {
  return project.path + "/" + std::string(ProjectService::kManifestName);
}

bool samePage(const Page& a, const Page& b) {
  return a.id == b.id && a.title == b.title && a.order == b.order && a.content.value() == b.content.value() &&
         a.formatting.value() == b.formatting.value() && a.details == b.details;
}

bool sameChapter(const Chapter& a, const Chapter& b) {
  if (a.id != b.id || a.title != b.title || a.fileName != b.fileName || a.order != b.order ||
      a.pages.size() != b.pages.size())
    return false;
  for (size_t i = 0; i < a.pages.size(); ++i)
    if (!samePage(*a.pages[i], *b.pages[i])) return false;
  return true;
}

// Whether the two hold the same writing: what a writer wrote, named, planned and ordered, the
// counts and times that follow from it (and the folder each computer keeps it in) aside.
bool sameWriting(const NovelProject& a, const NovelProject& b) {
  if (a.title != b.title || a.statusLabels != b.statusLabels || a.chapters.size() != b.chapters.size()) return false;
  for (size_t i = 0; i < a.chapters.size(); ++i)
    if (!sameChapter(*a.chapters[i], *b.chapters[i])) return false;
  return true;
}

std::vector<std::string> chapterIdsOf(const NovelProject& project) {
  std::vector<std::string> ids;
  for (const auto& chapter : project.chapters) ids.push_back(chapter->id);
  return ids;
}

// Lets the next merge go when this one ends, however it ends.
struct MergeTurn {
  std::shared_ptr<AsyncEvent> mine = std::make_shared<AsyncEvent>();
  ~MergeTurn() { mine->succeed(); }
};

}  // namespace

NovelSync::NovelSync(ProjectService store, std::shared_ptr<NovelProject> project, Hooks hooks)
    : _store(std::move(store)),
      _project(std::move(project)),
      _hooks(std::move(hooks)),
      _conflictFiles({_hooks.conflictFileFound, _hooks.conflictFileGone}) {
  std::weak_ptr<bool> alive = _alive;
  _store.setMerge(*_project, [this, alive](std::shared_ptr<FileVersion> refused) -> Task<bool> {
    if (alive.expired()) return [] () -> Task<bool> { co_return false; }();
    return mergeOnSave(std::move(refused));
  });
  watch();
}

NovelSync::~NovelSync() {
  _store.setMerge(*_project, nullptr);
  if (_monitor) {
    g_signal_handler_disconnect(_monitor, _handler);
    g_file_monitor_cancel(_monitor);
    g_object_unref(_monitor);
  }
  _settle.reset();
  _alive.reset();
}

void NovelSync::rememberCommon(const FileVersion& version) {
  _common = Common{version.contents(), version.contentHash()};
}

void NovelSync::watch() {
  if (_project->manifestVersion) rememberCommon(*_project->manifestVersion);
  if (_monitor) {
    g_signal_handler_disconnect(_monitor, _handler);
    g_file_monitor_cancel(_monitor);
    g_object_unref(std::exchange(_monitor, nullptr));
  }
  _conflictFiles.watchFolder(_project->path);
  GFile* folder = g_file_new_for_path(_project->path.c_str());
  GError* error = nullptr;
  // Moves too: a sync tool writes a temporary file and renames it over the manifest.
  _monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(folder);
  if (!_monitor) {
    // Changes from elsewhere are then taken in when a save finds them.
    std::fprintf(stderr, "[Sync] Cannot watch \"%s\": %s\n", _project->path.c_str(), error->message);
    g_error_free(error);
    return;
  }
  // Writes in place are told as they happen, not at the monitor's usual pace.
  g_file_monitor_set_rate_limit(_monitor, 100);
  _handler = g_signal_connect(_monitor, "changed", G_CALLBACK(onChanged), this);
}

void NovelSync::onChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self) {
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT ||
      event == G_FILE_MONITOR_EVENT_UNMOUNTED)
    return;
  auto* sync = static_cast<NovelSync*>(self);
  bool manifest = false;
  for (GFile* each : {file, other}) {
    if (!each) continue;
    char* name = g_file_get_basename(each);
    if (name && ProjectService::kManifestName == name)
      manifest = true;
    else if (name && SyncConflictFiles::isConflictName(name))
      sync->_conflictFiles.changeSeen();
    else if (name && sync->_hooks.otherChanged)
      sync->_hooks.otherChanged(name);
    g_free(name);
  }
  // Anything else in the folder (the lock rewritten every minute, chapter files, snapshots) is
  // no change of the manifest.
  if (manifest) sync->changeSeen();
}

void NovelSync::changeSeen() {
  if (_settle) return;
  std::weak_ptr<bool> alive = _alive;
  _settle = std::make_unique<Timer>(kSettleDelay, [this, alive] {
    if (alive.expired()) return;
    // Dropped only after the callback: the timer owns this lambda while it runs.
    auto done = std::move(_settle);
    check().detach();
  });
}

Task<void> NovelSync::check() {
  if (_checking) {
    _again = true;
    co_return;
  }
  std::weak_ptr<bool> alive = _alive;
  auto project = _project;
  _checking = true;
  do {
    _again = false;
    const std::string manifest = manifestPathOf(*project);
    if (Files::isWriting(manifest)) {
      // Our own write: once it is done, the version it left is known, and the file is looked at
      // again.
      co_await delay(50ms);
      if (alive.expired()) co_return;
      _again = true;
      continue;
    }
    auto known = project->manifestVersion;
    std::optional<FileVersion::Stamp> now;
    try {
      auto looking = Files::stampOf(manifest);
      now = co_await looking;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Sync] %s\n", e.what());
    }
    if (alive.expired()) co_return;
    if (!now || now == known->stamp()) continue;  // gone (a sync tool's next step brings it), or ours
    MergeTurn turn;
    if (auto previous = std::exchange(_merging, turn.mine)) co_await previous->wait();
    if (alive.expired()) co_return;
    std::string unreadable;
    auto taking = takeIn(known, false, &unreadable);
    co_await taking;
    if (alive.expired()) co_return;
    // Told when a save meets it (a conflict copy); a sync tool may bring a readable one first.
    if (!unreadable.empty()) std::fprintf(stderr, "[Sync] %s\n", unreadable.c_str());
  } while (_again);
  _checking = false;
}

Task<bool> NovelSync::mergeOnSave(std::shared_ptr<FileVersion> refused) {
  std::weak_ptr<bool> alive = _alive;
  MergeTurn turn;
  if (auto previous = std::exchange(_merging, turn.mine)) co_await previous->wait();
  if (alive.expired()) co_return false;
  if (_project->manifestVersion != refused) co_return true;  // taken in meanwhile
  std::string unreadable;
  auto taking = takeIn(refused, true, &unreadable);
  const bool taken = co_await taking;
  if (!unreadable.empty()) std::fprintf(stderr, "[Sync] %s\n", unreadable.c_str());
  co_return taken;
}

Task<bool> NovelSync::takeIn(std::shared_ptr<FileVersion> known, bool fromSave, std::string* unreadable) {
  std::weak_ptr<bool> alive = _alive;
  auto project = _project;
  const std::string manifest = manifestPathOf(*project);
  const auto knownHash = known->contentHash();
  auto baseBytes = known->contents();
  bool setAside = false;
  if (knownHash && _common.contents && _common.hash != knownHash) {
    // Written here since the version both had: the other version is made on top of this
    // window's last write, unless a sync tool set that write aside beside it.
    try {
      auto looking = SyncConflictFiles::holdsVersion(project->path, *knownHash);
      setAside = co_await looking;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Sync] %s\n", e.what());
    }
    if (alive.expired()) co_return false;
    if (setAside) baseBytes = _common.contents;
  }
  auto seen = FileVersion::keepingContents();
  struct Read {
    std::shared_ptr<NovelProject> theirs, base;
    std::string failure;
    bool same = false;
  };
  auto read = std::make_shared<Read>();
  // Both versions are parsed on a worker thread: a long novel never holds up the window.
  std::function<void(std::shared_ptr<const std::string>)> parse = [read, seen, base = baseBytes, setAside, knownHash,
                                                                   manifest](auto text) {
    if (knownHash && seen->contentHash() == knownHash) {
      read->same = true;
      return;
    }
    try {
      // Not keeping the text in the records: those taken in would hold the whole other version.
      read->theirs = withFormatContext("Cannot read the manifest \"" + manifest + "\" changed elsewhere",
                                       [&] { return NovelProject::fromJsonString(std::string_view(*text)); });
    } catch (const std::exception& e) {
      read->failure = e.what();
      return;
    }
    // Ours, so readable; without it everything on either side counts as added there.
    try {
      if (base) read->base = NovelProject::fromJsonString(std::string_view(*base));
      // Not seen starting from it: trusted only when it can have been made from it.
      if (read->base && setAside && !NovelMerge::descendsFrom(*read->theirs, *read->base)) read->base = nullptr;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Sync] The version last read or written here cannot be read: %s\n", e.what());
    }
  };
  bool exists = false;
  try {
    auto reading = Files::readOnWorkerThread(manifest, std::move(parse), seen);
    exists = co_await reading;
  } catch (const std::exception& e) {
    read->failure = e.what();
    exists = true;
  }
  if (alive.expired() || !exists) co_return false;
  if (project->manifestVersion != known) co_return fromSave;  // another merge came first
  // A write of ours came between the look and the read: looked at again once it is done.
  if (!fromSave && (Files::isWriting(manifest) || known->contentHash() != knownHash)) {
    _again = true;
    co_return false;
  }
  if (!read->failure.empty()) {
    *unreadable = read->failure;
    co_return false;
  }
  if (read->same) {
    // Touched, or copied over with the same bytes.
    project->manifestVersion = seen;
    rememberCommon(*seen);
    co_return fromSave;
  }
  auto merging = mergeIn(read->theirs, read->base, true);
  auto taken = co_await merging;
  // Not kept: the version on disk stays the one the next save must merge with (or, failing that
  // too, leave beside a conflict copy).
  if (!taken) co_return false;
  project->manifestVersion = seen;
  rememberCommon(*seen);
  if (taken->ownChanges && !fromSave && !alive.expired()) _hooks.save();
  co_return true;
}

Task<std::optional<NovelMergeOutcome>> NovelSync::takeInVersion(std::shared_ptr<NovelProject> theirs) {
  std::weak_ptr<bool> alive = _alive;
  MergeTurn turn;
  if (auto previous = std::exchange(_merging, turn.mine)) co_await previous->wait();
  if (alive.expired()) co_return std::nullopt;
  std::shared_ptr<NovelProject> base;
  if (auto shared = _common.contents) {
    // Parsed and checked where a long novel holds up nothing.
    std::function<std::shared_ptr<NovelProject>()> parse = [shared, theirs]() -> std::shared_ptr<NovelProject> {
      try {
        auto base = NovelProject::fromJsonString(*shared);
        return NovelMerge::descendsFrom(*theirs, *base) ? base : nullptr;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[Sync] The version last shared cannot be read: %s\n", e.what());
        return nullptr;
      }
    };
    auto parsing = onWorkerThread(std::move(parse));
    base = co_await parsing;
    if (alive.expired()) co_return std::nullopt;
  }
  auto merging = mergeIn(std::move(theirs), std::move(base), false);
  auto taken = co_await merging;
  if (!taken) co_return std::nullopt;
  co_return taken->outcome;
}

Task<std::optional<NovelSync::Taken>> NovelSync::mergeIn(std::shared_ptr<NovelProject> theirs,
                                                         std::shared_ptr<NovelProject> base, bool tellPages) {
  auto project = _project;
  theirs->path = project->path;
  if (!base)
    base = std::make_shared<NovelProject>(project->id, "", project->path, std::vector<std::shared_ptr<Chapter>>{});

  // What the writer typed is this side's.
  _hooks.handOver();
  const auto chaptersBefore = chapterIdsOf(*project);
  const auto titleBefore = project->title;
  const auto labelsBefore = project->statusLabels;
  Taken taken;
  taken.outcome = NovelMerge::merge(*project, *base, *theirs);
  taken.chapterListChanged = chapterIdsOf(*project) != chaptersBefore;
  taken.titleChanged = project->title != titleBefore;
  taken.labelsChanged = project->statusLabels != labelsBefore;
  taken.ownChanges = !sameWriting(*project, *theirs);
  if (taken.outcome.changed) _hooks.taken(taken);
  // The other texts are on disk before any write could replace the version that holds them.
  if (!taken.outcome.otherTexts.empty()) {
    auto keeping = keepOtherTexts(taken.outcome.otherTexts, tellPages);
    if (!co_await keeping) co_return std::nullopt;
  }
  co_return taken;
}

Task<bool> NovelSync::keepOtherTexts(std::vector<NovelMergeOutcome::OtherText> texts, bool tellPages) {
  std::weak_ptr<bool> alive = _alive;
  auto project = _project;
  const std::string folder = project->path;
  std::vector<std::string> titles;
  std::string failure;
  for (const auto& other : texts) {
    std::shared_ptr<Chapter> chapter;
    std::shared_ptr<Page> page;
    for (const auto& each : project->chapters)
      for (const auto& candidate : each->pages)
        if (candidate->id == other.pageId) std::tie(chapter, page) = std::make_pair(each, candidate);
    if (!page) continue;
    Page kept = *page;
    kept.content = other.content;
    kept.formatting = other.formatting;
    kept.comments = other.comments;
    kept.wordCount = countWords(other.content);
    try {
      auto taking = SnapshotStore::take(folder, *chapter, kept, std::string(kSnapshotName), Snapshot::Reason::kManual);
      co_await taking;
    } catch (const std::exception& e) {
      failure = "Could not keep the other computer's text of \u201c" + page->title + "\u201d: " + std::string(e.what()).substr(0, std::string(e.what()).find('\n'));
      break;
    }
    titles.push_back(page->title);
    if (!alive.expired()) _hooks.snapshotTaken(page->id);
  }
  if (alive.expired()) co_return failure.empty();
  if (!failure.empty()) {
    std::fprintf(stderr, "[Sync] %s\n", failure.c_str());
    _hooks.tell(failure);
    co_return false;
  }
  if (!titles.empty() && tellPages) _hooks.tell(bothChangedMessage(titles));
  co_return true;
}

std::string NovelSync::bothChangedMessage(const std::vector<std::string>& pageTitles) {
  const std::string pages = quotedPageTitles(pageTitles);
  const bool one = pageTitles.size() == 1;
  return pages + (one ? " was" : " were") + " changed here and on another computer: this computer's " +
         (one ? "text stays in the page, and the other is kept as its snapshot"
              : "texts stay in the pages, and the others are kept as their snapshots") +
         " \u201c" + std::string(kSnapshotName) + "\u201d.";
}

}  // namespace plotloom
