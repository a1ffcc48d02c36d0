// Atomic, ordered file writes and the other asynchronous file operations.
#include "core/files.hpp"
#include "core/errors.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plotloom;
using namespace plotloom::test;

// These tests run the asynchronous operations of Files against a real temporary directory and then
// look at the disk by other means, such as readFile, listNames and stat. Each operation is a task,
// and runUntilDone drives it to its end and hands back its result or its exception. Atomic writes
// come first: full replacement, permissions, the order of overlapping writes to one path, and
// recovery after a failed one. Directory, rename, listing and reading operations follow. The last
// test passes one FileVersion through a read, a write and a refused write to show how a guarded
// write notices somebody else's change.
TEST(Files, WriteReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  std::string path = dir / "manifest";
  // The old content is far longer than the new, 10000 bytes against 5, so a write that only
  // overwrote the beginning would leave a tail and fail the comparison.
  writeFile(path, std::string(10000, 'x'));
  runUntilDone(Files::writeAtomically(path, "short"));
  EXPECT_EQ(readFile(path), "short");
  EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"manifest"});

  // The mask keeps the permission bits and drops the file type, so a regular file whose st_mode is
  // 0100600 compares equal to 0600.
  auto modeOf = [](const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
  };
  runUntilDone(Files::writeAtomically(dir / "private", "secret", 0600));
  EXPECT_EQ(modeOf(dir / "private"), 0600u);
  // Loosened on purpose: if the next write kept the existing mode, the check would see 0644
  // instead of 0600.
  chmod((dir / "private").c_str(), 0644);
  runUntilDone(Files::writeAtomically(dir / "private", "secret", 0600));
  EXPECT_EQ(modeOf(dir / "private"), 0600u) << "an explicit mode always applies";

  // Under the common umask of 022 a new file gets 0644, so 0640 can tell kept permissions from
  // fresh ones.
  chmod(path.c_str(), 0640);
  runUntilDone(Files::writeAtomically(path, "kept"));
  EXPECT_EQ(modeOf(path), 0640u) << "without one, the file keeps its permissions";
}

TEST(Files, OverlappingWritesLandInTheOrderTheyStarted) {
  TempDir dir;
  std::string path = dir / "counter";
  // Starting at -1, below every value written, makes an entry that was never filled in fail the
  // comparison, even for write 0.
  std::vector<int> seenAtCompletion(30, -1);
  // The lambda captures nothing and takes the path by value, so a suspended coroutine holds its
  // own copy. Only the vector is a reference, and it outlives the tasks because the test drives
  // them all before it returns.
  auto writeAndLook = [](std::string path, int value, std::vector<int>& seen) -> Task<void> {
    co_await Files::writeAtomically(path, std::to_string(value));
    seen[value] = std::stoi(readFile(path));
  };
  std::vector<Task<void>> writes;
  // All thirty tasks are created before one is driven. The isWriting check right after the loop
  // therefore needs a task to start when it is created, not when it is first run.
  for (int i = 0; i < 30; ++i) writes.push_back(writeAndLook(path, i, seenAtCompletion));
  EXPECT_TRUE(Files::isWriting(path));
  for (auto& write : writes) runUntilDone(std::move(write));
  // Each write completes only once its value, or a newer one, is on disk.
  for (int i = 0; i < 30; ++i) EXPECT_GE(seenAtCompletion[i], i);
  EXPECT_EQ(readFile(path), "29");
  EXPECT_FALSE(Files::isWriting(path));
  EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"counter"});
}

TEST(Files, FailedWriteKeepsThePreviousFileAndTheQueueGoesOn) {
  TempDir dir;
  std::string path = dir / "manifest";
  const std::string previous(500, 'o');
  writeFile(path, previous);
  {
    // The limit of 1000 lies between the 500 bytes already on disk and the 5000 to be written, so
    // it is the new content that runs into it. The inner block ends the limit's life before the
    // later writes.
    FileSizeLimit full(1000);
    try {
      runUntilDone(Files::writeAtomically(path, std::string(5000, 'n')));
      ADD_FAILURE() << "the write did not fail";
    } catch (const GlibError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(readFile(path), previous);
  EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"manifest"});

  // The same path is used again, so a failure that left its queue blocked would show here.
  runUntilDone(Files::writeAtomically(path, "after"));
  EXPECT_EQ(readFile(path), "after");

  EXPECT_THROW(runUntilDone(Files::writeAtomically(dir / "missing/manifest", "x")), GlibError);
}

// Expected obstacles come back as values: false when a name is taken, G_FILE_TYPE_UNKNOWN or
// nullopt when nothing is there. A file standing where a directory is wanted, or a directory read
// as a file, throws GlibError.
TEST(Files, DirectoriesRenamesAndListings) {
  TempDir dir;
  runUntilDone(Files::makeDirectoryWithParents(dir / "a/b/c"));
  runUntilDone(Files::makeDirectoryWithParents(dir / "a/b/c"));  // already there: fine
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_FALSE(runUntilDone(Files::makeDirectory(dir / "a")));
  writeFile(dir / "file", "x");
  EXPECT_THROW(runUntilDone(Files::makeDirectoryWithParents(dir / "file")), GlibError);

  writeFile(dir / "one", "1");
  writeFile(dir / "two", "2");
  EXPECT_FALSE(runUntilDone(Files::renameNoReplace(dir / "one", dir / "two")));
  EXPECT_EQ(readFile(dir / "one"), "1");
  EXPECT_EQ(readFile(dir / "two"), "2");
  EXPECT_TRUE(runUntilDone(Files::renameNoReplace(dir / "one", dir / "three")));
  EXPECT_EQ(readFile(dir / "three"), "1");
  EXPECT_FALSE(fs::exists(dir / "one"));

  EXPECT_FALSE(runUntilDone(Files::createEmptyFile(dir / "two")));
  EXPECT_TRUE(runUntilDone(Files::createEmptyFile(dir / "four")));
  EXPECT_EQ(runUntilDone(Files::typeOf(dir / "four")), G_FILE_TYPE_REGULAR);
  EXPECT_EQ(runUntilDone(Files::typeOf(dir / "nothing")), G_FILE_TYPE_UNKNOWN);
  runUntilDone(Files::remove(dir / "four"));
  EXPECT_FALSE(fs::exists(dir / "four"));

  fs::create_directory_symlink(dir / "a", dir / "link");
  auto entries = runUntilDone(Files::listDirectory(dir.path()));
  // Looking names up in a map avoids relying on the order of the listing. An entry that is missing
  // reads as 0, G_FILE_TYPE_UNKNOWN, and fails its check.
  std::map<std::string, GFileType> types;
  for (const auto& entry : entries) types[entry.name] = entry.type;
  EXPECT_EQ(types["a"], G_FILE_TYPE_DIRECTORY);
  EXPECT_EQ(types["link"], G_FILE_TYPE_DIRECTORY) << "links are followed";
  EXPECT_EQ(types["two"], G_FILE_TYPE_REGULAR);

  EXPECT_EQ(runUntilDone(Files::readIfExists(dir / "two")), std::optional<std::string>("2"));
  EXPECT_EQ(runUntilDone(Files::readIfExists(dir / "nothing")), std::nullopt);
  EXPECT_THROW(runUntilDone(Files::readIfExists(dir / "a")), GlibError);
}

TEST(Files, AVersionKeepsTheBytesItWasReadOrWrittenWithAndItsStampTellsAnotherWriter) {
  TempDir dir;
  const std::string path = dir / "manifest";
  writeFile(path, "first");
  auto keeping = FileVersion::keepingContents();
  ASSERT_EQ(runUntilDone(Files::readIfExists(path, keeping)), std::optional<std::string>("first"));
  ASSERT_TRUE(keeping->contents());
  EXPECT_EQ(*keeping->contents(), "first");
  EXPECT_EQ(runUntilDone(Files::stampOf(path)), keeping->stamp());

  // A guarded write: the version is now the one written, bytes and all.
  runUntilDone(Files::writeAtomically(path, "second", std::nullopt, keeping));
  EXPECT_EQ(*keeping->contents(), "second");
  EXPECT_EQ(runUntilDone(Files::stampOf(path)), keeping->stamp());
  // Another writer's file renamed over it: another stamp.
  writeFile(dir / ".other", "third");
  // This rename goes around Files, so the version still carries the stamp of "second" while the
  // disk holds "third". That mismatch is what the guarded write must refuse.
  std::rename((dir / ".other").c_str(), path.c_str());
  EXPECT_NE(runUntilDone(Files::stampOf(path)), keeping->stamp());
  EXPECT_THROW(runUntilDone(Files::writeAtomically(path, "fourth", std::nullopt, keeping)), FileConflictError);
  EXPECT_EQ(*keeping->contents(), "second") << "a refused write changes nothing";

  // A plain version keeps no bytes; nothing is there: no stamp.
  auto plain = std::make_shared<FileVersion>();
  runUntilDone(Files::readIfExists(path, plain));
  EXPECT_FALSE(plain->contents());
  EXPECT_EQ(runUntilDone(Files::stampOf(dir / "missing")), std::nullopt);
}
