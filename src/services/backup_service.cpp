// BackupService: compressed archives of a novel's whole folder, kept outside it, and a novel made
// anew from one of them.
#include "services/backup_service.hpp"

#include "core/blocking_io.hpp"
#include "core/gio.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "models/project.hpp"
#include "models/writing_stats.hpp"
#include "services/novel_folder.hpp"
#include "services/novel_lock_service.hpp"
#include "services/project_service.hpp"
#include "services/snapshot_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace plotloom {

namespace {

// Compared with an entry's whole relative path, both when backing up and when restoring, so only a
// file at the top of the novel counts as the manifest. A file of the same name in a subfolder is
// copied like the rest.
constexpr std::string_view kManifestName = ProjectService::kManifestName;
// The named temporary of a file system without unnamed files; such a leftover of a crash goes
// once it is a day old (a younger one may be another window's backup under way).
constexpr std::string_view kTemporaryPrefix = ".backup-";
constexpr int64_t kStaleTemporarySeconds = 24 * 60 * 60;
// In bytes, not characters. Even if JSON escaping turned every byte into six characters, the title
// would take 24576 of the 65535 bytes a zip comment can hold.
constexpr size_t kLongestTitle = 4096;


// Closes a descriptor whichever way its block ends.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : _fd(fd) {}
  ~Descriptor() {
    if (_fd >= 0) ::close(_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return _fd; }
  // Hands the descriptor to the caller and leaves -1 behind, so the destructor does not close it a
  // second time. Needed where something else takes it over, or where the result of close itself
  // matters.
  int release() { return std::exchange(_fd, -1); }
  void reset(int fd) {
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }

 private:
  int _fd;
};

struct ZipDiscard {
  // Discarding drops an archive without writing anything. A successful zip_close has already freed
  // the handle, so whoever closes one must release the pointer first.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct DirClose {
  void operator()(DIR* directory) const { closedir(directory); }
};

// The folder of one novel's archives under `root`.
std::string novelFolder(const std::string& root, std::string_view novelId) {
  return root + "/" + SnapshotStore::folderNameOf(novelId);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The names in an open folder; closes it.
std::vector<std::string> namesOf(DIR* opened) {
  // Owned from the first line, so the folder is closed even if adding a name throws.
  std::unique_ptr<DIR, DirClose> directory(opened);
  std::vector<std::string> names;
  while (dirent* entry = readdir(directory.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// The names in the folder; none when there is no folder.
std::vector<std::string> namesIn(const std::string& folder) {
  DIR* directory = opendir(folder.c_str());
  if (!directory) {
    // A novel that was never backed up has no folder yet, and backUpNovel looks for existing
    // archives before it makes one, so a missing folder counts as an empty one. Other errors are
    // thrown.
    if (errno == ENOENT) return {};
    BlockingIo::throwErrno(errno, "Could not list", folder);
  }
  return namesOf(directory);
}

// --- The novel's files --------------------------------------------------------------------------

// A file or folder below the novel's folder, by its path relative to it.
struct NovelEntry {
  NovelEntry(std::string relative, bool folder, std::string bytes)
      : relative(std::move(relative)), folder(folder), bytes(std::move(bytes)) {}
  std::string relative;
  bool folder;
  std::string bytes;  // a file's contents
};

std::string readWhole(int fd, const std::string& path) {
  struct stat info {};
  return BlockingIo::readAll(fd, path, ::fstat(fd, &info) == 0 ? static_cast<size_t>(info.st_size) : 0);
}

// Adds what is below `relative` (the novel's folder itself when empty): regular files and
// folders, never what a link leads to. What vanishes meanwhile (a write replacing its file) is
// passed over.
void collect(const std::string& novel, const std::string& relative, std::vector<NovelEntry>& out) {
  const std::string folder = relative.empty() ? novel : novel + "/" + relative;
  // The novel's folder may be reached through a link; nothing below it is.
  Descriptor directory(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (relative.empty() ? 0 : O_NOFOLLOW)));
  if (directory.get() < 0) BlockingIo::throwErrno(errno, "Could not read the folder", folder);
  // closedir closes the descriptor that fdopendir was given, yet `directory` is needed after the
  // listing for fstatat and openat. The listing therefore gets a duplicate, which `copy` closes if
  // fdopendir fails.
  Descriptor copy(::dup(directory.get()));
  DIR* listing = copy.get() < 0 ? nullptr : fdopendir(copy.get());
  if (!listing) BlockingIo::throwErrno(errno, "Could not read the folder", folder);
  copy.release();  // the listing owns it now
  // namesOf reads the whole listing and closes it before the loop starts, so a descent into
  // subfolders keeps one descriptor open per level, not two.
  for (const auto& name : namesOf(listing)) {
    if (BackupService::isUnfinishedWrite(name)) continue;
    // The lock says where the novel is open now, not what it holds: a restored novel is open nowhere.
    if (relative.empty() && NovelLockService::isLockFile(name)) continue;
    const std::string path = joinPath(relative, name);
    struct stat info {};
    // Looks at the name itself, not at what a link leads to. A link is then neither a folder nor a
    // regular file, so both branches below pass it over, as they do sockets and pipes.
    if (::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      BlockingIo::throwErrno(errno, "Could not look at", novel + "/" + path);
    }
    if (S_ISDIR(info.st_mode)) {
      // A folder gets an entry of its own, before its contents, so that an empty folder is in the
      // archive too.
      out.emplace_back(path, true, "");
      collect(novel, path, out);
    } else if (S_ISREG(info.st_mode)) {
      // Opened relative to the folder already held. O_NOFOLLOW makes the open fail if the name has
      // become a link since it was looked at.
      Descriptor file(::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (file.get() < 0) {
        if (errno == ENOENT) continue;
        BlockingIo::throwErrno(errno, "Could not read", novel + "/" + path);
      }
      out.emplace_back(path, false, readWhole(file.get(), novel + "/" + path));
    }
  }
}

// SHA-256 over each file's relative path, size and bytes, in the order of their paths.
std::string fingerprintOf(const std::vector<NovelEntry>& entries) {
  // The entries must already be sorted, since the same files in another order give another hash.
  // Folders are left out, so adding or removing an empty folder alone does not change the
  // fingerprint.
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  auto feed = [&](std::string_view bytes) {
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  };
  for (const auto& entry : entries) {
    if (entry.folder) continue;
    feed(entry.relative);
    // The zero bytes keep path, size and contents apart: without them path "a1" with size 2 and
    // path "a" with size 12 would both begin "a12". The length is given because a string_view made
    // from "\0" alone would be empty.
    feed(std::string_view("\0", 1));
    feed(std::to_string(entry.bytes.size()));
    feed(std::string_view("\0", 1));
    feed(entry.bytes);
  }
  // The checksum owns the string it returns, so it is copied before the checksum is freed.
  std::string hex = g_checksum_get_string(checksum);
  g_checksum_free(checksum);
  return hex;
}

// The summary of the novel whose files these are.
BackupSummary summarize(const std::string& novel, const std::vector<NovelEntry>& entries, DateTime created) {
  // Works on the bytes already collected and does not read the disk again, so the title, the
  // counts and the fingerprint describe exactly what goes into the archive, even if the novel is
  // saved meanwhile.
  auto manifest = std::find_if(entries.begin(), entries.end(),
                               [](const auto& entry) { return !entry.folder && entry.relative == kManifestName; });
  if (manifest == entries.end())
    throw GlibError(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "There is no novel in \"" + novel + "\" to back up");
  auto project = withFormatContext("Cannot read the manifest \"" + novel + "/" + std::string(kManifestName) + "\"",
                                   [&] { return NovelProject::fromJsonString(manifest->bytes); });
  // The summary must fit a zip comment (64 KB); no real title comes near this.
  std::string title = std::move(project->title);
  if (title.size() > kLongestTitle) {
    // Steps back over UTF-8 continuation bytes so that no character is cut in half. With a
    // three-byte character at bytes 4095 to 4097, title[4096] is a continuation byte, so the cut
    // moves to 4095 and the whole character goes.
    size_t cut = kLongestTitle;
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
    title.resize(cut);
  }
  int64_t words = 0;
  for (const auto& chapter : project->chapters)
    for (const auto& page : chapter->pages) words += countWords(page->content);
  return BackupSummary(project->id, std::move(title), static_cast<int64_t>(project->chapters.size()), words,
                       fingerprintOf(entries), created);
}

// --- Reading archives ---------------------------------------------------------------------------

// Opens an archive for reading. A file that is not a whole zip archive is refused as damaged; one
// that cannot be read at all throws the system's cause.
ZipPtr openArchive(const std::string& path, int flags = 0) {
  int code = ZIP_ER_OK;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | flags, &code);
  // Taken straight after zip_open, before another call can change errno. It is meaningful only for
  // the codes that stand for a failed system call.
  const int system = errno;
  if (archive) return ZipPtr(archive);
  if (code == ZIP_ER_NOENT) BlockingIo::throwErrno(ENOENT, "Could not read the backup", path);
  if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) BlockingIo::throwErrno(system, "Could not read the backup", path);
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text may belong to `error`, so it is copied before zip_error_fini releases it.
  std::string cause = zip_error_strerror(&error);
  zip_error_fini(&error);
  throw BackupRefusedError("The archive is damaged: " + cause);
}

// The summary in the archive's comment.
BackupSummary summaryOf(zip_t* archive) {
  int length = 0;
  // Raw, so libzip returns the stored bytes without converting them. The text is bounded by
  // `length` and must not be taken for a C string.
  const char* comment = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
  if (!comment || length <= 0) throw BackupRefusedError("This is not a Plotloom backup: it has no summary");
  try {
    return BackupSummary::fromJsonString(std::string_view(comment, static_cast<size_t>(length)));
  } catch (const FormatError& e) {
    // Only unreadable contents become a refusal here. The parser's reason, such as a missing
    // member or another format number, is kept in the message.
    throw BackupRefusedError(std::string("This is not a Plotloom backup: its summary cannot be read (") + e.what() +
                             ")");
  }
}

struct NamedArchive {
  NamedArchive(std::string name, DateTime created, int suffix)
      : name(std::move(name)), created(created), suffix(suffix) {}
  std::string name;
  DateTime created;
  // 1 for a name without a suffix; 2 and up for further archives made within the same second.
  int suffix;
};

// The archive-named files of the folder, newest first.
std::vector<NamedArchive> archivesIn(const std::string& folder) {
  std::vector<NamedArchive> archives;
  for (auto& name : namesIn(folder))
    if (auto parsed = BackupService::parseArchiveName(name)) archives.emplace_back(name, parsed->first, parsed->second);
  std::sort(archives.begin(), archives.end(), [](const auto& a, const auto& b) {
    // Names carry whole seconds only. Within one second the higher suffix was linked later, so
    // "…-2.zip" comes before the plain name.
    if (a.created != b.created) return a.created > b.created;
    return a.suffix > b.suffix;
  });
  return archives;
}

// Turns a std::exception into a BackupArchive with no summary and the cause as its text, so one
// damaged file does not hide the others from a list. For backUpNovel a newest archive without a
// summary matches nothing, and a new backup is made.
BackupArchive describe(const std::string& folder, const NamedArchive& named) {
  const std::string path = folder + "/" + named.name;
  try {
    auto archive = openArchive(path);
    return BackupArchive(path, named.created, summaryOf(archive.get()), "");
  } catch (const std::exception& e) {
    return BackupArchive(path, named.created, std::nullopt, e.what());
  }
}

// --- Writing archives ---------------------------------------------------------------------------

[[noreturn]] void failToBuild(const std::string& folder, const char* cause) {
  throw GlibError(G_IO_ERROR, G_IO_ERROR_FAILED, "Could not build the backup in \"" + folder + "\": " + cause);
}

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// The archive's bytes, built in memory: every entry deflated, the summary as the comment.
SourcePtr buildArchive(const std::vector<NovelEntry>& entries, const BackupSummary& summary,
                       const std::string& folder) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) failToBuild(folder, zip_error_strerror(&error));
  // Kept past zip_close, which writes the archive into it.
  zip_source_keep(buffer);
  // Owns the reference that zip_source_keep added, while the archive takes the other one. Declared
  // before `archive`, so if a later step throws, the archive is discarded first and the buffer is
  // freed after it.
  SourcePtr held(buffer);
  ZipPtr archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
  if (!archive) failToBuild(folder, zip_error_strerror(&error));
  for (const auto& entry : entries) {
    zip_int64_t index;
    zip_uint32_t mode;
    if (entry.folder) {
      // zip_dir_add puts the final "/" on the name itself, so `relative` is passed without one.
      // checkEntries takes it off again on restoring.
      index = zip_dir_add(archive.get(), entry.relative.c_str(), ZIP_FL_ENC_GUESS);
      mode = S_IFDIR | 0755;
    } else {
      // The bytes are read at zip_close: `entries` outlives it.
      zip_source_t* source = zip_source_buffer(archive.get(), entry.bytes.data(), entry.bytes.size(), 0);
      if (!source) failToBuild(folder, zip_strerror(archive.get()));
      index = zip_file_add(archive.get(), entry.relative.c_str(), source, ZIP_FL_ENC_GUESS);
      // zip_file_add takes the source over only when it succeeds; after a failure it is still ours
      // to free.
      if (index < 0) zip_source_free(source);
      mode = S_IFREG | 0644;
    }
    if (index < 0) failToBuild(folder, zip_strerror(archive.get()));
    // Entries get fixed permissions, 0755 for folders and 0644 for files, not those on disk. The
    // Unix mode sits in the upper 16 bits: 0100644 in octal is 0x81A4, stored as 0x81A40000.
    // checkEntries shifts it back to tell files, folders and links apart.
    const auto at = static_cast<zip_uint64_t>(index);
    if ((!entry.folder && zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 0) != 0) ||
        zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, mode << 16) != 0)
      failToBuild(folder, zip_strerror(archive.get()));
  }
  const std::string comment = summary.toJsonString();
  if (zip_set_archive_comment(archive.get(), comment.data(), static_cast<zip_uint16_t>(comment.size())) != 0)
    failToBuild(folder, zip_strerror(archive.get()));
  // The deflating and writing happen here, so this is where the entries' bytes are read. On
  // failure the archive stays open, which lets its error text be read and the pointer discard it.
  if (zip_close(archive.get()) != 0) failToBuild(folder, zip_strerror(archive.get()));
  // zip_close has freed the handle; without this the pointer would discard it again.
  archive.release();
  return held;
}

// Writes the archive's bytes into an unnamed file in `folder`, flushes it to disk and only then
// links it under the first free archive name of `created`: a crash leaves no half archive under
// a name. Returns the archive's path.
std::string storeArchive(zip_source_t* bytes, const std::string& folder, const DateTime& created) {
  // O_TMPFILE makes a file without a name, which the system drops by itself if the process dies
  // before it is linked. Only the owner may read or write it.
  Descriptor file(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  // Only on a file system without unnamed files: a hidden name, gone again whichever way this ends.
  struct TemporaryName {
    std::string path;
    // Runs after success as well. By then the file has its archive name too, so removing the
    // temporary name leaves the archive in place.
    ~TemporaryName() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } temporary;
  if (file.get() < 0) {
    std::string pattern = folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX";
    // Replaces the six X's in `pattern` with the characters it chose, so `pattern` is the real
    // path afterwards. rotate knows leftovers by the prefix followed by exactly six characters.
    file.reset(g_mkstemp_full(pattern.data(), O_WRONLY | O_CLOEXEC, 0600));
    if (file.get() < 0) BlockingIo::throwErrno(errno, "Could not make a backup in", folder);
    temporary.path = pattern;
  }
  // Failures name the archive as it was to be.
  const std::string intended = folder + "/" + BackupService::archiveNameOf(created);
  if (zip_source_open(bytes) != 0) failToBuild(folder, "the archive cannot be read back");
  char chunk[64 * 1024];
  zip_int64_t got;
  try {
    while ((got = zip_source_read(bytes, chunk, sizeof chunk)) > 0)
      BlockingIo::writeAll(file.get(), chunk, static_cast<size_t>(got), intended);
  } catch (...) {
    zip_source_close(bytes);
    throw;
  }
  zip_source_close(bytes);
  // A negative count ends the loop just as the end of the data does, so it is told apart here,
  // before the incomplete file can get a name.
  if (got < 0) failToBuild(folder, "the archive cannot be read back");
  // Must come before the link: otherwise the name could reach the disk before the contents, and a
  // power cut could leave a broken archive under a valid name.
  if (::fsync(file.get()) != 0) BlockingIo::throwErrno(errno, "Could not write", intended);

  // The file has no path of its own, so it is linked through its entry in /proc; AT_SYMLINK_FOLLOW
  // makes linkat link the open file and not the entry.
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  std::string path;
  // Linking fails with EEXIST and never replaces a file, so two windows backing up in the same
  // second get different names. Suffix 1 gives the plain name, then come "-2", "-3" and so on;
  // after "-1000" the error is thrown.
  for (int suffix = 1;; ++suffix) {
    path = folder + "/" + BackupService::archiveNameOf(created, suffix);
    const int linked = temporary.path.empty()
                           ? ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW)
                           : ::link(temporary.path.c_str(), path.c_str());
    if (linked == 0) break;
    if (errno != EEXIST || suffix == 1000) BlockingIo::throwErrno(errno, "Could not write", path);
  }
  // Some file systems report a failed write only on close, so the result is checked and the new
  // name taken away again. The descriptor is released first, because it must not be closed twice,
  // and errno is kept because unlink may change it.
  if (::close(file.release()) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    BlockingIo::throwErrno(error, "Could not write", path);
  }
  // Make the new name itself durable.
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Done as far as possible: the archive is complete and named by now, so a failure here does not
  // fail the backup.
  if (directory.get() >= 0) ::fsync(directory.get());
  return path;
}

// Deletes the archives the policy no longer keeps, and named temporaries left by a crash long
// ago. Nothing else in the folder is touched. A file that cannot be deleted is named on standard
// error: the backup itself is done.
void rotate(const std::string& folder, const BackupPolicy& policy, const DateTime& now) {
  std::vector<std::string> names = namesIn(folder);
  // The choice is made from the names alone, without opening an archive, so a damaged one takes up
  // a place like any other.
  const auto kept = BackupService::archivesToKeep(names, now, policy);
  const std::set<std::string> keep(kept.begin(), kept.end());
  for (const auto& name : names) {
    const std::string path = folder + "/" + name;
    bool doomed = false;
    if (BackupService::parseArchiveName(name)) {
      doomed = !keep.count(name);
    } else if (name.starts_with(kTemporaryPrefix) && name.size() == kTemporaryPrefix.size() + 6) {
      struct stat info {};
      // The time is compared in seconds, and lstat with S_ISREG limits this to real files, not
      // links. Example: at second 1000000 a temporary goes if it was last written before second
      // 913600.
      doomed = ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               info.st_mtime < now.microsecondsSinceEpoch() / 1000000 - kStaleTemporarySeconds;
    }
    // A file already gone is no failure; another window may have deleted it first.
    if (doomed && ::unlink(path.c_str()) != 0 && errno != ENOENT)
      std::fprintf(stderr, "Could not delete the old backup \"%s\": %s\n", path.c_str(), g_strerror(errno));
  }
}

BackupOutcome backUpNovel(const std::string& novel, const std::string& root, const BackupPolicy& policy) {
  std::vector<NovelEntry> entries;
  collect(novel, "", entries);
  // Folders list their names in no fixed order, and the fingerprint depends on the order. Sorting
  // also puts a folder before what it holds, as "a" comes before "a/b".
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.relative < b.relative; });
  // One moment serves the summary, the archive's name and the rotation, so the three agree even
  // when building the archive takes long.
  const DateTime created = DateTime::fromMicroseconds(DateTime::now().microsecondsSinceEpoch(), true);
  const BackupSummary summary = summarize(novel, entries, created);
  const std::string folder = novelFolder(root, summary.novelId);

  const auto existing = archivesIn(folder);
  // Compared with the newest archive only: a novel changed back to an older state is backed up
  // again. When nothing changed, this returns before anything is written or rotated, so old
  // archives stay until the next real backup.
  if (!existing.empty()) {
    auto newest = describe(folder, existing.front());
    if (newest.summary && newest.summary->fingerprint == summary.fingerprint)
      return BackupOutcome(newest.path, true);
  }
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) BlockingIo::throwErrno(errno, "Could not make the backups folder", folder);
  SourcePtr bytes = buildArchive(entries, summary, folder);
  entries.clear();  // what the archive holds now, no need for two copies in memory
  const std::string path = storeArchive(bytes.get(), folder, created);
  rotate(folder, policy, created);
  return BackupOutcome(path, false);
}

// --- Restoring ----------------------------------------------------------------------------------

// Why an entry's name could put a file outside the new novel's folder, or nothing. A folder's
// name ends with "/".
std::optional<std::string> unsafeName(std::string_view name) {
  if (name.empty()) return "an entry without a name";
  if (name.front() == '/') return "an absolute path";
  if (name.find('\\') != std::string_view::npos) return "a backslash";
  // "C:/…" names a drive elsewhere; "A: Beginning.odt" is a chapter's file.
  if (name.size() >= 2 && g_ascii_isalpha(name[0]) && name[1] == ':' && (name.size() == 2 || name[2] == '/'))
    return "a drive letter";
  // Takes off one "/" only. "notes//" becomes "notes/", whose last part is empty and is refused
  // below.
  if (name.back() == '/') name.remove_suffix(1);
  // Checks the name part by part. "a/../b" gives "a", which passes, then "..", which is refused;
  // "a/b" ends with its last part at the end of the name and returns nothing. A dot inside a part,
  // as in "a..b", is allowed.
  for (size_t start = 0;;) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty()) return "an empty part";
    if (part == "." || part == "..") return "a \"" + std::string(part) + "\" part";
    if (end == name.size()) return std::nullopt;
    start = end + 1;
  }
}

// One entry of an archive, checked.
struct CheckedEntry {
  CheckedEntry(zip_uint64_t index, std::string relative, bool folder, uint64_t size)
      : index(index), relative(std::move(relative)), folder(folder), size(size) {}
  zip_uint64_t index;
  std::string relative;  // without a folder's final "/"
  bool folder;
  uint64_t size;  // as declared
};

// The bytes an archive may still unpack to.
class UnpackBudget {
 public:
  explicit UnpackBudget(uint64_t cap) : _cap(cap), _left(cap) {}
  void spend(uint64_t bytes) {
    // Compared before subtracting, since the unsigned difference would wrap round to a huge
    // remainder. With 30 bytes left, 40 are refused and 30 are still allowed.
    if (bytes > _left) refuse();
    _left -= bytes;
  }
  [[noreturn]] void refuse() const {
    gchar* size = g_format_size(_cap);
    std::string text = size;
    g_free(size);
    throw BackupRefusedError("The archive would unpack to more than " + text);
  }

 private:
  uint64_t _cap;
  uint64_t _left;
};

// Every entry, checked for what it is, its name and its declared size before anything is
// unpacked.
std::vector<CheckedEntry> checkEntries(zip_t* archive, uint64_t cap) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) throw BackupRefusedError(std::string("The archive is damaged: ") + zip_strerror(archive));
  std::vector<CheckedEntry> entries;
  std::set<std::string> seen;
  // Counts declared sizes only, so an archive that admits to being too large is refused before
  // anything is unpacked. restoreArchive counts the bytes that really come out in a second budget.
  UnpackBudget declared(cap);
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (!raw) throw BackupRefusedError(std::string("The archive is damaged: ") + zip_strerror(archive));
    const std::string name = raw;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
      throw BackupRefusedError(std::string("The archive is damaged: ") + zip_strerror(archive));
    bool folder = !name.empty() && name.back() == '/';
    // The upper half of the attributes is a Unix mode only if the entry says it was made on Unix;
    // otherwise the final "/" alone marks a folder. A type of 0 means that none was recorded, and
    // the entry is then taken by its name.
    if (system == ZIP_OPSYS_UNIX) {
      const mode_t type = (attributes >> 16) & S_IFMT;
      if (type == S_IFLNK) throw BackupRefusedError("The archive holds a link: \"" + name + "\"");
      if (type == S_IFDIR) folder = true;
      else if (type != 0 && type != S_IFREG)
        throw BackupRefusedError("The archive holds a special file: \"" + name + "\"");
    }
    if (auto why = unsafeName(name))
      throw BackupRefusedError("The archive holds a name that could lead outside its folder (" + *why + "): \"" +
                               name + "\"");
    zip_stat_t info;
    zip_stat_init(&info);
    // The size must be known as well as the call succeed, because the budget and inflate both rely
    // on it.
    if (zip_stat_index(archive, index, 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE))
      throw BackupRefusedError(std::string("The archive is damaged: ") + zip_strerror(archive));
    if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE)
      throw BackupRefusedError("This is not a Plotloom backup: \"" + name + "\" is encrypted");
    if ((info.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(info.comp_method, 0))
      throw BackupRefusedError("The archive is damaged: \"" + name + "\" is compressed in an unknown way");
    declared.spend(info.size);
    std::string relative = folder && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    // Compared without the final "/", so a file "a" and a folder "a/" count as the same name too.
    if (!seen.insert(relative).second)
      throw BackupRefusedError("The archive is damaged: it holds \"" + relative + "\" twice");
    entries.emplace_back(index, std::move(relative), folder, info.size);
  }
  return entries;
}

// Hands the entry's inflated bytes to `take` chunk by chunk, counting what really comes out:
// a declared size may lie.
void inflate(zip_t* archive, const CheckedEntry& entry, UnpackBudget& budget,
             const std::function<void(const char*, size_t)>& take) {
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, entry.index, 0));
  if (!file) throw BackupRefusedError(std::string("The archive is damaged: ") + zip_strerror(archive));
  char chunk[64 * 1024];
  uint64_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
    if (got < 0)
      throw BackupRefusedError("The archive is damaged: \"" + entry.relative + "\": " + zip_file_strerror(file.get()));
    if (got == 0) return;
    total += static_cast<uint64_t>(got);
    // Checked before the chunk is handed on, so surplus bytes never reach `take`. An entry that
    // declares 10 bytes but yields 4096 is refused with its first chunk.
    if (total > entry.size)
      throw BackupRefusedError("The archive is damaged: \"" + entry.relative + "\" holds more than it declares");
    budget.spend(static_cast<uint64_t>(got));
    take(chunk, static_cast<size_t>(got));
  }
}

// Makes the folder `relative` below `base` and the folders above it.
void makeFolders(const std::string& base, const std::string& relative) {
  // For "a/b/c" this makes "a", then "a/b", then the whole path, when find returns npos and the
  // loop ends. The search starts after the first character, which unsafeName has already refused
  // as a "/". Folders that exist are accepted, as entries may come in any order.
  for (size_t end = 0; end != std::string::npos;) {
    end = relative.find('/', end + 1);
    const std::string path = base + "/" + relative.substr(0, end);
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) BlockingIo::throwErrno(errno, "Could not unpack", path);
  }
}

void writeNewFile(const std::string& path, const std::function<void(int)>& fill) {
  BlockingIo::writeNewFile(path, fill, "Could not unpack");
}

// Unpacks into `unpacked`, the manifest last under the new title and id; renames the folder into
// place in `parent` under the first free name. Returns that path.
std::string unpack(zip_t* archive, const std::vector<CheckedEntry>& entries, const CheckedEntry& manifest,
                   NovelProject& project, UnpackBudget& budget, const std::string& unpacked,
                   const std::string& parent) {
  for (const auto& entry : entries) {
    // Compares addresses, so `manifest` must refer to an element of `entries` itself; a copy would
    // not be recognised, and the old manifest would be unpacked as well.
    if (&entry == &manifest) continue;
    const std::string path = unpacked + "/" + entry.relative;
    if (entry.folder) {
      makeFolders(unpacked, entry.relative);
      continue;
    }
    // An archive need not have an entry for each folder, or may list it after its files, so the
    // folders above a file are made here.
    if (auto slash = entry.relative.rfind('/'); slash != std::string::npos)
      makeFolders(unpacked, entry.relative.substr(0, slash));
    writeNewFile(path, [&](int fd) {
      inflate(archive, entry, budget, [&](const char* data, size_t size) { BlockingIo::writeAll(fd, data, size, path); });
    });
  }
  return NovelFolder::moveIntoPlace(unpacked, parent, project, "Could not restore into");
}

std::string restoreArchive(const std::string& archivePath, const std::string& parent, uint64_t cap) {
  // Asks libzip for extra consistency checks, which listing does without. From here on, each check
  // is made before anything is written into `parent`.
  auto archive = openArchive(archivePath, ZIP_CHECKCONS);
  const BackupSummary summary = summaryOf(archive.get());
  const auto entries = checkEntries(archive.get(), cap);
  auto manifest = std::find_if(entries.begin(), entries.end(),
                               [](const auto& entry) { return !entry.folder && entry.relative == kManifestName; });
  if (manifest == entries.end()) throw BackupRefusedError("This is not a Plotloom backup: it holds no manifest");
  // A fresh budget, for bytes really unpacked. The manifest read here and the files written by
  // unpack share it, so together they stay within `cap`.
  UnpackBudget budget(cap);
  std::string text;
  // Unpacked into memory first, so an archive whose manifest cannot be read is refused without
  // leaving a folder behind.
  inflate(archive.get(), *manifest, budget, [&](const char* data, size_t size) { text.append(data, size); });
  std::shared_ptr<NovelProject> project;
  try {
    project = NovelProject::fromJsonString(text);
  } catch (const FormatError& e) {
    throw BackupRefusedError(std::string("This is not a Plotloom backup: its manifest cannot be read (") + e.what() +
                             ")");
  }
  // Archives are kept in a folder named after the novel's id. With a new id the restored novel
  // gets a backup folder of its own and does not share, or rotate away, the original's archives.
  project->id = generateUuidV4();
  project->title = BackupService::restoredTitle(project->title, summary.created);

  // Files go into a hidden folder that is renamed only when complete, so a half-restored novel
  // never appears under its final name. Whatever fails on the way, the hidden folder is removed
  // and the error passed on.
  const std::string unpacked = NovelFolder::makeHidden(parent, "restore", "Could not restore into");
  try {
    return unpack(archive.get(), entries, *manifest, *project, budget, unpacked, parent);
  } catch (...) {
    NovelFolder::remove(unpacked);
    throw;
  }
}

int64_t requiredCount(const JsonObjectReader& in, std::string_view key) {
  auto value = in.optionalInteger(key);
  if (!value) throw FormatError("required member \"" + std::string(key) + "\" is missing");
  if (*value < 0) throw FormatError("member \"" + std::string(key) + "\" must not be negative");
  return *value;
}

}  // namespace

// --- BackupSummary ------------------------------------------------------------------------------

std::string BackupSummary::toJsonString() const {
  JsonWriter out(256 + title.size());
  out.beginObject();
  out.key("plotloom-backup").integer(kVersion);
  out.key("novelId").string(novelId);
  out.key("title").string(title);
  out.key("chapters").integer(chapters);
  out.key("words").integer(words);
  out.key("fingerprint").string(fingerprint);
  out.key("created").dateTime(created);
  out.endObject();
  return out.take();
}

BackupSummary BackupSummary::fromJsonString(std::string_view text) {
  // Must outlive `in`: what simdjson returns refers to memory that the parser owns.
  simdjson::dom::parser parser;
  JsonObjectReader in(JsonObjectReader::parseObject(parser, text));
  auto version = in.optionalInteger("plotloom-backup");
  if (!version) throw FormatError("required member \"plotloom-backup\" is missing");
  // Only this exact format is accepted, neither a lower number nor a higher one. It is checked
  // before the other members, so an archive of another format is reported as such and not as one
  // with missing members.
  if (*version != kVersion)
    throw FormatError("it was made by another version of Plotloom (format " + std::to_string(*version) + ")");
  return BackupSummary(in.requiredString("novelId"), in.requiredString("title"), requiredCount(in, "chapters"),
                       requiredCount(in, "words"), in.requiredString("fingerprint"), in.requiredDateTime("created"));
}

// --- BackupService ------------------------------------------------------------------------------

BackupService::BackupService(std::string root, BackupPolicy policy)
    : _root(root.empty() ? defaultRoot() : std::move(root)), _policy(policy) {}

std::string BackupService::defaultRoot() {
  return std::string(g_get_user_data_dir()) + "/plotloom/backups";
}

std::string BackupService::folderOf(std::string_view novelId) const {
  return novelFolder(_root, novelId);
}

Task<BackupOutcome> BackupService::backUp(std::string projectPath) const {
  // Not a coroutine itself: the worker gets copies, never this handle.
  std::function<BackupOutcome()> work = [projectPath = std::move(projectPath), root = _root, policy = _policy] {
    return backUpNovel(projectPath, root, policy);
  };
  return onWorkerThread<BackupOutcome>(std::move(work));
}

Task<std::vector<BackupArchive>> BackupService::list(std::string novelId) const {
  // The folder is worked out before the job is handed over, so the worker holds only a string and
  // nothing of this object.
  std::function<std::vector<BackupArchive>()> work = [folder = folderOf(novelId)] {
    std::vector<BackupArchive> archives;
    for (const auto& named : archivesIn(folder)) archives.push_back(describe(folder, named));
    return archives;
  };
  return onWorkerThread<std::vector<BackupArchive>>(std::move(work));
}

Task<std::vector<BackupArchive>> BackupService::listAll() const {
  std::function<std::vector<BackupArchive>()> work = [root = _root] {
    std::vector<BackupArchive> archives;
    std::error_code error;
    // With an error code, a root that does not exist yields no entries instead of throwing, so the
    // list is empty before the first backup.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
      std::error_code notFolder;
      // is_directory follows links, so links are excluded separately; otherwise archives could be
      // listed from outside the root, or twice.
      if (!entry.is_directory(notFolder) || entry.is_symlink(notFolder)) continue;
      const std::string folder = entry.path().string();
      for (const auto& named : archivesIn(folder)) archives.push_back(describe(folder, named));
    }
    // By the time in the summary (to the millisecond) where there is one, else the name's.
    auto madeAt = [](const BackupArchive& archive) { return archive.summary ? archive.summary->created : archive.created; };
    // Stable, so archives with equal times keep the order of archivesIn, the higher suffix first.
    std::stable_sort(archives.begin(), archives.end(),
                     [&](const auto& a, const auto& b) { return madeAt(a) > madeAt(b); });
    return archives;
  };
  return onWorkerThread<std::vector<BackupArchive>>(std::move(work));
}

Task<BackupService> BackupService::fromPreferences(PreferencesStore preferences) {
  auto folder = co_await preferences.getString(std::string(kFolderKey));
  auto keepLast = co_await preferences.getString(std::string(kKeepLastKey));
  auto keepDays = co_await preferences.getString(std::string(kKeepDaysKey));
  // A number that cannot be read, or is out of range, leaves the default in force.
  auto number = [](const std::optional<std::string>& text, int fallback, int low, int high) {
    if (!text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // The whole text must be a number: "12x" stops at the "x" and falls back. Empty text needs its
    // own test because there the end is reached at once. Too large a number comes back as the
    // limit of long and fails the range check.
    return end && *end == '\0' && !text->empty() && value >= low && value <= high ? static_cast<int>(value)
                                                                                    : fallback;
  };
  const BackupPolicy defaults;
  // At least one archive is always kept by count, so 0 falls back here, while 0 days is valid and
  // turns off the keeping of one archive a day.
  BackupPolicy policy(number(keepLast, defaults.keepLast, 1, kMostKept),
                      number(keepDays, defaults.keepDays, 0, kMostKept));
  // A folder that is unset or not absolute becomes "", for which the constructor takes the default
  // root.
  co_return BackupService(folder && g_path_is_absolute(folder->c_str()) ? *folder : "", policy);
}

Task<void> BackupService::savePreferences(PreferencesStore preferences, std::string folder, BackupPolicy policy) {
  std::vector<std::pair<std::string, std::string>> values;
  values.emplace_back(std::string(kFolderKey), folder);
  // Written as decimal text, the form fromPreferences reads. The range is not checked here: a
  // number outside it is stored, and the default applies when it is read back.
  values.emplace_back(std::string(kKeepLastKey), std::to_string(policy.keepLast));
  values.emplace_back(std::string(kKeepDaysKey), std::to_string(policy.keepDays));
  auto saving = preferences.setStrings(std::move(values));
  co_await saving;
}

Task<std::string> BackupService::restore(std::string archivePath, std::string parentFolder,
                                         uint64_t maxUnpackedBytes) {
  std::function<std::string()> work = [archivePath = std::move(archivePath),
                                       parentFolder = std::move(parentFolder), maxUnpackedBytes] {
    return restoreArchive(archivePath, parentFolder, maxUnpackedBytes);
  };
  return onWorkerThread<std::string>(std::move(work));
}

std::string BackupService::archiveNameOf(const DateTime& created, int suffix) {
  // "2026-12-15T03:20:00.123Z" → "2026-12-15T03-20-00Z"
  const std::string iso = DateTime::fromMicroseconds(created.microsecondsSinceEpoch(), true).toIsoString();
  std::string name = iso.substr(0, 19) + "Z";
  // Starts at position 11, the hour, so the date's own dashes are not touched. parseArchiveName
  // relies on the dashes at 13 and 16 and the "Z" at 19.
  std::replace(name.begin() + 11, name.end(), ':', '-');
  if (suffix > 1) name += "-" + std::to_string(suffix);
  return name + ".zip";
}

std::optional<std::pair<DateTime, int>> BackupService::parseArchiveName(std::string_view name) {
  // "YYYY-MM-DDThh-mm-ssZ" [ "-" suffix ] ".zip"
  constexpr std::string_view kExtension = ".zip";
  if (name.size() < 20 + kExtension.size() || !name.ends_with(kExtension) || name[19] != 'Z' ||
      name[13] != '-' || name[16] != '-')
    return std::nullopt;
  int suffix = 1;
  const std::string_view rest = name.substr(20, name.size() - 20 - kExtension.size());
  if (!rest.empty()) {
    // Accepts "-2" to "-99999"; five digits cannot overflow an int. A leading zero and "-1" are
    // refused, so an archive's number has one spelling only, and a file named otherwise is left
    // alone by rotate.
    if (rest.size() < 2 || rest.size() > 6 || rest[0] != '-' || rest[1] == '0' ||
        !std::all_of(rest.begin() + 1, rest.end(), [](char c) { return g_ascii_isdigit(c); }))
      return std::nullopt;
    suffix = std::stoi(std::string(rest.substr(1)));
    if (suffix < 2) return std::nullopt;
  }
  std::string iso(name.substr(0, 20));
  iso[13] = ':';
  iso[16] = ':';
  try {
    // The positions say nothing about the digits; parsing does. A name with an impossible date is
    // no archive, and so is neither listed nor deleted.
    return std::make_pair(DateTime::parse(iso), suffix);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

std::vector<std::string> BackupService::archivesToKeep(const std::vector<std::string>& names, const DateTime& now,
                                                       const BackupPolicy& policy) {
  struct Dated {
    std::string name;
    int64_t micros;
    int suffix;
  };
  std::vector<Dated> archives;
  for (const auto& name : names)
    if (auto parsed = parseArchiveName(name))
      archives.push_back(Dated{name, parsed->first.microsecondsSinceEpoch(), parsed->second});
  std::sort(archives.begin(), archives.end(), [](const Dated& a, const Dated& b) {
    return a.micros != b.micros ? a.micros > b.micros : a.suffix > b.suffix;
  });
  auto localDay = [](int64_t micros) { return DateTime::fromMicroseconds(micros).date(); };
  auto order = [](const DateTime::Date& day) { return std::make_tuple(day.year, day.month, day.day); };
  const auto today = order(localDay(now.microsecondsSinceEpoch()));
  // Today counts as the first of the days: with keepDays 7 the range starts six days ago, and with
  // 1 it is today alone. Days are those of local time, although names are in UTC.
  const auto firstDay = order(addDays(localDay(now.microsecondsSinceEpoch()), 1 - policy.keepDays));
  std::vector<std::string> kept;
  // Filled for archives kept by count as well, as the day is noted before the count is looked at.
  // With keepLast 2, keepDays 7 and archives of today at 15:00, 14:00 and 13:00 and yesterday at
  // 18:00 and 09:00, it keeps 15:00, 14:00 and yesterday's 18:00; 13:00 goes because today is
  // already noted.
  std::set<std::tuple<int, int, int>> daysKept;
  for (size_t i = 0; i < archives.size(); ++i) {
    const auto day = order(localDay(archives[i].micros));
    // Newest first, so the first of a day seen is that day's newest.
    const bool newestOfItsDay = policy.keepDays > 0 && day >= firstDay && day <= today && daysKept.insert(day).second;
    if (static_cast<int>(i) < policy.keepLast || newestOfItsDay) kept.push_back(archives[i].name);
  }
  return kept;
}

std::string BackupService::restoredTitle(std::string_view title, const DateTime& created) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // In local time, to the minute: two restores of one day are told apart.
  const auto local = DateTime::fromMicroseconds(created.microsecondsSinceEpoch());
  const auto day = local.date();
  // Characters 11 to 15 of the ISO form are the hours and minutes. A novel "Harbour" backed up at
  // 03:20 local time on 15 December 2026 becomes "Harbour (restored 15 Dec 2026, 03:20)".
  const std::string time = local.toIsoString().substr(11, 5);
  return std::string(title) + " (restored " + std::to_string(day.day) + " " + kMonths[day.month - 1] + " " +
         std::to_string(day.year) + ", " + time + ")";
}

// Matches a leading dot, a name, then a last part of six or eight letters or digits.
// ".novel.json.Ab12Cd" matches; ".novel.json" does not, its last part having four. ".hidden" has
// no second dot, and "..abcdef" has nothing between its dots, so neither matches.
bool BackupService::isUnfinishedWrite(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return false;
  const size_t dot = name.rfind('.');
  if (dot <= 1) return false;
  const std::string_view suffix = name.substr(dot + 1);
  return (suffix.size() == 6 || suffix.size() == 8) &&
         std::all_of(suffix.begin(), suffix.end(), [](char c) { return g_ascii_isalnum(c); });
}

}  // namespace plotloom
