// Helpers shared by the tests: temporary directories, files and the projects folder.
#pragma once

#include "core/gio.hpp"
#include "models/story_note.hpp"

#include <glib.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace plotloom::test {

namespace fs = std::filesystem;

// A fresh directory under the test's private home, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = std::string(g_get_home_dir()) + "/tmp-XXXXXX";
    _path = g_mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(_path, ignored);
  }
  const std::string& path() const { return _path; }
  std::string operator/(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Points the desktop's documents directory at `path` (or reports none when it is empty), as
// the user-dirs file of the private home says.
inline void setDocumentsDirectory(const std::string& path) {
  std::string config = g_get_user_config_dir();
  fs::create_directories(config);
  std::string line = path.empty() ? "" : "XDG_DOCUMENTS_DIR=\"" + path + "\"\n";
  writeFile(config + "/user-dirs.dirs", line);
  g_reload_user_special_dirs_cache();
}

// Names of the entries of a directory, sorted.
inline std::vector<std::string> listNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The files of a novel's folder, sorted, without the locks of the windows that have it open (each
// written when its novel opens, whenever that write ends).
inline std::vector<std::string> novelFiles(const std::string& path) {
  auto names = listNames(path);
  std::erase_if(names, [](const std::string& name) { return name.starts_with(".plotloom-lock-"); });
  return names;
}

// Limits the size of files this process may write, as a full disk would, while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &_saved);
    rlimit limit = _saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &_saved); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit _saved{};
};

// An entry of the story notes, as the writer would have made it.
inline std::shared_ptr<StoryNote> makeStoryNote(const std::string& id, StoryNote::Kind kind, const std::string& name,
                                                std::vector<std::string> alsoCalled = {},
                                                const std::string& summary = "") {
  auto note = std::make_shared<StoryNote>();
  note->id = id;
  note->kind = kind;
  note->name = name;
  note->alsoCalled = std::move(alsoCalled);
  note->summary = summary;
  return note;
}

}  // namespace plotloom::test
