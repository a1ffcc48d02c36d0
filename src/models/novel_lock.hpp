// NovelLock: the small file an open novel keeps in its folder, saying on which computer, by whom
// and since when it is open, so that the other computer can say so.
#pragma once

#include "core/date_time.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plotloom {

class NovelLock {
 public:
  // Rewritten while the novel is open this often; a lock not rewritten for kStaleAfter is left
  // by a window that is gone (a crash, a computer switched off) and counts for nothing.
  static constexpr std::chrono::minutes kRefreshEvery{1};
  static constexpr std::chrono::minutes kStaleAfter{5};

  std::string host;  // the computer's name
  std::string user;  // the user's login name
  int64_t pid = 0;   // the process on that computer
  DateTime since;      // when the novel was opened
  DateTime refreshed;  // when the lock was last written

  // The lock of this process, opened now.
  static NovelLock ofThisProcess(DateTime now);

  enum class Standing {
    kOurs,             // this process's own
    kAnotherComputer,  // a fresh lock of another computer: the novel is open there
    kAnotherWindow,    // a fresh lock of another process on this computer
    kStale,            // left behind: its process is gone, or not refreshed for kStaleAfter
  };
  // How the lock stands, seen from `host`/`pid` at `now`. `alive` says whether a process of this
  // computer still runs.
  Standing standing(std::string_view thisHost, int64_t thisPid, DateTime now,
                    const std::function<bool(int64_t pid)>& alive) const;
  // The same, for this process.
  Standing standing(DateTime now) const;

  // "This novel is open on “laptop” since 14:02." (a day before today: "since 15 Dec, 14:02").
  std::string openElsewhereMessage(DateTime now) const;

  std::string toJsonString() const;
  // Throws FormatError; a lock of a later version is read by the members it shares.
  static NovelLock fromJsonString(std::string_view text);

  bool operator==(const NovelLock&) const = default;
};

}  // namespace plotloom
