/*
 * Makes, judges and serialises the record by which one process tells others that it holds a novel
 * open. A record starts in ofThisProcess, passes through toJsonString and fromJsonString as text,
 * and is then weighed by standing against the reader's own host, process id and clock. The short
 * form of standing supplies those values itself and asks the system about the process, while the
 * long one takes them as arguments. Times are stored in UTC and turned to local time only for the
 * message.
 */
#include "models/novel_lock.hpp"

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

#include <glib.h>
#include <signal.h>
#include <simdjson.h>
#include <unistd.h>

#include <cerrno>

namespace plotloom {

namespace {

constexpr int64_t kVersion = 1;

// Whether a process of this computer runs: signal 0 asks without sending anything.
bool processRuns(int64_t pid) {
  // To kill, 0 and negative numbers mean process groups, so signal 0 could succeed without any
  // such process. A lock read without a "pid" holds 0 and ends here.
  if (pid <= 0) return false;
  // EPERM means that the process exists but belongs to another user, so it counts as running.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string localText(const DateTime& time, const char* format) {
  GDateTime* local = g_date_time_new_from_unix_local(time.microsecondsSinceEpoch() / 1'000'000);
  if (!local) return "";
  gchar* text = g_date_time_format(local, format);
  std::string result = text ? text : "";
  g_free(text);
  g_date_time_unref(local);
  return result;
}

}  // namespace

NovelLock NovelLock::ofThisProcess(DateTime now) {
  NovelLock lock;
  lock.host = g_get_host_name();
  lock.user = g_get_user_name();
  lock.pid = static_cast<int64_t>(getpid());
  lock.since = now;
  lock.refreshed = now;
  return lock;
}

NovelLock::Standing NovelLock::standing(std::string_view thisHost, int64_t thisPid, DateTime now,
                                        const std::function<bool(int64_t)>& alive) const {
  const bool here = host == thisHost;
  // This comes before the age test, so a process late with its refresh still knows its own lock.
  if (here && pid == thisPid) return Standing::kOurs;
  const int64_t age = now.microsecondsSinceEpoch() - refreshed.microsecondsSinceEpoch();
  const int64_t staleAfter = std::chrono::duration_cast<std::chrono::microseconds>(kStaleAfter).count();
  // A lock from the future (another computer's clock ahead) is as fresh as one written now.
  if (age > staleAfter) return Standing::kStale;
  // A process id means something only on its own computer, so `alive` is asked for this host
  // alone; for another host, age is the only evidence.
  if (here) return alive(pid) ? Standing::kAnotherWindow : Standing::kStale;
  return Standing::kAnotherComputer;
}

NovelLock::Standing NovelLock::standing(DateTime now) const {
  return standing(g_get_host_name(), static_cast<int64_t>(getpid()), now, processRuns);
}

std::string NovelLock::openElsewhereMessage(DateTime now) const {
  const bool today = localText(since, "%F") == localText(now, "%F");
  const std::string when = today ? localText(since, "%H:%M") : localText(since, "%-d %b, %H:%M");
  return "This novel is open on \u201c" + host + "\u201d since " + when + ".";
}

std::string NovelLock::toJsonString() const {
  JsonWriter out(128 + host.size() + user.size());
  out.beginObject();
  out.key("version").integer(kVersion);
  out.key("host").string(host);
  out.key("user").string(user);
  out.key("pid").integer(pid);
  // In UTC: the other computer may live in another time zone.
  out.key("since").string(DateTime::fromMicroseconds(since.microsecondsSinceEpoch(), true).toIsoString());
  out.key("refreshed").string(DateTime::fromMicroseconds(refreshed.microsecondsSinceEpoch(), true).toIsoString());
  out.endObject();
  return out.take();
}

NovelLock NovelLock::fromJsonString(std::string_view text) {
  simdjson::dom::parser parser;
  JsonObjectReader in(JsonObjectReader::parseObject(parser, text));
  in.requiredVersion();
  NovelLock lock;
  lock.host = in.requiredString("host");
  lock.user = in.optionalString("user", "");
  lock.pid = in.optionalInteger("pid", 0);
  lock.since = in.requiredDateTime("since");
  lock.refreshed = in.requiredDateTime("refreshed");
  return lock;
}

}  // namespace plotloom
