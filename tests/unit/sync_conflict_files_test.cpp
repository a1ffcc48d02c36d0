// Sync tools' conflict copies of the manifest: the names they give them, reading one, and
// moving one into the backups folder without ever writing over anything.
#include "novel/sync_conflict_files.hpp"
#include "test_support.hpp"
#include "core/errors.hpp"
#include "core/gio.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace plotloom;
using namespace plotloom::test;
namespace fs = std::filesystem;

TEST(SyncConflictFiles, NamesSyncToolsGiveTheManifestsCopiesAreToldFromEveryOtherFile) {
  struct Case {
    const char* name;
    bool conflict;
  };
  const Case cases[] = {
      // Syncthing: its tag before the extension, ".plotloom" taken whole for one, or after the name.
      {".sync-conflict-20261215-140211-ABCDEFG.plotloom", true},
      {".plotloom.sync-conflict-20261215-140211-ABCDEFG", true},
      {".plotloom.sync-conflict-20261215-140211-7QZ2K4M", true},
      // Nextcloud and Dropbox, with and without the computer's name and the time.
      {".plotloom (conflicted copy 2026-12-15)", true},
      {".plotloom (laptop's conflicted copy 2026-12-15)", true},
      {".plotloom (Maren\u2019s MacBook Air\u2019s conflicted copy 2026-12-15)", true},
      {" (conflicted copy 2026-12-15 140211).plotloom", true},
      {" (laptop's conflicted copy 2026-12-15).plotloom", true},
      {".plotloom (conflicted copy 2026-12-15 140211)", true},
      // The manifest itself and the files beside it.
      {".plotloom", false},
      {".plotloom-stats", false},
      {".plotloom-story-notes", false},
      {".plotloom-lock-laptop", false},
      {".plotloom.tmp", false},
      {".plotloom.Xy3k9Q", false},  // an atomic write cut short
      {".syncthing..plotloom.tmp", false},
      {"~syncthing~.plotloom.tmp", false},
      // Conflict copies of other files are not the manifest's.
      {".plotloom-stats.sync-conflict-20261215-140211-ABCDEFG", false},
      {"Arrival.sync-conflict-20261215-140211-ABCDEFG.odt", false},
      {"Arrival (conflicted copy 2026-12-15).odt", false},
      {"notes.plotloom (conflicted copy 2026-12-15)", false},
      // Near misses: a tag cut short, or more after it.
      {".plotloom.sync-conflict-20261215-1402-ABCDEFG", false},
      {".plotloom.sync-conflict-20261215-140211-ABCDEFG.tmp", false},
      {".plotloom.sync-conflict-20261215-140211-abcdefg", false},
      {".plotloom (conflicted copy)", false},
      {".plotloom (conflicted copy 2026-12-15).tmp", false},
      {"plotloom (conflicted copy 2026-12-15)", false},
      {"Arrival.odt", false},
      {"", false},
  };
  for (const auto& [name, conflict] : cases) EXPECT_EQ(SyncConflictFiles::isConflictName(name), conflict) << name;
}

TEST(SyncConflictFiles, AFileThatIsNoNovelOrGoneIsRefusedWithWhyAndWhere) {
  TempDir folder;
  const std::string path = folder.path() + "/.plotloom (conflicted copy 2026-12-15)";
  writeFile(path, "{\"id\":\"n1\",\"title\":\"Half writ");
  try {
    runUntilDone(SyncConflictFiles::read(path));
    ADD_FAILURE() << "read";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  fs::remove(path);
  try {
    runUntilDone(SyncConflictFiles::read(path));
    ADD_FAILURE() << "read";
  } catch (const GlibError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) << e.what();
  }
}

TEST(SyncConflictFiles, AFileMovedIntoTheBackupsFolderNeverGoesOverOneThere) {
  TempDir root;
  const std::string name = ".sync-conflict-20261215-140211-ABCDEFG.plotloom";
  const std::string backups = root.path() + "/backups/novel-1";
  // Made when missing, then the name taken: the next one gets " (2)", the one there stays.
  for (const auto& [bytes, expected] : {std::pair{"first", name}, std::pair{"second", name + " (2)"}}) {
    const std::string path = root.path() + "/Novel/" + name;
    fs::create_directories(root.path() + "/Novel");
    writeFile(path, bytes);
    EXPECT_EQ(runUntilDone(SyncConflictFiles::moveInto(path, backups)), backups + "/" + expected);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(readFile(backups + "/" + expected), bytes);
  }
  EXPECT_EQ(readFile(backups + "/" + name), "first");
}

TEST(SyncConflictFiles, AFileIsMovedToABackupsFolderOnAnotherFileSystemToo) {
  TempDir novel;
  struct stat here {}, there {};
  if (::stat(novel.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  std::string pattern = "/dev/shm/plotloom-backups-XXXXXX";
  ASSERT_TRUE(g_mkdtemp(pattern.data()));
  const std::string backups = pattern;
  const std::string path = novel.path() + "/.plotloom (conflicted copy 2026-12-15)";
  writeFile(path, "the other computer's novel");
  const std::string moved = runUntilDone(SyncConflictFiles::moveInto(path, backups + "/novel-1"));
  EXPECT_EQ(moved, backups + "/novel-1/.plotloom (conflicted copy 2026-12-15)");
  EXPECT_EQ(readFile(moved), "the other computer's novel");
  EXPECT_FALSE(fs::exists(path));
  fs::remove_all(backups);
}
