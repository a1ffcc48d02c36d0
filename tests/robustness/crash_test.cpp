// Kills a process that is changing a novel without pause, at random moments, and checks after
// every kill that the manifest on disk is whole: the version last put in place, or the one that
// was being put in place at the instant of the kill; and that the next start reads it.
#include "../unit/test_support.hpp"
#include "core/gio.hpp"
#include "services/export_presets_service.hpp"
#include "services/novel_details_service.hpp"
#include "services/project_service.hpp"
#include "services/snapshot_store.hpp"
#include "services/story_notes_service.hpp"
#include "services/writing_stats_service.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <optional>
#include <set>
#include <string>

extern char** environ;

namespace plotloom {
namespace {

// The project store these runs write through.
ProjectService store;

using namespace std::chrono_literals;
using test::TempDir;

#ifndef CRASH_WRITER_PATH
#error "CRASH_WRITER_PATH names the crash_writer program"
#endif

std::string hashOf(std::string_view text) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%zx", std::hash<std::string_view>{}(text));
  return hex;
}

// A novel of some size, so that a kill finds writes under way: 12 chapters of 8 pages.
std::shared_ptr<NovelProject> makeNovel() {
  auto project = runUntilDone(store.createProject("Crash \"Novel\""));
  for (int c = 0; c < 12; ++c) {
    auto chapter = runUntilDone(store.createChapter(project, "Chapter " + std::to_string(c)));
    for (int p = 1; p < 8; ++p) runUntilDone(store.createPage(project, chapter, "Page"));
    for (const auto& page : chapter->pages) {
      std::string text;
      for (int w = 0; w < 1500; ++w) text += "word" + std::to_string(w % 97) + (w % 13 ? " " : ".\n");
      runUntilDone(store.savePage(project, chapter, page, text));
    }
  }
  return project;
}

struct Round {
  // (step, hash), in order: 'M' for another computer's version merged, 'A' and 'R' for the manifest, 'a' and 'r' for the stats file, 'D'
  // and 'd' for the details file (about to replace, replaced).
  std::vector<std::pair<char, std::string>> announcements;
};

// Starts the writer, lets it work for `workFor`, kills it, and returns what it announced.
Round killAfter(const std::string& folder, unsigned seed, std::chrono::milliseconds workFor) {
  int channel[2];
  EXPECT_EQ(::pipe2(channel, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], 3);
  std::string seedText = std::to_string(seed);
  // PLOTLOOM_CRASH_WRITER: a copy of the writer, for a soak that must not see a rebuild.
  const char* writer = std::getenv("PLOTLOOM_CRASH_WRITER") ? std::getenv("PLOTLOOM_CRASH_WRITER") : CRASH_WRITER_PATH;
  char* argv[] = {const_cast<char*>(writer), const_cast<char*>(folder.c_str()), seedText.data(),
                  nullptr};
  pid_t child = 0;
  EXPECT_EQ(posix_spawn(&child, writer, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(channel[1]);

  std::string received;
  auto readAvailable = [&](int timeoutMs) {
    pollfd ready{channel[0], POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got <= 0) return false;
    received.append(buffer, static_cast<size_t>(got));
    return true;
  };
  // The moment of the kill counts from the writer's first announcement, not from the start:
  // starting up (loading the novel) takes far longer under sanitizers than in a plain build.
  auto startLimit = std::chrono::steady_clock::now() + 60s;
  while (received.empty() && std::chrono::steady_clock::now() < startLimit) readAvailable(100);
  auto until = std::chrono::steady_clock::now() + workFor;
  while (std::chrono::steady_clock::now() < until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    readAvailable(static_cast<int>(std::max<int64_t>(left.count(), 0)));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the writer ended by itself (status " << status << ") before it was killed";
  while (readAvailable(0)) {
  }
  ::close(channel[0]);

  Round round;
  std::istringstream lines(received);
  char step;
  std::string hash;
  while (lines >> step >> hash) round.announcements.emplace_back(step, hash);
  return round;
}

// Every snapshot file not seen before parses, and the store lists exactly the snapshot files of
// each page folder with a new one: a temporary file (".<name>.<8 hex digits>", left by a kill
// between naming a finished file and renaming it) is never taken for a snapshot. Snapshot files
// are never rewritten, so one seen whole stays whole. Returns how many were new.
int checkNewSnapshots(const std::string& folder, std::set<std::string>& seen, int kill) {
  const std::string root = folder + "/" + std::string(SnapshotStore::kFolderName);
  if (!test::fs::exists(root)) return 0;
  int added = 0;
  for (const auto& pageFolder : test::listNames(root)) {
    size_t files = 0;
    bool changed = false;
    for (const auto& name : test::listNames(root + "/" + pageFolder)) {
      const std::string path = root + "/" + pageFolder + "/" + name;
      if (name[0] == '.') {
        EXPECT_TRUE(g_regex_match_simple("^\\..+\\.[0-9a-f]{8}$", name.c_str(), G_REGEX_DEFAULT,
                                         G_REGEX_MATCH_DEFAULT))
            << "kill " << kill << " left \"" << path << "\"";
        continue;
      }
      ++files;
      if (!seen.insert(path).second) continue;
      changed = true;
      ++added;
      EXPECT_TRUE(g_regex_match_simple("^[0-9]{8}T[0-9]{6}\\.[0-9]{3}Z-[0-9a-f]{8}\\.json$", name.c_str(),
                                       G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT))
          << "kill " << kill << ": " << path;
      EXPECT_NO_THROW(Snapshot::fromJsonString(test::readFile(path))) << "kill " << kill << ": " << path;
    }
    // Page ids are UUIDs here, so the folder's name is the page's id.
    if (changed) {
      EXPECT_EQ(runUntilDone(SnapshotStore::list(folder, pageFolder)).size(), files)
          << "kill " << kill << ": " << pageFolder;
    }
  }
  return added;
}

// A file beside the manifest, written atomically: after each kill it is absent until a version
// was put in place, then whole, the version last put in place or the one being put in place.
class BesideFile {
 public:
  BesideFile(std::string path, char about, char replaced, std::function<void(const std::string&)> read)
      : _path(std::move(path)), _about(about), _replaced(replaced), _read(std::move(read)) {}

  void check(const Round& round, int kill) {
    std::optional<std::string> replaced = _onDisk, inFlight;
    for (const auto& [step, hash] : round.announcements) {
      if (step == _replaced) {
        replaced = hash;
        inFlight.reset();
        ++versionsWritten;
      } else if (step == _about) {
        inFlight = hash;
      }
    }
    if (!test::fs::exists(_path)) {
      ASSERT_FALSE(replaced) << "kill " << kill << ": " << _path << " written before is gone";
      return;
    }
    std::string text = test::readFile(_path);
    _onDisk = hashOf(text);
    ASSERT_TRUE(_onDisk == replaced || _onDisk == inFlight)
        << "kill " << kill << " left " << _path << " neither as last written nor as being written";
    ASSERT_NO_THROW(_read(text)) << "kill " << kill << ": " << _path;
  }

  int versionsWritten = 0;

 private:
  std::string _path;
  char _about, _replaced;
  std::function<void(const std::string&)> _read;
  std::optional<std::string> _onDisk;  // none until the writer has put one in place
};

TEST(CrashSafety, ManifestIsWholeAfterEveryKill) {
  test::setDocumentsDirectory(std::string(g_get_home_dir()) + "/Documents");
  auto project = makeNovel();
  const std::string folder = project->path;
  const std::string manifest = folder + "/" + std::string(ProjectService::kManifestName);
  const char* configured = std::getenv("PLOTLOOM_CRASH_KILLS");
  const int kills = configured ? std::atoi(configured) : 100;
  std::mt19937 random(20261214);

  int killedMidWrite = 0, versionsWritten = 0, merges = 0;
  BesideFile stats(WritingStatsService::pathIn(folder), 'a', 'r',
                   [](const std::string& text) { WritingStats::fromJsonString(text); });
  BesideFile details(NovelDetailsService::pathIn(folder), 'D', 'd',
                     [](const std::string& text) { NovelDetails::fromJsonString(text); });
  BesideFile notes(StoryNotesService::pathIn(folder), 'N', 'n',
                   [](const std::string& text) { StoryNotesService::fromJsonString(text); });
  BesideFile presets(ExportPresetsService::pathIn(folder), 'P', 'p',
                     [](const std::string& text) { ExportPresets::fromJsonString(text); });
  std::set<std::string> leftoverTemporaries;
  std::set<std::string> snapshotFiles;
  int snapshotsTaken = 0;
  std::string onDisk = hashOf(test::readFile(manifest));
  for (int kill = 0; kill < kills; ++kill) {
    // From before the writer has read the novel to well into its stream of changes.
    auto workFor = std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 400)(random));
    Round round = killAfter(folder, random(), workFor);
    if (HasFailure()) return;

    // What may be on disk: the last version put in place (or the one from before this round),
    // and the one announced after it, whose replacement may or may not have happened.
    std::string replaced = onDisk;
    std::optional<std::string> inFlight;
    for (const auto& [step, hash] : round.announcements) {
      if (step == 'M') ++merges;  // another computer's version taken in
      if (step != 'A' && step != 'R') continue;  // another file's
      if (step == 'R') {
        replaced = hash;
        inFlight.reset();
        ++versionsWritten;
      } else {
        inFlight = hash;
      }
    }
    if (inFlight) ++killedMidWrite;
    std::string text = test::readFile(manifest);
    onDisk = hashOf(text);
    ASSERT_TRUE(onDisk == replaced || onDisk == inFlight)
        << "kill " << kill << " after " << workFor.count() << " ms left a manifest of " << text.size()
        << " bytes that is neither the version last written nor the one being written";
    ASSERT_NO_THROW(NovelProject::fromJsonString(text)) << "kill " << kill;

    // The files beside it likewise.
    stats.check(round, kill);
    details.check(round, kill);
    notes.check(round, kill);
    presets.check(round, kill);
    if (HasFailure()) return;

    snapshotsTaken += checkNewSnapshots(folder, snapshotFiles, kill);
    if (HasFailure()) return;

    // Nothing left behind can pass for a manifest: a later start finds exactly this project.
    for (const auto& name : test::listNames(folder)) {
      if (name == ProjectService::kManifestName || name == WritingStatsService::kFileName ||
          name == NovelDetailsService::kFileName || name == StoryNotesService::kFileName ||
          name == ExportPresetsService::kFileName || name == SnapshotStore::kFolderName ||
          name.ends_with(".odt"))
        continue;
      // A kill in the instant between naming a finished temporary file and renaming it over
      // its target leaves ".<target>.<8 hex digits>", which nothing ever reads.
      ASSERT_TRUE(g_regex_match_simple("^\\..+\\.[0-9a-f]{8}$", name.c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT))
          << "kill " << kill << " left \"" << name << "\" in the project folder";
      leftoverTemporaries.insert(name);
    }
    auto listed = runUntilDone(store.listRecentProjects());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->id, project->id);
  }
  std::printf("Kills survived: %d; versions written: %d; kills during a replacement: %d; leftover temporary "
              "files: %d\n",
              kills, versionsWritten, killedMidWrite, static_cast<int>(leftoverTemporaries.size()));
  EXPECT_GT(versionsWritten, 0) << "the writer never got to write";
  std::printf("Versions of another computer merged: %d\n", merges);
  EXPECT_GT(merges, 0) << "the writer never got to merge another computer's version";
  EXPECT_GT(stats.versionsWritten, 0) << "the writer never got to write its stats";
  EXPECT_GT(details.versionsWritten, 0) << "the writer never got to write its details";
  EXPECT_GT(notes.versionsWritten, 0) << "the writer never got to write its story notes";
  EXPECT_GT(presets.versionsWritten, 0) << "the writer never got to write its export presets";
  std::printf("Snapshot files checked: %d\n", snapshotsTaken);
  EXPECT_GT(snapshotsTaken, 0) << "the writer never got to take a snapshot";
}

}  // namespace
}  // namespace plotloom
