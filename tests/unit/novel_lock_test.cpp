// The lock an open novel keeps in its folder: how it stands seen from here, and its file.
#include "models/novel_lock.hpp"
#include "services/novel_lock_service.hpp"

#include "core/errors.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

DateTime at(const char* text) { return DateTime::parse(text); }

// The clock, the host, the process and the liveness check are all passed in, so each standing can
// be tested without a second computer or real waiting.
TEST(NovelLock, StandsByComputerProcessAndAge) {
  const DateTime now = at("2026-12-15T14:10:00Z");
  const auto minutesAgo = [&](int minutes) {
    // The cast comes before the multiplication because 90 minutes are 5,400,000,000 microseconds,
    // more than a 32-bit int can hold. A negative number of minutes gives a time in the future.
    return DateTime::fromMicroseconds(now.microsecondsSinceEpoch() - int64_t(minutes) * 60'000'000, true);
  };
  using Standing = NovelLock::Standing;
  struct Case {
    const char* what;
    const char* host;
    int64_t pid;
    int refreshedMinutesAgo;
    Standing expected;
  };
  // The limit lies between 5 minutes, still open, and 6, stale. This process's own lock is exempt
  // from it, as the case of 60 minutes shows. Host and process count together: process 100 on
  // "laptop" is not ours although the number matches. A time 30 minutes ahead counts as fresh, so
  // a computer whose clock runs fast does not lose its lock.
  const Case cases[] = {
      {"this process's own", "desk", 100, 0, Standing::kOurs},
      {"this process's own, however old", "desk", 100, 60, Standing::kOurs},
      {"another computer's, fresh", "laptop", 100, 1, Standing::kAnotherComputer},
      {"another computer's, just before it goes stale", "laptop", 7, 5, Standing::kAnotherComputer},
      {"another computer's, not refreshed for longer", "laptop", 7, 6, Standing::kStale},
      {"another computer's, its clock ahead of ours", "laptop", 7, -30, Standing::kAnotherComputer},
      {"another window of this computer", "desk", 200, 0, Standing::kAnotherWindow},
      {"left by a process of this computer that is gone", "desk", 300, 0, Standing::kStale},
      {"another window of this computer, not refreshed", "desk", 200, 10, Standing::kStale},
  };
  // Stands in for asking the system which processes run. Process 7 is not among them, yet the
  // laptop's lock holds, because process numbers here say nothing about another computer.
  const auto alive = [](int64_t pid) { return pid == 100 || pid == 200; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NovelLock lock;
    lock.host = c.host;
    lock.pid = c.pid;
    // Older than any refresh in the table, so a standing worked out from the opening time instead
    // of the last refresh would make even the fresh locks stale.
    lock.since = minutesAgo(90);
    lock.refreshed = minutesAgo(c.refreshedMinutesAgo);
    EXPECT_EQ(lock.standing("desk", 100, now, alive), c.expected);
  }
  // Seen from this very process.
  const auto ours = NovelLock::ofThisProcess(DateTime::now());
  EXPECT_EQ(ours.standing(DateTime::now()), Standing::kOurs);
  EXPECT_EQ(ours.pid, getpid());
}

TEST(NovelLock, SaysWhereAndSinceWhen) {
  NovelLock lock;
  lock.host = "laptop";
  lock.since = DateTime::now();
  const std::string message = lock.openElsewhereMessage(DateTime::now());
  // rfind with position 0 can match only at the very beginning, which makes this a test of the
  // prefix.
  EXPECT_EQ(message.rfind("This novel is open on \u201claptop\u201d since ", 0), 0u) << message;
  // The time depends on the clock and the time zone, so only the length is compared: any "HH:MM"
  // is as long as "14:02". A day added to the message would make it longer and fail.
  EXPECT_EQ(message.size(), std::string("This novel is open on \u201claptop\u201d since 14:02.").size()) << message;
  // Opened on an earlier day: the day too.
  lock.since = DateTime::fromMicroseconds(DateTime::now().microsecondsSinceEpoch() - 3 * 86'400'000'000LL);
  // The comma is the sign of the added day; the exact length above leaves no room for one in the
  // message of the same day.
  EXPECT_NE(lock.openElsewhereMessage(DateTime::now()).find(", "), std::string::npos)
      << lock.openElsewhereMessage(DateTime::now());
}

TEST(NovelLockService, EachComputerHasItsOwnFileAndOnlyItsOwnIsReleased) {
  TempDir dir;
  EXPECT_EQ(runUntilDone(NovelLockService::openElsewhere(dir.path())), std::nullopt) << "none yet";
  const auto ours = NovelLock::ofThisProcess(DateTime::now());
  runUntilDone(NovelLockService::write(dir.path(), ours));
  EXPECT_TRUE(fs::exists(NovelLockService::ownPathIn(dir.path())));
  auto read = runUntilDone(NovelLockService::readOwn(dir.path()));
  // Stops the test here if nothing was read, since the next lines look into the optional.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->host, ours.host);
  EXPECT_EQ(read->pid, ours.pid);
  EXPECT_EQ(read->since.microsecondsSinceEpoch(), ours.since.microsecondsSinceEpoch());
  EXPECT_TRUE(read->since.isUtc()) << "written in UTC, for a computer in another time zone";
  EXPECT_EQ(runUntilDone(NovelLockService::openElsewhere(dir.path())), std::nullopt) << "ours is not elsewhere";

  // Two other computers: each its own file; the one refreshed last is the one told.
  auto laptop = ours, tablet = ours;
  laptop.host = "laptop";
  tablet.host = "Anna's tablet/2";
  // One minute behind the laptop, still within the five that a lock stays fresh. Both others
  // therefore count as open, and the later refresh has to decide.
  tablet.refreshed = DateTime::fromMicroseconds(ours.refreshed.microsecondsSinceEpoch() - 60'000'000);
  runUntilDone(NovelLockService::write(dir.path(), laptop));
  runUntilDone(NovelLockService::write(dir.path(), tablet));
  EXPECT_TRUE(fs::exists(dir / ".plotloom-lock-laptop"));
  EXPECT_TRUE(fs::exists(dir / ".plotloom-lock-Anna_s_tablet_2")) << "a plain file name whatever the computer's";
  // This computer's own lock is counted as well; leaving it out is up to openElsewhere.
  EXPECT_EQ(runUntilDone(NovelLockService::readAll(dir.path())).size(), 3u);
  auto elsewhere = runUntilDone(NovelLockService::openElsewhere(dir.path()));
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->host, "laptop");

  // Releasing removes only this computer's own.
  runUntilDone(NovelLockService::release(dir.path()));
  EXPECT_FALSE(fs::exists(NovelLockService::ownPathIn(dir.path())));
  EXPECT_TRUE(fs::exists(dir / ".plotloom-lock-laptop"));
  runUntilDone(NovelLockService::release(dir.path()));  // gone already: nothing happens

  // An unreadable lock, or one of a later version, is read as well as it can be: nothing, or the
  // members it shares.
  fs::remove(dir / ".plotloom-lock-Anna_s_tablet_2");
  for (const char* unreadable : {"", "{", "[]", R"({"version":1})", R"({"version":1,"host":"x","since":"soon"})"}) {
    writeFile(dir / ".plotloom-lock-laptop", unreadable);
    EXPECT_EQ(runUntilDone(NovelLockService::openElsewhere(dir.path())), std::nullopt) << unreadable;
  }
  // A current time in UTC, because a fixed date would soon be past the five minutes and the lock
  // would be stale whatever its version.
  const auto now = DateTime::fromMicroseconds(DateTime::now().microsecondsSinceEpoch(), true).toIsoString();
  writeFile(dir / ".plotloom-lock-laptop",
            R"({"version":2,"host":"laptop","since":")" + now + R"(","refreshed":")" + now + R"(","os":"x"})");
  read = runUntilDone(NovelLockService::openElsewhere(dir.path()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->host, "laptop");
  // The text names no process, and the missing number reads as 0 without making the lock
  // unreadable.
  EXPECT_EQ(read->pid, 0);
  // A computer without a name still gets a usable file name, not one that ends in a bare dash.
  EXPECT_EQ(NovelLockService::fileNameFor(""), ".plotloom-lock-computer");
}

}  // namespace
