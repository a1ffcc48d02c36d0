// SnapshotStore: the snapshots of a novel's pages, one file each in a hidden folder beside the manifest.
#include "services/snapshot_store.hpp"

#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/gio.hpp"
#include "core/uuid.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace plotloom {

namespace {

// Keeps page snapshots as JSON files, in one folder per page under a common root in the project's
// directory. Taking a snapshot copies the page's state and writes a new file; the other operations
// read a folder afresh through readFolder and then filter, move or delete what it found. The page
// id stored inside a file decides whom it belongs to, not the folder it lies in, so a stray file
// is neither listed, moved nor deleted as another page's. Files that cannot be read or parsed are
// reported and stay on disk.
std::string rootOf(const std::string& projectPath) {
  return projectPath + "/" + std::string(SnapshotStore::kFolderName);
}

std::string folderOf(const std::string& projectPath, std::string_view pageId) {
  return rootOf(projectPath) + "/" + SnapshotStore::folderNameOf(pageId);
}

// Names starting with a dot are the files of writes under way (or cut short by a crash).
bool isTemporary(const std::string& name) {
  return !name.empty() && name[0] == '.';
}

// One file of a page folder, read as a snapshot.
struct StoredFile {
  StoredFile(std::string name, std::shared_ptr<Snapshot> snapshot)
      : name(std::move(name)), snapshot(std::move(snapshot)) {}
  std::string name;
  std::shared_ptr<Snapshot> snapshot;  // nullptr when the file is not a snapshot
};

// Temporaries are kept apart from the files: listing and moving pass them by, and only discarding
// a page's snapshots deletes them.
struct FolderContents {
  std::vector<StoredFile> files;
  std::vector<std::string> temporaries;
};

void reportSkipped(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "Skipping the snapshot file \"%s\": %s\n", path.c_str(), why.c_str());
}

// The folder's entries; none when there is no folder.
Task<std::vector<Files::Entry>> entriesOf(std::string folder) {
  try {
    auto listing = Files::listDirectory(folder);
    co_return co_await listing;
  } catch (const GlibError& e) {
    // A project without snapshots has no folder yet, so this one error counts as empty; any other
    // is passed on.
    if (!e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) throw;
  }
  co_return std::vector<Files::Entry>{};
}

// Every file of the folder (none when there is no folder), each read and parsed as a snapshot
// on a worker thread; one that is not a snapshot is named on standard error.
Task<FolderContents> readFolder(std::string folder) {
  FolderContents contents;
  auto listing = entriesOf(folder);
  const auto entries = co_await listing;
  std::vector<std::pair<std::string, std::string>> texts;  // (name, contents)
  for (const auto& entry : entries) {
    if (entry.type != G_FILE_TYPE_REGULAR) continue;
    if (isTemporary(entry.name)) {
      contents.temporaries.push_back(entry.name);
      continue;
    }
    try {
      auto reading = Files::readIfExists(folder + "/" + entry.name);
      auto text = co_await reading;
      // A file that vanished between the listing and this read gives no text and is left out
      // without a report.
      if (text) texts.emplace_back(entry.name, std::move(*text));
    } catch (const std::exception& e) {
      reportSkipped(folder + "/" + entry.name, e.what());
      // One unreadable file must not hide the others, so it is recorded with a null snapshot and
      // the loop goes on.
      contents.files.emplace_back(entry.name, nullptr);
    }
  }
  // The closure owns its folder name and texts, so the worker shares no data with this coroutine.
  std::function<std::vector<StoredFile>()> parse = [folder, texts = std::move(texts)] {
    std::vector<StoredFile> files;
    for (const auto& [name, text] : texts) {
      try {
        files.emplace_back(name, Snapshot::fromJsonString(text));
      } catch (const FormatError& e) {
        reportSkipped(folder + "/" + name, e.what());
        files.emplace_back(name, nullptr);
      }
    }
    return files;
  };
  auto parsing = onWorkerThread<std::vector<StoredFile>>(std::move(parse));
  auto parsed = co_await parsing;
  for (auto& file : parsed) contents.files.push_back(std::move(file));
  co_return contents;
}

void sortNewestFirst(std::vector<std::shared_ptr<Snapshot>>& snapshots) {
  std::stable_sort(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) {
    // Equal times fall back to the id, in descending order, so the result does not depend on the
    // order in which the directory was listed.
    if (a->takenAt != b->takenAt) return a->takenAt > b->takenAt;
    return a->id > b->id;
  });
}

// Removes the file, or the folder unless something is left in it; what is already gone is fine.
Task<void> removeQuietly(std::string path) {
  try {
    auto removing = Files::remove(path);
    co_await removing;
  } catch (const GlibError& e) {
    // A folder that still holds something is left standing without an error. Callers rely on this
    // to try removing a page folder without first checking that it is empty.
    if (!e.matches(G_IO_ERROR, G_IO_ERROR_NOT_EMPTY) && !e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) throw;
  }
}

Task<std::shared_ptr<Snapshot>> store(std::string projectPath, std::shared_ptr<Snapshot> snapshot) {
  const std::string folder = folderOf(projectPath, snapshot->pageId);
  auto making = Files::makeDirectoryWithParents(folder);
  co_await making;
  // A name already there (another computer's snapshot, brought by a sync tool) is never written
  // over: this one takes another.
  for (;;) {
    auto looking = Files::typeOf(folder + "/" + SnapshotStore::fileNameOf(*snapshot));
    if (co_await looking == G_FILE_TYPE_UNKNOWN) break;
    snapshot->id = generateUuidV4();
  }
  std::string text = snapshot->toJsonString();
  auto writing = Files::writeAtomically(folder + "/" + SnapshotStore::fileNameOf(*snapshot), std::move(text));
  co_await writing;
  co_return snapshot;
}

Task<std::vector<std::shared_ptr<Snapshot>>> findDeleted(std::string projectPath,
                                                         std::set<std::string> livePages) {
  std::set<std::string> liveFolders;
  // Live ids are turned into folder names because a folder name can be a hash, from which the id
  // cannot be read back.
  for (const auto& id : livePages) liveFolders.insert(SnapshotStore::folderNameOf(id));
  auto listing = entriesOf(rootOf(projectPath));
  const auto entries = co_await listing;
  std::map<std::string, std::shared_ptr<Snapshot>> newest;  // by page id
  for (const auto& entry : entries) {
    if (entry.type != G_FILE_TYPE_DIRECTORY || liveFolders.count(entry.name)) continue;
    auto reading = readFolder(rootOf(projectPath) + "/" + entry.name);
    auto contents = co_await reading;
    for (const auto& file : contents.files) {
      const auto& snapshot = file.snapshot;
      // Checked per file as well, since a folder that matches no live page may still hold a file
      // whose stored id does.
      if (!snapshot || livePages.count(snapshot->pageId)) continue;
      auto& kept = newest[snapshot->pageId];
      // Leaves one snapshot per page. With times 10, 30 and 20 read in that order, 10 is kept
      // first, 30 replaces it and 20 is ignored; on equal times the one read first stays.
      if (!kept || snapshot->takenAt > kept->takenAt) kept = snapshot;
    }
  }
  std::vector<std::shared_ptr<Snapshot>> deleted;
  for (auto& [id, snapshot] : newest) deleted.push_back(std::move(snapshot));
  sortNewestFirst(deleted);
  co_return deleted;
}

}  // namespace

// Maps a page id to a single path component. A short id of ASCII letters, digits, "-" and "_" is
// used as it is; an empty one, one over 64 characters or one such as "../x" is hashed, so no id
// can lead out of the root folder.
std::string SnapshotStore::folderNameOf(std::string_view pageId) {
  bool plain = !pageId.empty() && pageId.size() <= 64 &&
               std::all_of(pageId.begin(), pageId.end(),
                           [](char c) { return g_ascii_isalnum(c) || c == '-' || c == '_'; });
  if (plain) return std::string(pageId);
  gchar* hash = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(pageId.data()),
                                            pageId.size());
  // "=" is not allowed in a plain id, so a hashed name can never equal the folder of an id that
  // happens to look like a hash.
  std::string name = std::string("=") + hash;
  g_free(hash);
  return name;
}

std::string SnapshotStore::fileNameOf(const Snapshot& snapshot) {
  // Whole milliseconds in UTC, without the separators: "2026-12-14T09:15:02.123Z" → "20261214T091502.123Z".
  int64_t micros = snapshot.takenAt.microsecondsSinceEpoch();
  // Rounds down to a whole millisecond, also before the epoch, where % gives a negative remainder:
  // 1234567 loses 567 and becomes 1234000, while -1 loses 999 and becomes -1000.
  micros -= ((micros % 1000) + 1000) % 1000;
  std::string name;
  for (char c : DateTime::fromMicroseconds(micros, true).toIsoString())
    if (c != '-' && c != ':') name += c;
  name += '-';
  // Only characters that are safe in a name, whatever the id holds.
  for (char c : snapshot.id.substr(0, 8)) name += g_ascii_isalnum(c) ? c : '_';
  return name + ".json";
}

Task<std::shared_ptr<Snapshot>> SnapshotStore::take(std::string projectPath, const Chapter& chapter,
                                                    const Page& page, std::string name,
                                                    Snapshot::Reason reason) {
  // Not a coroutine itself: everything is copied here, before anything waits.
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->id = generateUuidV4();
  snapshot->pageId = page.id;
  snapshot->pageTitle = page.title;
  snapshot->chapterId = chapter.id;
  snapshot->chapterTitle = chapter.title;
  snapshot->pageOrder = page.order;
  snapshot->chapterOrder = chapter.order;
  snapshot->pageLastModified = DateTime::fromMicroseconds(page.lastModified.microsecondsSinceEpoch(), true);
  snapshot->name = std::move(name);
  snapshot->takenAt = DateTime::fromMicroseconds(DateTime::now().microsecondsSinceEpoch(), true);
  snapshot->reason = reason;
  snapshot->content = page.content;
  snapshot->formatting = page.formatting;
  snapshot->details = page.details;
  snapshot->comments = page.comments;
  snapshot->wordCount = page.wordCount;
  return store(std::move(projectPath), std::move(snapshot));
}

Task<std::vector<std::shared_ptr<Snapshot>>> SnapshotStore::list(std::string projectPath,
                                                                 std::string pageId) {
  const std::string folder = folderOf(projectPath, pageId);
  auto reading = readFolder(folder);
  auto contents = co_await reading;
  std::vector<std::shared_ptr<Snapshot>> snapshots;
  // A file under its own name before the copies a sync tool made of it.
  std::stable_partition(contents.files.begin(), contents.files.end(), [](const StoredFile& file) {
    return file.snapshot && file.name == SnapshotStore::fileNameOf(*file.snapshot);
  });
  std::map<std::string, std::shared_ptr<Snapshot>> byId;
  for (auto& file : contents.files) {
    if (!file.snapshot) continue;
    if (file.snapshot->pageId != pageId) {
      reportSkipped(folder + "/" + file.name, "it belongs to another page");
      continue;
    }
    if (auto same = byId.find(file.snapshot->id); same != byId.end()) {
      if (*same->second == *file.snapshot) continue;  // the same snapshot, copied
      // Another version under the same id (a sync tool's conflict copy): both are kept, this one
      // told apart by its file's name.
      file.snapshot->id += "~" + file.name;
    }
    byId.emplace(file.snapshot->id, file.snapshot);
    snapshots.push_back(std::move(file.snapshot));
  }
  sortNewestFirst(snapshots);
  co_return snapshots;
}

Task<std::vector<std::shared_ptr<Snapshot>>> SnapshotStore::deletedPages(std::string projectPath,
                                                                         const NovelProject& project) {
  // Not a coroutine itself: the project's page ids are taken before anything waits.
  std::set<std::string> livePages;
  for (const auto& chapter : project.chapters)
    for (const auto& page : chapter->pages) livePages.insert(page->id);
  return findDeleted(std::move(projectPath), std::move(livePages));
}

Task<void> SnapshotStore::adopt(std::string projectPath, std::string oldPageId, std::string newPageId) {
  // Needed for more than speed: with equal ids each file would be found as its own finished copy
  // below and then removed.
  if (oldPageId == newPageId) co_return;
  const std::string from = folderOf(projectPath, oldPageId);
  const std::string to = folderOf(projectPath, newPageId);
  auto reading = readFolder(from);
  auto contents = co_await reading;
  bool madeFolder = false;
  for (auto& file : contents.files) {
    if (!file.snapshot || file.snapshot->pageId != oldPageId) continue;
    // The target folder is made at the first file that really moves, so a page without snapshots
    // leaves no empty folder behind.
    if (!madeFolder) {
      auto making = Files::makeDirectoryWithParents(to);
      co_await making;
      madeFolder = true;
    }
    // The copy is in place before the original goes, so a crash between them loses nothing.
    const std::string target = to + "/" + file.name;
    auto checking = Files::readIfExists(target);
    auto existing = co_await checking;
    if (existing) {
      // The same id at the target means that the copy was already made, for instance by a move
      // that stopped before its removal step, so only the original still has to go. A different or
      // unparsable file there is never overwritten, and the original stays.
      bool same = false;
      try {
        same = Snapshot::fromJsonString(*existing)->id == file.snapshot->id;
      } catch (const FormatError&) {
      }
      if (!same) {
        std::fprintf(stderr, "Keeping the snapshot \"%s/%s\": another file is in its place in \"%s\"\n",
                     from.c_str(), file.name.c_str(), to.c_str());
        continue;
      }
    } else {
      // The id inside the file has to change along with its folder, because list leaves out
      // snapshots that carry another page's id.
      file.snapshot->pageId = newPageId;
      auto writing = Files::writeAtomically(target, file.snapshot->toJsonString());
      co_await writing;
    }
    auto removing = Files::remove(from + "/" + file.name);
    co_await removing;
  }
  // Succeeds only in removing an empty folder: temporaries, files that are not snapshots and those
  // kept above hold it in place.
  auto tidying = removeQuietly(from);
  co_await tidying;
}

Task<void> SnapshotStore::discard(std::string projectPath, std::string pageId) {
  const std::string folder = folderOf(projectPath, pageId);
  auto reading = readFolder(folder);
  auto contents = co_await reading;
  // Deletes the temporaries along with the page's own snapshots. A file that did not parse is not
  // added, as its owner is unknown, and it then keeps the folder from being removed.
  std::vector<std::string> doomed = contents.temporaries;
  for (const auto& file : contents.files) {
    if (file.snapshot && file.snapshot->pageId == pageId)
      doomed.push_back(file.name);
    else if (file.snapshot)
      std::fprintf(stderr, "Keeping \"%s/%s\": it belongs to another page\n", folder.c_str(),
                   file.name.c_str());
  }
  for (const auto& name : doomed) {
    auto removing = removeQuietly(folder + "/" + name);
    co_await removing;
  }
  auto tidying = removeQuietly(folder);
  co_await tidying;
}

}  // namespace plotloom
