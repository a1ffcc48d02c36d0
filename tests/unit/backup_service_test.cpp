// Backups of novels on real folders and real zip files: an archive only for a changed novel,
// thinned out by a rule over local days, listed from the summaries alone, restored as a new
// novel, hostile archives refused before anything is written, and the scheduler that runs them.
#include "services/backup_scheduler.hpp"
#include "services/backup_service.hpp"
#include "services/preferences_store.hpp"

#include "core/errors.hpp"
#include "core/timer.hpp"
#include "services/project_service.hpp"
#include "services/snapshot_store.hpp"
#include "crafted_zip.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <map>
#include <set>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// Runs the main loop until `done` holds; false when a minute passes first (a broken wait must
// not hang the run).
bool waitUntil(const std::function<bool()>& done) {
  // The blocking iteration below sleeps until some source is ready. The timer is such a source, so
  // it wakes the loop even when the awaited event never comes, and the flag then ends the wait.
  bool expired = false;
  Timer deadline(std::chrono::minutes(1), [&] { expired = true; });
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // Asks once more instead of returning !expired, so a condition met in the same iteration as the
  // deadline still counts as met.
  return done();
}

// Every file below `folder` with its bytes, by relative path.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  // The type is taken without following links. Links, pipes and folders are thus left out, and a
  // pipe without a writer is not opened, which would block the test.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.symlink_status().type() == fs::file_type::regular)
      files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
  return files;
}

// An entry's unpacked bytes with the fields that tell how it was stored. When `system` is Unix,
// the upper 16 bits of `attributes` hold the file mode, type bits included.
struct ZipEntry {
  std::string bytes;
  int32_t method;
  uint8_t system;
  uint32_t attributes;
};

// What a zip file holds, by entry name, and its comment.
std::map<std::string, ZipEntry> entriesOf(const std::string& path, std::string* comment = nullptr) {
  std::map<std::string, ZipEntry> entries;
  int error = 0;
  // The consistency flag makes libzip check the archive more strictly on opening, so an archive
  // with contradictory headers fails here.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  // The failure is recorded but the test goes on with an empty map; a caller that then uses at()
  // ends with an exception.
  if (!archive) {
    ADD_FAILURE() << "cannot open " << path << ": libzip error " << error;
    return entries;
  }
  if (comment) {
    int length = 0;
    // The raw flag asks for the comment's bytes without any conversion, and the length comes
    // separately, so non-ASCII text is compared exactly as written.
    const char* text = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
    *comment = text ? std::string(text, static_cast<size_t>(length)) : "";
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    ZipEntry entry{std::string(stat.size, '\0'), stat.comp_method, 0, 0};
    zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &entry.system, &entry.attributes);
    // Folder entries and empty files have nothing to read. For others the buffer already has the
    // declared size, and a short read fails the check.
    if (stat.size > 0) {
      zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
      EXPECT_EQ(zip_fread(file, entry.bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size));
      zip_fclose(file);
    }
    entries.emplace(stat.name, std::move(entry));
  }
  // Closes the archive without writing anything back to the file.
  zip_discard(archive);
  return entries;
}

// Calls `visit` with the offset of each header of the entry named `name`: its local header
// ("PK\3\4") and its central directory record ("PK\1\2").
void forEachHeaderOf(const std::string& zip, const std::string& name,
                     const std::function<void(size_t at, bool local)>& visit) {
  for (bool local : {true, false}) {
    const std::string_view signature(local ? "PK\x03\x04" : "PK\x01\x02", 4);
    // A local header has the name's length at offset 26 and the name at 30; a central directory
    // record has them at 28 and 46, since it carries more fields.
    const size_t nameLengthAt = local ? 26 : 28;
    const size_t nameAt = local ? 30 : 46;
    for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
      uint16_t length = 0;
      std::memcpy(&length, &zip[at + nameLengthAt], 2);
      // The four signature bytes may also turn up by chance in compressed data, so a match counts
      // only with the right name behind it.
      if (length == name.size() && zip.compare(at + nameAt, length, name) == 0) visit(at, local);
    }
  }
}

// Makes the entry named `name` declare `size` uncompressed bytes, in its local header and in the
// central directory alike.
void declareSize(std::string& zip, const std::string& name, uint32_t size) {
  // The uncompressed size takes four bytes, at offset 22 in the local header and 24 in the central
  // record. Overwriting them in place keeps the archive's length, so the other offsets in it stay
  // valid.
  forEachHeaderOf(zip, name, [&](size_t at, bool local) { std::memcpy(&zip[at + (local ? 22 : 24)], &size, 4); });
}

// Where the compressed data of the entry named `name` starts.
size_t dataOf(const std::string& zip, const std::string& name) {
  size_t data = std::string::npos;
  forEachHeaderOf(zip, name, [&](size_t at, bool local) {
    if (!local) return;
    // The data follows the 30 fixed bytes, the name and an extra field whose length stands at
    // offset 28. For "One.odt" without an extra field, it starts 37 bytes after the header.
    uint16_t extra = 0;
    std::memcpy(&extra, &zip[at + 28], 2);
    data = at + 30 + name.size() + extra;
  });
  return data;
}

// Bytes that deflate hardly shrinks.
std::string noise(size_t size) {
  std::string bytes(size, '\0');
  // A fixed start makes the bytes the same in every run. The multiplication wraps at 32 bits by
  // design, and the top byte is used because the low bits of such a generator repeat after short
  // periods.
  uint32_t state = 12345;
  for (auto& byte : bytes) {
    state = state * 1103515245 + 12345;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Not plain ASCII, so that the summary's text is seen to survive the zip comment.
const std::string kTitle = "Winter\u2019s Tale";

// Gives exactly `words` words, which the word counts below rely on. Every ninth, beginning with
// the first, ends a line: prose(40) breaks after words 1, 10, 19, 28 and 37.
std::string prose(int words) {
  std::string text;
  for (int i = 0; i < words; ++i) text += i % 9 ? "quill " : "quill.\n";
  return text;
}

// Gives each test a fresh novel with chapters One (6 words) and Two (40 words) and one snapshot of
// One's page. The expected counts, such as 6 + 40, come from here. The helpers run each
// asynchronous operation to its end, so tests read as plain steps.
class Backups : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before the project is created, which then lands in Documents/Plotloom below the
    // temporary folder instead of the user's own documents.
    setDocumentsDirectory(_home / "Documents");
    project = runUntilDone(store.createProject(kTitle));
    one = runUntilDone(store.createChapter(project, "One"));
    two = runUntilDone(store.createChapter(project, "Two"));
    runUntilDone(store.savePage(project, one, one->pages[0], "Snow fell on the quiet town.\n"));
    runUntilDone(store.savePage(project, two, two->pages[0], prose(40)));
    auto snapshot = SnapshotStore::take(project->path, *one, *one->pages[0], "First", Snapshot::Reason::kManual);
    runUntilDone(std::move(snapshot));
  }

  std::string projectsFolder() const { return _home / "Documents/Plotloom"; }
  // Needs the project's id, so it can be called only once SetUp has created the project.
  std::string folder() const { return service.folderOf(project->id); }
  BackupOutcome backUp() { return runUntilDone(service.backUp(project->path)); }
  std::vector<BackupArchive> list() { return runUntilDone(service.list(project->id)); }
  void change(const std::string& text) { runUntilDone(store.savePage(project, one, one->pages[0], text)); }

  // Declared before `service`, whose initializer reads it: members are built in this order, and
  // destroyed in reverse, so the folder outlasts the service.
  TempDir _home;
  ProjectService store;
  BackupService service{_home / "backups", BackupPolicy(10, 30)};
  std::shared_ptr<NovelProject> project;
  std::shared_ptr<Chapter> one;
  std::shared_ptr<Chapter> two;
};

}  // namespace

// --- Backing up ---------------------------------------------------------------------------------

TEST_F(Backups, AChangedNovelIsArchivedWholeAndAnUnchangedOneIsNot) {
  // What an interrupted write leaves and what is not a plain file stay out of the archive.
  writeFile(project->path + "/.One.odt.k3J9aQ", "half a chapter");
  writeFile(project->path + "/..plotloom.0a1b2c3d", "half a manifest");
  // The target exists and is readable on common systems, so a backup that followed links would
  // show up here with an extra entry. The pipe made next would block a reader that opened it
  // without looking at its type.
  ASSERT_EQ(::symlink("/etc/passwd", (project->path + "/passwords").c_str()), 0);
  ASSERT_EQ(::mkfifo((project->path + "/pipe").c_str(), 0600), 0);
  // Holds the two unfinished files as well; the set of names checked further down is what shows
  // that they were left out.
  const auto novelBefore = filesBelow(project->path);

  const BackupOutcome first = backUp();
  EXPECT_FALSE(first.unchanged);
  EXPECT_EQ(fs::path(first.path).parent_path(), folder());
  EXPECT_TRUE(BackupService::parseArchiveName(fs::path(first.path).filename().string()));
  EXPECT_EQ(listNames(folder()), std::vector<std::string>{fs::path(first.path).filename().string()})
      << "no temporary is left beside the archive";

  std::string comment;
  const auto entries = entriesOf(first.path, &comment);
  std::set<std::string> archived;
  for (const auto& [name, entry] : entries) {
    archived.insert(name);
    // Checked first because the mode bits tested below have this meaning only for entries marked
    // as Unix.
    EXPECT_EQ(entry.system, ZIP_OPSYS_UNIX) << name;
    // Folders are entries of their own, with a name ending in a slash. They have no contents, so
    // the checks on compression and bytes are passed over.
    if (name.ends_with("/")) {
      EXPECT_TRUE(S_ISDIR(entry.attributes >> 16)) << name;
      continue;
    }
    EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << name;
    EXPECT_TRUE(S_ISREG(entry.attributes >> 16)) << name;
    EXPECT_EQ(entry.bytes, novelBefore.at(name)) << name << " is archived as it is on disk";
  }
  const std::string snapshots(SnapshotStore::kFolderName);
  const std::string pageFolder = snapshots + "/" + SnapshotStore::folderNameOf(one->pages[0]->id);
  const auto snapshotFiles = listNames(project->path + "/" + pageFolder);
  ASSERT_EQ(snapshotFiles.size(), 1u);
  // The complete list of names: besides the files it requires the two snapshot folders, and it
  // rules out the unfinished writes, the link and the pipe.
  EXPECT_EQ(archived, (std::set<std::string>{".plotloom", "One.odt", "Two.odt", snapshots + "/", pageFolder + "/",
                                              pageFolder + "/" + snapshotFiles[0]}));

  const BackupSummary summary = BackupSummary::fromJsonString(comment);
  EXPECT_EQ(summary.novelId, project->id);
  EXPECT_EQ(summary.title, kTitle);
  EXPECT_EQ(summary.chapters, 2);
  EXPECT_EQ(summary.words, 6 + 40);
  EXPECT_EQ(summary.fingerprint.size(), 64u);
  EXPECT_TRUE(summary.created.isUtc());
  // The file name can be derived from the time in the summary, which holds without a suffix
  // because this was the first archive in its second.
  EXPECT_EQ(BackupService::archiveNameOf(summary.created), fs::path(first.path).filename().string());

  // Nothing changed: no new archive, and the newest one is named.
  const BackupOutcome second = backUp();
  EXPECT_TRUE(second.unchanged);
  EXPECT_EQ(second.path, first.path);
  EXPECT_EQ(listNames(folder()).size(), 1u);

  change("Snow fell on the quiet town, and then it thawed.\n");
  const BackupOutcome third = backUp();
  EXPECT_FALSE(third.unchanged);
  // Names resolve to whole seconds, so two archives made in one second need a suffix, as in "-2",
  // to stay apart.
  EXPECT_NE(third.path, first.path) << "a new archive in the same second gets a name of its own";
  EXPECT_EQ(listNames(folder()).size(), 2u);
  EXPECT_EQ(entriesOf(third.path).at(".plotloom").bytes, readFile(project->path + "/.plotloom"));

  // The novel's folder is only read.
  auto novelAfter = filesBelow(project->path);
  // The manifest is left out on both sides because change() saved a page in between. The other
  // files must still have the bytes they had before the first backup.
  novelAfter.erase(".plotloom");
  auto expected = novelBefore;
  expected.erase(".plotloom");
  EXPECT_EQ(novelAfter, expected);
}

TEST_F(Backups, ANovelIdThatIsNoPlainNameStaysInsideTheBackupsFolder) {
  // Climbing, absolute and nested paths, an id of 65 characters and an empty one. Each must map to
  // a single folder directly below the root, with a leading "=" that sets it apart from ids used
  // as they are.
  for (const auto& id : std::vector<std::string>{"../../outside", "/etc", "a/b", std::string(65, 'x'), ""}) {
    const std::string path = service.folderOf(id);
    EXPECT_EQ(fs::path(path).parent_path(), service.root()) << id;
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 1), "=") << id;
  }
  EXPECT_EQ(service.folderOf("3f6c-ab_9"), service.root() + "/3f6c-ab_9");
  EXPECT_EQ(BackupService().root(), std::string(g_get_user_data_dir()) + "/plotloom/backups");
}

TEST_F(Backups, ANovelReachedThroughALinkIsBackedUpAndNothingBelowItIsFollowed) {
  fs::create_directories(_home / "elsewhere");
  writeFile(_home / "elsewhere/secret.txt", "not the novel's");
  ASSERT_EQ(::symlink((_home / "elsewhere").c_str(), (project->path + "/linked-folder").c_str()), 0);
  // Two links with opposite rules: the novel's own folder may be given through a link, while a
  // link found inside the novel is left out, along with what it points to.
  ASSERT_EQ(::symlink(project->path.c_str(), (_home / "novel-link").c_str()), 0);
  const BackupOutcome made = runUntilDone(service.backUp(_home / "novel-link"));
  const auto entries = entriesOf(made.path);
  EXPECT_TRUE(entries.count(".plotloom"));
  for (const auto& [name, entry] : entries) EXPECT_FALSE(name.starts_with("linked-folder")) << name;
}

TEST_F(Backups, AFolderWithoutAReadableManifestIsNotBackedUp) {
  TempDir empty;
  // A missing manifest surfaces as the file system's error; one that exists but is cut off
  // surfaces as a format error.
  EXPECT_THROW(runUntilDone(service.backUp(empty.path())), GlibError);
  writeFile(empty / ".plotloom", "{\"id\": 12");
  EXPECT_THROW(runUntilDone(service.backUp(empty.path())), FormatError);
  // Either the root was not created or it is empty, so a refused backup leaves no novel folder
  // behind.
  EXPECT_FALSE(fs::exists(service.root()) && !listNames(service.root()).empty());
}

TEST_F(Backups, NewArchivesThinOutTheOldOnesAndLeaveEverythingElse) {
  // Same root as `service`, so both use the folder that folder() names; just the policy is
  // tighter, with the last 2 archives and 3 days.
  const BackupService thrifty(_home / "backups", BackupPolicy(2, 3));
  fs::create_directories(folder());
  // A month of archives long past, and files that are no archives.
  const int64_t day = int64_t{86400} * 1000000;
  // The 30 archives lie 60 to 31 days back, outside the three days kept, so only the count of 2
  // can save one of them. The new archive takes one place and the newest old one the other.
  const int64_t start = DateTime::now().microsecondsSinceEpoch() - 60 * day;
  std::vector<std::string> old;
  for (int i = 0; i < 30; ++i) {
    old.push_back(BackupService::archiveNameOf(DateTime::fromMicroseconds(start + i * day, true)));
    writeFile(folder() + "/" + old.back(), "not even a zip");
  }
  // Close misses must survive: a date with month 13, an archive name with more behind it, and a
  // temporary that was only just written.
  const std::vector<std::string> strangers = {"notes.txt", ".backup-Ab3xYz", "2026-13-45T99-00-00Z.zip",
                                              "2026-01-01T00-00-00Z.zip.part"};
  for (const auto& name : strangers) writeFile(folder() + "/" + name, "mine");
  // A temporary a crash left two days ago goes; a young one may be another window's write.
  writeFile(folder() + "/.backup-Old123", "half an archive");
  // Writing the file gave it the current time, so its age has to be set afterwards.
  fs::last_write_time(folder() + "/.backup-Old123", fs::file_time_type::clock::now() - std::chrono::hours(48));

  const BackupOutcome made = runUntilDone(thrifty.backUp(project->path));
  ASSERT_FALSE(made.unchanged) << "a damaged newest archive is no reason to skip a backup";
  auto expected = strangers;
  expected.push_back(old.back());  // the last two: the new one and the newest old one
  expected.push_back(fs::path(made.path).filename().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listNames(folder()), expected);
}

// --- The rule of which archives stay -------------------------------------------------------------

namespace {

// Local wall-clock times in a zone far from UTC, so that a rule that used UTC days would keep
// other archives.
class Rotation : public testing::Test {
 protected:
  void SetUp() override {
    const char* zone = g_getenv("TZ");
    // A variable that was not set is remembered as such, so that TearDown can unset it again
    // instead of leaving an empty value.
    _savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
    // The sign in a POSIX zone is reversed: UTC-13 is 13 hours ahead of UTC. 09:00 on 30 November
    // is then 20:00 UTC on the 29th, while 18:00 is 05:00 UTC on the 30th, so local and UTC days
    // group the archives differently.
    g_setenv("TZ", "UTC-13", TRUE);
    // Makes the C library take up the changed variable; setting it alone may leave the old zone in
    // use.
    tzset();
  }
  void TearDown() override {
    if (_savedZone)
      g_setenv("TZ", _savedZone->c_str(), TRUE);
    else
      g_unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> _savedZone;
};

// "11-30 18:00" (local, 2026) → the archive's name; "11-30 18:00#2" → its second name.
std::string archiveAt(const std::string& when) {
  // Cuts at fixed positions, so month, day and hour need two digits each. "11-30 18:00#2" gives
  // "2026-11-30T18:00:00" and suffix 2; with no zone in the text, the time is read as local.
  const auto hash = when.find('#');
  const int suffix = hash == std::string::npos ? 1 : std::stoi(when.substr(hash + 1));
  const auto time = DateTime::parse("2026-" + when.substr(0, 5) + "T" + when.substr(6, 5) + ":00");
  return BackupService::archiveNameOf(time, suffix);
}

std::vector<std::string> eveningsOfNovember(int from, int to) {
  std::vector<std::string> times;
  // Days below 10 get a leading zero, as archiveAt() requires: day 9 becomes "11-09 18:00".
  for (int day = from; day <= to; ++day) times.push_back((day < 10 ? "11-0" : "11-") + std::to_string(day) + " 18:00");
  return times;
}

// One policy applied at one moment. `kept` lists the shorthand times of archiveAt() in any order,
// since both sides are sorted before they are compared.
struct RotationCase {
  const char* name;
  BackupPolicy policy;
  const char* now;  // local
  std::vector<std::string> kept;
};

}  // namespace

TEST_F(Rotation, KeepsTheNewestAndTheNewestOfEachRecentLocalDay) {
  // A simulated month: every day of November at 09:00 and 18:00, a second archive in the last
  // second, one late on the last evening of October, and names that are no archives.
  std::vector<std::string> names = {archiveAt("10-31 23:30"), archiveAt("11-30 18:00#2"), "notes.txt",
                                    ".backup-Ab3xYz"};
  for (int day = 1; day <= 30; ++day) {
    const std::string date = (day < 10 ? "11-0" : "11-") + std::to_string(day);
    names.push_back(archiveAt(date + " 09:00"));
    names.push_back(archiveAt(date + " 18:00"));
  }
  std::vector<std::string> everyEvening = eveningsOfNovember(1, 25);
  // The ten newest, counted back from the second 18:00 archive of the 30th, end with the evening
  // of the 26th. Thirty days back from the 30th reach 1 November, which adds the evenings of the
  // 1st to the 25th; those of the 26th to the 30th are already among the ten. Halloween would be
  // the 31st day and drops out.
  std::vector<std::string> byDefault = {"11-30 18:00#2", "11-30 18:00", "11-30 09:00", "11-29 18:00", "11-29 09:00",
                                        "11-28 18:00",   "11-28 09:00", "11-27 18:00", "11-27 09:00", "11-26 18:00"};
  byDefault.insert(byDefault.end(), everyEvening.begin(), everyEvening.end());
  std::vector<std::string> fromHalloween = eveningsOfNovember(1, 29);
  // October's late archive stands for its day, and the suffixed one for the 30th, because it is
  // newer than the plain 18:00 archive of the same second.
  fromHalloween.insert(fromHalloween.begin(), "10-31 23:30");
  fromHalloween.push_back("11-30 18:00#2");

  // Days are calendar days that include today. On 2 December, three days are the 2nd, the 1st and
  // 30 November, of which only the last has archives. At 00:10 on 30 November, 31 October 23:30 is
  // less than 30 times 24 hours back, yet it lies on the 31st day, so only the policy of 31 days
  // keeps it.
  const std::vector<RotationCase> cases = {
      {"the default policy", BackupPolicy(), "2026-11-30T20:00:00", byDefault},
      {"two newest and five days", BackupPolicy(2, 5), "2026-11-30T20:00:00",
       {"11-30 18:00#2", "11-30 18:00", "11-29 18:00", "11-28 18:00", "11-27 18:00", "11-26 18:00"}},
      {"newest only", BackupPolicy(3, 0), "2026-11-30T20:00:00", {"11-30 18:00#2", "11-30 18:00", "11-30 09:00"}},
      {"days only, two days on", BackupPolicy(0, 3), "2026-12-02T08:00:00", {"11-30 18:00#2"}},
      {"thirty-one days reach into October", BackupPolicy(0, 31), "2026-11-30T00:10:00", fromHalloween},
      {"thirty days do not", BackupPolicy(0, 30), "2026-11-30T00:10:00",
       [&] {
         // Drops the first entry, the October one, and leaves the rest as in the case before.
         auto kept = fromHalloween;
         kept.erase(kept.begin());
         return kept;
       }()},
      {"an empty policy", BackupPolicy(0, 0), "2026-11-30T20:00:00", {}},
  };
  for (const auto& each : cases) {
    std::vector<std::string> expected;
    for (const auto& when : each.kept) expected.push_back(archiveAt(when));
    std::sort(expected.begin(), expected.end());
    // Only archives may be in the result: the two other names in the list have no place in any
    // expected set, not even under the widest policy.
    auto kept = BackupService::archivesToKeep(names, DateTime::parse(each.now), each.policy);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, expected) << each.name;
  }
}

TEST(BackupNames, ArchiveNamesSortByTimeAndReadBack) {
  // The 750 milliseconds are cut off in the name, so reading the name back gives the whole second.
  const auto time = DateTime::parse("2026-12-15T03:20:00.750Z");
  EXPECT_EQ(BackupService::archiveNameOf(time), "2026-12-15T03-20-00Z.zip");
  EXPECT_EQ(BackupService::archiveNameOf(time, 2), "2026-12-15T03-20-00Z-2.zip");
  const auto read = BackupService::parseArchiveName("2026-12-15T03-20-00Z-12.zip");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first, DateTime::parse("2026-12-15T03:20:00Z"));
  EXPECT_EQ(read->second, 12);
  // One archive has exactly one spelling. A first archive carries no suffix, so "-1" is refused,
  // as are a leading zero, a missing Z, a day that does not exist, and text before or after the
  // name.
  for (const char* other : {"2026-12-15T03-20-00Z.zip.part", "2026-12-15T03-20-00.zip", "2026-12-15T03-20-00Z-1.zip",
                            "2026-12-15T03-20-00Z-02.zip", "2026-12-15T03-20-00Z-x.zip", "2026-02-30T03-20-00Z.zip",
                            "x2026-12-15T03-20-00Z.zip", ".backup-Ab3xYz", "notes.txt", ""})
    EXPECT_FALSE(BackupService::parseArchiveName(other)) << other;
}

TEST(BackupNames, UnfinishedWritesAreToldFromHiddenFiles) {
  // What counts is a leading dot, a name, and a last part of six or eight letters and digits.
  // "backup1" has seven, "unreadable" has ten, "b-c_de" has other characters, and "..abcdef" has
  // no name between its dots.
  const std::vector<std::pair<const char*, bool>> cases = {
      {".One.odt.k3J9aQ", true},   {"..plotloom.0a1b2c3d", true}, {".plotloom-stats.Zz09aB", true},
      {".plotloom", false},        {".plotloom-stats", false},    {".plotloom-snapshots", false},
      {".plotloom-story-notes", false}, {"..plotloom-story-notes.0a1b2c3d", true},
      {".plotloom-story-notes.unreadable", false},
      {"One.odt.k3J9aQ", false},   {".notes.backup1", false},      {".a.b-c_de", false},
      {"..abcdef", false},         {".", false},                  {"", false},
  };
  for (const auto& [name, unfinished] : cases) EXPECT_EQ(BackupService::isUnfinishedWrite(name), unfinished) << name;
}

TEST(BackupNames, ARestoredTitleCarriesTheBackupsLocalDate) {
  // The times carry no zone, so they are read as local and the expected titles hold in whatever
  // zone the test runs. The day has no leading zero, but the hour does.
  EXPECT_EQ(BackupService::restoredTitle("Winter", DateTime::parse("2026-12-15T12:00:00")),
            "Winter (restored 15 Dec 2026, 12:00)");
  EXPECT_EQ(BackupService::restoredTitle("", DateTime::parse("2027-01-02T08:00:00")), " (restored 2 Jan 2027, 08:00)");
  // Two restores of one day differ.
  EXPECT_NE(BackupService::restoredTitle("Winter", DateTime::parse("2026-12-15T09:05:00")),
            BackupService::restoredTitle("Winter", DateTime::parse("2026-12-15T17:40:00")));
}

TEST(BackupSummaries, ReadBackAndRefuseWhatIsNotASummary) {
  // The quotes in the title make the round trip depend on correct escaping.
  const BackupSummary summary("id-1", "Winter \"Tales\"", 12, 34567, std::string(64, 'a'),
                              DateTime::parse("2026-12-15T03:20:00.000Z"));
  EXPECT_EQ(BackupSummary::fromJsonString(summary.toJsonString()), summary);
  // In order: no text, no object, another format number, the marker missing, a negative chapter
  // count, and no word count.
  for (const char* broken : {"", "[]", "{\"plotloom-backup\":2,\"novelId\":\"a\"}",
                             "{\"novelId\":\"a\",\"title\":\"t\",\"chapters\":1,\"words\":1,\"fingerprint\":\"f\","
                             "\"created\":\"2026-12-15T03:20:00Z\"}",
                             "{\"plotloom-backup\":1,\"novelId\":\"a\",\"title\":\"t\",\"chapters\":-1,\"words\":1,"
                             "\"fingerprint\":\"f\",\"created\":\"2026-12-15T03:20:00Z\"}",
                             "{\"plotloom-backup\":1,\"novelId\":\"a\",\"title\":\"t\",\"chapters\":1,"
                             "\"fingerprint\":\"f\",\"created\":\"2026-12-15T03:20:00Z\"}"})
    EXPECT_THROW(BackupSummary::fromJsonString(broken), FormatError) << broken;
}

// --- Listing ------------------------------------------------------------------------------------

TEST_F(Backups, ListingReadsTheSummariesNewestFirstAndTellsWhyOneCannotBeUsed) {
  EXPECT_TRUE(list().empty()) << "a novel without a backups folder has no backups";
  const BackupOutcome first = backUp();
  change("Snow fell.\n");
  // The new chapter raises the count to 3 without adding words, so the second summary has 2 + 40
  // words while the first keeps 6 + 40.
  runUntilDone(store.createChapter(project, "Three"));
  const BackupOutcome second = backUp();
  // The three files get dates in 2020 so that they sort behind the real backups, in reverse order
  // of their days: foreign, plain, garbage.
  const std::string garbage = folder() + "/2020-01-01T00-00-00Z.zip";
  writeFile(garbage, "this is no zip file at all");
  const std::string plain = folder() + "/2020-01-02T00-00-00Z.zip";
  writeFile(plain, craftZip({{"a.txt", "a"}}, ""));
  const std::string foreign = folder() + "/2020-01-03T00-00-00Z.zip";
  // A readable zip whose comment has the right marker but none of the other members, so it fails
  // later than the one without a comment.
  writeFile(foreign, craftZip({{"a.txt", "a"}}, "{\"plotloom-backup\":1}"));
  writeFile(folder() + "/notes.txt", "mine");

  const auto archives = list();
  ASSERT_EQ(archives.size(), 5u);
  EXPECT_EQ(archives[0].path, second.path);
  ASSERT_TRUE(archives[0].usable());
  EXPECT_EQ(archives[0].summary->title, kTitle);
  EXPECT_EQ(archives[0].summary->chapters, 3);
  EXPECT_EQ(archives[0].summary->words, 2 + 40);
  EXPECT_EQ(archives[1].path, first.path);
  ASSERT_TRUE(archives[1].usable());
  EXPECT_EQ(archives[1].summary->chapters, 2);
  EXPECT_EQ(archives[1].summary->words, 6 + 40);
  // Not strictly less, since both backups may be made within one second.
  EXPECT_LE(archives[1].created, archives[0].created);

  const std::vector<std::pair<std::string, std::string>> unusable = {
      {foreign, "This is not a Plotloom backup: its summary cannot be read"},
      {plain, "This is not a Plotloom backup: it has no summary"},
      {garbage, "The archive is damaged: "}};
  for (size_t i = 0; i < unusable.size(); ++i) {
    // The first two places belong to the real backups, so the unusable ones start at index 2. Only
    // the start of each problem is compared, because the text after "damaged: " depends on the
    // cause.
    const auto& archive = archives[2 + i];
    EXPECT_EQ(archive.path, unusable[i].first);
    EXPECT_FALSE(archive.usable());
    EXPECT_TRUE(archive.problem.starts_with(unusable[i].second)) << archive.problem;
  }
}

TEST_F(Backups, EveryNovelsArchivesAreListedTogetherNewestFirst) {
  const BackupOutcome first = backUp();
  // A second novel has its own id and therefore its own backups folder, which listAll() has to
  // merge with the first by time.
  auto other = runUntilDone(store.createProject("Another Novel"));
  auto otherChapter = runUntilDone(store.createChapter(other, "Only"));
  runUntilDone(store.savePage(other, otherChapter, otherChapter->pages[0], "Rain.\n"));
  const BackupOutcome second = runUntilDone(service.backUp(other->path));
  const auto all = runUntilDone(service.listAll());
  ASSERT_EQ(all.size(), 2u);
  // Made within one second: told apart by the summaries' times.
  EXPECT_EQ(all[0].path, second.path);
  EXPECT_EQ(all[0].summary->title, "Another Novel");
  EXPECT_EQ(all[1].path, first.path);
  EXPECT_GE(all[0].summary->created, all[1].summary->created);
  // A root that does not exist means that there are no backups yet, and is not an error.
  EXPECT_TRUE(runUntilDone(BackupService(_home / "nowhere").listAll()).empty());
}

TEST_F(Backups, ThePreferencesSetTheFolderAndHowManyStay) {
  PreferencesStore preferences;
  auto fresh = runUntilDone(BackupService::fromPreferences(preferences));
  EXPECT_EQ(fresh.root(), BackupService::defaultRoot());
  EXPECT_EQ(fresh.policy().keepLast, 10);
  EXPECT_EQ(fresh.policy().keepDays, 30);

  runUntilDone(BackupService::savePreferences(preferences, _home / "second disk", BackupPolicy(3, 7)));
  // Reads through a new store, so the values must have reached the file and not just the object
  // that saved them.
  auto saved = runUntilDone(BackupService::fromPreferences(PreferencesStore()));
  EXPECT_EQ(saved.root(), std::string(_home / "second disk"));
  EXPECT_EQ(saved.policy().keepLast, 3);
  EXPECT_EQ(saved.policy().keepDays, 7);

  // What cannot be read, or is out of range, leaves the default; a relative folder too.
  struct Case {
    std::string folder, keepLast, keepDays;
    std::string root;
    int last, days;
  };
  // Each value falls back by itself: "1000" is kept beside an empty folder setting. The number of
  // archives must be at least 1, so "0" becomes 10, and at most 1000, so "1001" does too. For
  // days, 0 is a valid choice while -1 and "30 days" give 30.
  const std::vector<Case> cases = {
      {"relative/folder", "0", "-1", BackupService::defaultRoot(), 10, 30},
      {"", "many", "30 days", BackupService::defaultRoot(), 10, 30},
      {"", "1000", "0", BackupService::defaultRoot(), 1000, 0},
      {"", "1001", "", BackupService::defaultRoot(), 10, 30},
  };
  for (const auto& c : cases) {
    // Sets all three entries each time, so no case inherits a value from the one before.
    runUntilDone(PreferencesStore().setStrings({{"backups-folder", c.folder},
                                                {"backups-keep-last", c.keepLast},
                                                {"backups-keep-days", c.keepDays}}));
    auto read = runUntilDone(BackupService::fromPreferences(PreferencesStore()));
    EXPECT_EQ(read.root(), c.root) << c.folder;
    EXPECT_EQ(read.policy().keepLast, c.last) << c.keepLast;
    EXPECT_EQ(read.policy().keepDays, c.days) << c.keepDays;
  }
}

// --- Restoring ----------------------------------------------------------------------------------

TEST_F(Backups, ARestoredNovelIsTheArchivedOneUnderANewTitleAndId) {
  writeFile(project->path + "/.plotloom-stats", "{\"version\":1,\"days\":{\"2026-12-14\":120}}");
  writeFile(project->path + "/.plotloom-story-notes",
            R"({"version":1,"entries":[{"id":"a1","kind":"character","name":"Maren"}]})");
  // A nested folder that the program did not make shows that restoring creates the intermediate
  // folders as well.
  fs::create_directories(project->path + "/research/maps");
  writeFile(project->path + "/research/maps/harbour.txt", "north pier");
  const BackupOutcome made = backUp();
  const std::string archivedManifest = entriesOf(made.path).at(".plotloom").bytes;
  // Taken before the change below, so it is the state that the archive holds.
  const auto archivedFiles = filesBelow(project->path);
  const auto summary = list().front().summary;
  ASSERT_TRUE(summary);
  // The current novel changes afterwards; the restore brings back the archived one.
  change("Entirely different words now.\n");

  const std::string restored = runUntilDone(BackupService::restore(made.path, projectsFolder()));
  const std::string title = BackupService::restoredTitle(kTitle, summary->created);
  EXPECT_EQ(restored, projectsFolder() + "/" + title);
  EXPECT_EQ(listNames(projectsFolder()), (std::vector<std::string>{kTitle, title}))
      << "no temporary folder is left in the projects folder";

  auto reopened = runUntilDone(store.openProject(restored));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->title, title);
  // Backups are stored by novel id, so a restored novel with the old id would share its backups
  // folder with the original.
  EXPECT_NE(reopened->id, project->id);
  EXPECT_EQ(reopened->id.size(), 36u);
  EXPECT_EQ(reopened->path, restored);
  // Title, id and path are the three values a restore may change. With them copied over, one
  // comparison covers the rest of the manifest.
  auto archived = NovelProject::fromJsonString(archivedManifest);
  archived->title = reopened->title;
  archived->id = reopened->id;
  archived->path = reopened->path;
  EXPECT_EQ(*reopened, *archived) << "chapters, pages and their ids stay as archived";

  auto files = filesBelow(restored);
  auto expected = archivedFiles;
  // The manifests differ by the new title and id and were compared above.
  files.erase(".plotloom");
  expected.erase(".plotloom");
  EXPECT_EQ(files, expected)
      << "chapter files, snapshots, statistics, story notes and the writer's own files come back byte for byte";

  // Again: another folder, the first restore untouched.
  const std::string again = runUntilDone(BackupService::restore(made.path, projectsFolder()));
  // The same archive gives the same title, so the folder name gets a number instead of replacing
  // the first restore.
  EXPECT_EQ(again, projectsFolder() + "/" + title + " (1)");
  EXPECT_EQ(runUntilDone(store.openProject(restored))->id, reopened->id);
}

namespace {

// One archive to refuse. `archive` builds it from a real manifest and summary, so most cases are
// valid but for one flaw and the refusal can only come from that flaw.
struct HostileCase {
  const char* name;
  std::function<std::string(const std::string& manifest, const std::string& summary)> archive;
  const char* reason;  // the start of the refusal
  // The largest unpacked size allowed. One case lowers it to 512 * 1024 = 524288 bytes, shown as
  // 524.3 kB, so that a file of 1 MiB is enough to exceed it.
  uint64_t cap = BackupService::kMaxUnpackedBytes;
};

}  // namespace

TEST_F(Backups, HostileAndBrokenArchivesAreRefusedBeforeAnythingIsWritten) {
  const BackupOutcome made = backUp();
  std::string summaryText;
  const std::string manifest = entriesOf(made.path, &summaryText).at(".plotloom").bytes;
  const std::string realArchive = readFile(made.path);
  // Puts the manifest in front of the given entries, so that a case is not refused for lacking
  // one.
  auto withManifest = [](const std::string& manifest, std::vector<CraftedEntry> more) {
    more.insert(more.begin(), CraftedEntry{".plotloom", manifest});
    return more;
  };

  const std::vector<HostileCase> cases = {
      {"a parent part",
       [&](auto& m, auto& s) { return craftZip(withManifest(m, {{"../evil", "x"}}), s); },
       "The archive holds a name that could lead outside its folder (a \"..\" part): \"../evil\""},
      {"a parent part deeper down",
       [&](auto& m, auto& s) { return craftZip(withManifest(m, {{"a/../../evil", "x"}}), s); },
       "The archive holds a name that could lead outside its folder"},
      {"an absolute path",
       [&](auto& m, auto& s) { return craftZip(withManifest(m, {{"/tmp/evil", "x"}}), s); },
       "The archive holds a name that could lead outside its folder (an absolute path): \"/tmp/evil\""},
      {"a backslash",
       [&](auto& m, auto& s) { return craftZip(withManifest(m, {{"..\\evil", "x"}}), s); },
       "The archive holds a name that could lead outside its folder (a backslash)"},
      {"a drive letter",
       [&](auto& m, auto& s) { return craftZip(withManifest(m, {{"C:/evil", "x"}}), s); },
       "The archive holds a name that could lead outside its folder (a drive letter)"},
      {"an empty part",
       [&](auto& m, auto& s) { return craftZip(withManifest(m, {{"a//evil", "x"}}), s); },
       "The archive holds a name that could lead outside its folder (an empty part)"},
      {"a symbolic link",
       [&](auto& m, auto& s) { return craftZip(withManifest(m, {{"passwords", "/etc/passwd", S_IFLNK | 0777}}), s); },
       "The archive holds a link: \"passwords\""},
      {"a named pipe",
       [&](auto& m, auto& s) { return craftZip(withManifest(m, {{"pipe", "", S_IFIFO | 0644}}), s); },
       "The archive holds a special file: \"pipe\""},
      {"a huge declared size",
       [&](auto& m, auto& s) {
         auto zip = craftZip(withManifest(m, {{"a", "x"}, {"b", "x"}}), s);
         // Each size is 4026531840, and together they make 8053063680. A sum kept in 32 bits would
         // wrap to 3758096384 and seem to fit under the limit, so this case needs a wider total.
         declareSize(zip, "a", 0xF0000000);
         declareSize(zip, "b", 0xF0000000);
         return zip;
       },
       "The archive would unpack to more than 4.0\u00a0GB"},
      {"a declared size that lies",
       [&](auto& m, auto& s) {
         auto zip = craftZip(withManifest(m, {{"One.odt", std::string(4 << 20, '\0')}}), s);
         // The small number gets the entry past the check of declared sizes. The 4 MiB of zeros
         // then show themselves only while unpacking, which must stop once the entry yields more
         // than 100 bytes.
         declareSize(zip, "One.odt", 100);
         return zip;
       },
       "The archive is damaged: \"One.odt\" holds more than it declares"},
      {"more than the cap",
       [&](auto& m, auto& s) { return craftZip(withManifest(m, {{"One.odt", std::string(1 << 20, '\0')}}), s); },
       "The archive would unpack to more than 524.3\u00a0kB", 512 * 1024},
      {"no summary", [&](auto& m, auto&) { return craftZip(withManifest(m, {}), ""); },
       "This is not a Plotloom backup: it has no summary"},
      {"a summary of something else", [&](auto& m, auto&) { return craftZip(withManifest(m, {}), "{\"id\":1}"); },
       "This is not a Plotloom backup: its summary cannot be read"},
      {"no manifest", [&](auto&, auto& s) { return craftZip({{"One.odt", "x"}}, s); },
       "This is not a Plotloom backup: it holds no manifest"},
      {"a manifest that is no novel", [&](auto&, auto& s) { return craftZip({{".plotloom", "{\"id\":"}}, s); },
       "This is not a Plotloom backup: its manifest cannot be read"},
      {"no zip file at all", [&](auto&, auto&) { return std::string("PK\x03\x04 and then nothing"); },
       "The archive is damaged: "},
      {"the first half of an archive", [&](auto&, auto&) { return realArchive.substr(0, realArchive.size() / 2); },
       "The archive is damaged: "},
      {"a damaged entry, found while unpacking",
       [&](auto& m, auto& s) {
         auto zip = craftZip(withManifest(m, {{"One.odt", noise(8192)}, {"Two.odt", "x"}}), s);
         const size_t at = dataOf(zip, "One.odt") + 4000;
         // Noise stays nearly as long when compressed, so offset 4000 lies well inside the 8192
         // bytes of data. The headers are left alone, so the damage is found only when this entry
         // is unpacked.
         for (size_t i = at; i < at + 16; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5A);
         return zip;
       },
       "The archive is damaged: \"One.odt\": "},
  };
  const std::string parent = projectsFolder();
  const auto before = listNames(parent);
  for (const auto& each : cases) {
    const std::string path = _home / "hostile.zip";
    writeFile(path, each.archive(manifest, summaryText));
    try {
      runUntilDone(BackupService::restore(path, parent, each.cap));
      ADD_FAILURE() << each.name << ": restored";
    } catch (const BackupRefusedError& e) {
      // Compares the start only, since some reasons end with details that depend on the library.
      EXPECT_TRUE(std::string(e.what()).starts_with(each.reason)) << each.name << ": " << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << each.name << ": failed otherwise: " << e.what();
    }
    // Covers the cases found while unpacking too: what had been written by then must be gone
    // again. It also catches a file that climbed just one level, out of the new novel's folder.
    EXPECT_EQ(listNames(parent), before) << each.name << ": something was left in the parent folder";
    EXPECT_FALSE(fs::exists(_home / "evil") || fs::exists(_home / "Documents/evil")) << each.name;
  }
  // Shows that the refusals above come from the flaws and not from the manifest, the summary or
  // the parent folder that the cases share.
  EXPECT_EQ(runUntilDone(BackupService::restore(made.path, parent)), parent + "/" +
            BackupService::restoredTitle(kTitle, BackupSummary::fromJsonString(summaryText).created))
      << "the untouched archive still restores";
}

TEST_F(Backups, ARestoreIntoAFolderThatCannotBeWrittenThrowsTheCause) {
  const BackupOutcome made = backUp();
  try {
    runUntilDone(BackupService::restore(made.path, _home / "no/such/folder"));
    FAIL() << "restored into a missing folder";
  } catch (const GlibError& e) {
    // Troubles of the file system keep their own error type and code; BackupRefusedError is for
    // what is wrong with the archive itself.
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) << e.what();
  }
  try {
    runUntilDone(BackupService::restore(_home / "gone.zip", projectsFolder()));
    FAIL() << "restored a missing archive";
  } catch (const GlibError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) << e.what();
  }
}

// --- The scheduler ------------------------------------------------------------------------------

namespace {

// Adds to the novel of Backups a record of what schedulers report. Its tests mostly end the wait
// by hand with tickNow() and then run the main loop, because the usual interval is far too long to
// sit through.
class Scheduling : public Backups {
 protected:
  // Counts what the scheduler tells.
  void watch(BackupScheduler& scheduler) {
    // The callbacks hold a pointer to the fixture, which outlives the schedulers that the test
    // bodies create.
    scheduler.signalFailed().connect([this](std::string message) { failures.push_back(std::move(message)); });
    scheduler.signalBackedUp().connect([this](BackupOutcome outcome) { outcomes.push_back(std::move(outcome)); });
  }
  // The folder appears with the first backup; until then the count is 0.
  size_t archives() { return fs::exists(folder()) ? listNames(folder()).size() : 0; }
  // Makes the backups folder impossible to create, or possible again.
  void breakBackups(bool broken) {
    // Removes earlier archives in both directions, so counts start again from 0 after a call. The
    // plain file in the root's place then makes creating the folder fail.
    fs::remove_all(service.root());
    if (broken) writeFile(service.root(), "a file where the backups folder belongs");
  }

  std::vector<std::string> failures;
  std::vector<BackupOutcome> outcomes;
};

}  // namespace

TEST_F(Scheduling, ChangesAreBackedUpOnceAnIntervalAndOnlyWhenThereAreChanges) {
  BackupScheduler scheduler(service, project->path);
  watch(scheduler);
  EXPECT_FALSE(scheduler.tickNow()) << "no wait before the first change";
  // Five changes start one wait, not five: after the single tick there is one archive and no wait
  // left.
  for (int i = 0; i < 5; ++i) scheduler.noteChange();
  ASSERT_TRUE(scheduler.tickNow());
  // tickNow() only ends the wait and starts the backup; the result arrives once the main loop
  // runs.
  ASSERT_TRUE(waitUntil([&] { return !outcomes.empty(); }));
  EXPECT_EQ(archives(), 1u);
  EXPECT_FALSE(scheduler.tickNow()) << "no changes since: no wait, no backup";

  change("Thaw.\n");
  scheduler.noteChange();
  ASSERT_TRUE(scheduler.tickNow());
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
  EXPECT_FALSE(outcomes[1].unchanged);
  EXPECT_EQ(archives(), 2u);
  EXPECT_TRUE(failures.empty());
}

TEST_F(Scheduling, TheWaitIsARealTimerOnTheMainLoop) {
  // An interval this short lets the timer fire by itself, so the way from a change to a backup is
  // covered without tickNow().
  BackupScheduler scheduler(service, project->path, std::chrono::milliseconds(20));
  watch(scheduler);
  scheduler.noteChange();
  ASSERT_TRUE(waitUntil([&] { return !outcomes.empty(); }));
  EXPECT_EQ(archives(), 1u);
}

TEST_F(Scheduling, BackupsTakeTurns) {
  BackupScheduler scheduler(service, project->path);
  auto first = scheduler.backUpNow();
  // Asked for before the first has finished. Run side by side, both could find no archive and
  // write one each; in turn, the second finds the first's archive and reports the novel as
  // unchanged.
  auto second = scheduler.backUpNow();
  EXPECT_TRUE(scheduler.isRunning());
  const BackupOutcome made = runUntilDone(std::move(first));
  const BackupOutcome again = runUntilDone(std::move(second));
  EXPECT_FALSE(made.unchanged);
  EXPECT_TRUE(again.unchanged) << "the second ran after the first had written its archive";
  EXPECT_EQ(again.path, made.path);
  EXPECT_EQ(archives(), 1u);
  EXPECT_FALSE(scheduler.isRunning());
}

TEST_F(Scheduling, AFailureIsToldOnceUntilABackupSucceedsAgain) {
  BackupScheduler scheduler(service, project->path);
  watch(scheduler);
  breakBackups(true);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) change("Attempt " + std::to_string(attempt) + ".\n");
    scheduler.noteChange();
    ASSERT_TRUE(scheduler.tickNow());
    // Waits for the end of the run and not for a message, because from the second attempt on no
    // message comes.
    ASSERT_TRUE(waitUntil([&] { return !scheduler.isRunning(); }));
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("Could not back up the novel: ")) << failures[0];
  EXPECT_NE(failures[0].find(service.root()), std::string::npos) << "the cause names the place: " << failures[0];
  // A failed backup is tried again after the interval even without new changes.
  EXPECT_TRUE(scheduler.tickNow());
  ASSERT_TRUE(waitUntil([&] { return !scheduler.isRunning(); }));
  // The caller gets the exception, and the count below stays at 1, so listeners are not told a
  // second time.
  EXPECT_THROW(runUntilDone(scheduler.backUpNow()), GlibError) << "Back Up Now hears the failure itself";
  EXPECT_EQ(failures.size(), 1u);

  breakBackups(false);
  // No change was noted since the failures, so this wait exists only because a failed backup
  // leaves one running.
  ASSERT_TRUE(scheduler.tickNow());
  ASSERT_TRUE(waitUntil([&] { return !outcomes.empty(); }));
  EXPECT_EQ(archives(), 1u);

  breakBackups(true);
  change("Broken again.\n");
  scheduler.noteChange();
  ASSERT_TRUE(scheduler.tickNow());
  // The success in between ended the silence, so the same kind of failure is reported anew, as the
  // second message overall.
  ASSERT_TRUE(waitUntil([&] { return failures.size() == 2; })) << "told again after a success";
}

TEST_F(Scheduling, FinishBacksUpTheLastStateAtOnceAndEndsTheWaits) {
  BackupScheduler scheduler(service, project->path);
  watch(scheduler);
  change("The last words before closing.\n");
  scheduler.noteChange();
  auto finishing = scheduler.finish();
  runUntilDone(std::move(finishing));
  ASSERT_EQ(archives(), 1u);
  // The archived manifest equals the one on disk, so the change made just before closing is in the
  // archive.
  EXPECT_EQ(entriesOf(folder() + "/" + listNames(folder())[0]).at(".plotloom").bytes,
            readFile(project->path + "/.plotloom"));
  EXPECT_FALSE(scheduler.tickNow()) << "the hourly wait ended with the novel";
  scheduler.noteChange();
  EXPECT_FALSE(scheduler.tickNow()) << "changes after closing start no wait";

  // Closing while broken: the failure is told, never thrown.
  BackupScheduler closing(service, project->path);
  watch(closing);
  breakBackups(true);
  change("Lost in the storm.\n");
  // No noteChange() came before this, so finish() makes its attempt without a noted change. The
  // new scheduler has told nothing yet, and its failure therefore arrives as a message.
  auto failing = closing.finish();
  EXPECT_NO_THROW(runUntilDone(std::move(failing)));
  EXPECT_EQ(failures.size(), 1u);
}

TEST_F(Scheduling, AGoneSchedulerTellsNoOne) {
  // Held by pointer so that it can be destroyed while its backup is still under way.
  auto scheduler = std::make_unique<BackupScheduler>(service, project->path);
  watch(*scheduler);
  auto running = scheduler->backUpNow();
  scheduler.reset();
  // The operation has to finish without the scheduler: the archive is made and the waiting caller
  // gets the outcome, but no signal is sent.
  const BackupOutcome made = runUntilDone(std::move(running));
  EXPECT_FALSE(made.unchanged);
  EXPECT_TRUE(outcomes.empty());
}
