// NovelFilesSync: keeps the files beside an open novel's manifest one with what is on disk.
#include "novel/novel_files_sync.hpp"

#include "core/async_event.hpp"
#include "core/errors.hpp"
#include "core/gio.hpp"
#include "core/text.hpp"
#include "core/timer.hpp"
#include "core/uuid.hpp"
#include "services/export_presets_service.hpp"
#include "services/novel_details_service.hpp"
#include "services/snapshot_store.hpp"
#include "services/story_notes_service.hpp"
#include "services/writing_stats_service.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace plotloom {

using namespace std::chrono_literals;

namespace {

// Shortens an error's text for one line of a message. Without a newline, `find` gives npos and the
// whole text comes back.
std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

std::string inQuotes(const std::string& text) {
  return "\u201c" + text + "\u201d";
}

// "20261215-140211-ABCDEFG": the date, the time and the device that made the copy.
bool isSyncthingStamp(std::string_view text) {
  // The shortest stamp is 17 characters: eight digits, a dash, six digits, a dash and at least one
  // character for the device. The check also keeps every index read below within the text.
  if (text.size() < 17) return false;
  for (size_t i = 0; i < 15; ++i) {
    const bool dash = i == 8;
    if (dash ? text[i] != '-' : !g_ascii_isdigit(text[i])) return false;
  }
  if (text[15] != '-') return false;
  // A dot or another dash after the second dash fails here, so the caller has to cut off the
  // file's extension before asking.
  return std::all_of(text.begin() + 16, text.end(), [](char c) { return g_ascii_isalnum(c); });
}

// What a sync tool puts into a conflict copy's name: ".sync-conflict-20261215-140211-ABCDEFG" or
// " (laptop's conflicted copy 2026-12-15)".
bool isConflictTag(std::string_view tag) {
  constexpr std::string_view kSyncthing = ".sync-conflict-";
  if (tag.starts_with(kSyncthing)) return isSyncthingStamp(tag.substr(kSyncthing.size()));
  return tag.size() > 3 && tag.starts_with(" (") && tag.ends_with(")") &&
         tag.find("conflicted copy") != std::string_view::npos;
}

// Compares the entries pointed to, in order: the same entries in another order count as different,
// and so do lists of different lengths.
bool sameNotes(const StoryNotes& a, const StoryNotes& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return *x == *y; });
}

// The result points into `notes` itself and lasts only as long as that list is unchanged. The
// merge below asks for it on its three inputs, never on the list it is still filling.
const std::shared_ptr<StoryNote>* noteWithId(const StoryNotes& notes, const std::string& id) {
  for (const auto& note : notes)
    if (note->id == id) return &note;
  return nullptr;
}

// Three versions of one value: what only one side changed comes from that side, this side's
// where both did (`both` says so). Without a base, a value only one side has is taken.
template <typename T>
T threeWay(const T* base, const T& ours, const T& theirs, const T& empty, bool* both = nullptr) {
  // With a base of 500, ours 500 and theirs 800 give 800; ours 600 and theirs 800 give 600 and set
  // `both`. A removed value counts as a change: base 500, ours empty, theirs 500 gives empty.
  // Without a base that removal cannot be told from an addition there, so 500 comes back.
  if (ours == theirs) return ours;
  if (base) {
    if (ours == *base) return theirs;
    if (theirs == *base) return ours;
  } else {
    if (ours == empty) return theirs;
    if (theirs == empty) return ours;
  }
  // Set to true but never back to false, so that one flag can gather the outcome of several calls.
  if (both) *both = true;
  return ours;
}

std::string bothChangedLine(const std::vector<std::string>& names, const char* singular, const char* plural) {
  // An empty line means there is nothing to tell; `check` and `takeConflictCopy` test for it
  // before they call `tell`.
  if (names.empty()) return "";
  if (names.size() == 1)
    return std::string("The ") + singular + " " + inQuotes(names[0]) +
           " was changed here and on another computer: both are kept, the other as " +
           inQuotes(names[0] + std::string(NovelFilesSync::kFromElsewhere)) + ".";
  return countedText(static_cast<int64_t>(names.size()), singular, plural) +
         " were changed here and on another computer: both versions of each are kept, the others named "
         "\u201c\u2026" +
         std::string(NovelFilesSync::kFromElsewhere) + "\u201d.";
}

// A file kind through its own text form; an empty text is no file.
template <typename T, typename Merge>
NovelFilesSync::File typedFile(std::string name, std::string what, std::function<const T*()> ours,
                               std::function<void(T)> take, T (*parse)(std::string_view), Merge merge) {
  NovelFilesSync::File file;
  file.name = std::move(name);
  file.what = what;
  // Nothing while the window holds no value yet. `check` and `takeConflictCopy` then leave the
  // disk alone, since there is nothing to merge with.
  file.ours = [ours]() -> std::optional<std::string> {
    const T* held = ours();
    if (!held) return std::nullopt;
    return held->toJsonString();
  };
  auto read = [parse, what](const std::string& text) {
    if (text.empty()) return T();
    return withFormatContext("Cannot read " + what, [&] { return parse(text); });
  };
  // Throws when either side's text cannot be parsed, and the callers treat that as an unreadable
  // file. An unreadable base only leaves `start` empty, which makes the merge more cautious: it
  // can no longer recognise deletions.
  file.merge = [read, merge](const std::string* base, const std::string& oursText,
                             const std::string& theirsText) {
    const T theirs = read(theirsText);
    const T mine = read(oursText);
    std::optional<T> start;
    if (base) {
      try {
        start = read(*base);
      } catch (const std::exception& e) {
        // Ours, so readable; without it both sides count as changed.
        std::fprintf(stderr, "[Sync] The version last read or written here cannot be read: %s\n", e.what());
      }
    }
    NovelFilesSync::Merged merged;
    T value = merge(start ? &*start : nullptr, mine, theirs, merged);
    merged.text = value.toJsonString();
    // Both flags compare parsed values, not texts. A file that differs only in its spacing is
    // therefore no reason to write it again.
    merged.sameAsOurs = value == mine;
    merged.sameAsTheirs = value == theirs;
    return merged;
  };
  file.take = [read, take](const std::string& text) { take(read(text)); };
  return file;
}

// The records of a text form whose equality is by contents (the story notes hold pointers).
struct NotesValue {
  StoryNotes notes;
  std::string toJsonString() const { return StoryNotesService::toJsonString(notes); }
  bool operator==(const NotesValue& other) const { return sameNotes(notes, other.notes); }
  static NotesValue fromJsonString(std::string_view text) {
    return NotesValue{StoryNotesService::fromJsonString(text)};
  }
};

}  // namespace

// --- The merges ----------------------------------------------------------------------------------

WritingStats NovelFilesSync::mergeStats(const WritingStats* base, const WritingStats& ours,
                                        const WritingStats& theirs) {
  WritingStats merged;
  merged.days = ours.days;
  // The larger count of a day wins: 400 here and 650 there give 650, not 1050. Adding them would
  // count words twice that both computers already know of, and the sum would grow each time the
  // same copy was merged.
  for (const auto& [day, words] : theirs.days) {
    auto& kept = merged.days[day];
    kept = std::max(kept, words);
  }
  // One sprint per start time: a sprint is never changed once kept, so the same start is the
  // same sprint.
  std::map<int64_t, WritingSprint> sprints;
  // Theirs go in first and ours second, so ours replaces theirs at the same start. The map also
  // sorts by start time, which the trimming below relies on.
  for (const auto& sprint : theirs.sprints)
    sprints.insert_or_assign(sprint.start.microsecondsSinceEpoch(), sprint);
  for (const auto& sprint : ours.sprints)
    sprints.insert_or_assign(sprint.start.microsecondsSinceEpoch(), sprint);
  for (auto& [start, sprint] : sprints) merged.sprints.push_back(std::move(sprint));
  // The oldest sprints go, as they come first: with a limit of 3 and 5 sprints, the first 2 are
  // erased. The comparison has to come before the subtraction, which is unsigned and would wrap
  // around for a shorter list.
  if (merged.sprints.size() > WritingStats::kMostSprints)
    merged.sprints.erase(
        merged.sprints.begin(),
        merged.sprints.begin() + static_cast<ptrdiff_t>(merged.sprints.size() - WritingStats::kMostSprints));

  const WritingTargets* baseTargets = base ? &base->targets : nullptr;
  const std::optional<int64_t> none;
  merged.targets.novel =
      threeWay(baseTargets ? &baseTargets->novel : nullptr, ours.targets.novel, theirs.targets.novel, none);
  merged.targets.daily =
      threeWay(baseTargets ? &baseTargets->daily : nullptr, ours.targets.daily, theirs.targets.daily, none);
  std::set<std::string> chapters;
  for (const auto* each : {&ours.targets, &theirs.targets}) {
    for (const auto& [id, words] : each->chapters) chapters.insert(id);
  }
  if (baseTargets)
    for (const auto& [id, words] : baseTargets->chapters) chapters.insert(id);
  for (const auto& id : chapters) {
    // The outer optional says whether there is a base at all, the inner one whether the base had a
    // target for this chapter. A known base without a target must not look like no base:
    // `threeWay` gets a pointer to an empty value in the first case and nullptr in the second.
    std::optional<std::optional<int64_t>> start;
    if (baseTargets) start = baseTargets->chapter(id);
    auto target =
        threeWay(start ? &*start : nullptr, ours.targets.chapter(id), theirs.targets.chapter(id), none);
    // A chapter whose target was removed comes out empty and gets no entry.
    if (target) merged.targets.chapters[id] = *target;
  }
  return merged;
}

NovelFilesSync::NotesMerged NovelFilesSync::mergeStoryNotes(const StoryNotes* base, const StoryNotes& ours,
                                                            const StoryNotes& theirs) {
  NotesMerged merged;
  // When only one side changed, its list is taken whole, with its order and its deletions. The
  // entry by entry merge below would keep this side's order even if the other had only rearranged
  // the notes.
  if (base && sameNotes(ours, *base)) {
    merged.notes = theirs;
    return merged;
  }
  if ((base && sameNotes(theirs, *base)) || sameNotes(ours, theirs)) {
    merged.notes = ours;
    return merged;
  }
  // Gives nullptr both without a base and for an entry the base did not have. Either way the entry
  // counts as new and is not taken for one deleted on the other side.
  auto inBase = [&](const std::string& id) { return base ? noteWithId(*base, id) : nullptr; };
  // The other side's version of an entry, as an entry of its own right after this side's, unless
  // it is there already (the same copy merged before).
  std::vector<std::pair<std::string, std::shared_ptr<StoryNote>>> copies;  // after the entry of that id
  // Called after this side's version is in `merged.notes`. The copy is compared with its id set
  // equal to each candidate's, because an earlier merge gave it a fresh one. `ours` is searched
  // too, since an earlier copy may stand further down and not be in the result yet.
  auto otherAsWell = [&](const StoryNote& other) {
    auto copy = std::make_shared<StoryNote>(other);
    copy->name = other.name + std::string(kFromElsewhere);
    for (const auto& note : merged.notes) {
      auto withItsId = *copy;
      withItsId.id = note->id;
      if (*note == withItsId) return;
    }
    for (const auto& note : ours) {
      auto withItsId = *copy;
      withItsId.id = note->id;
      if (*note == withItsId) return;
    }
    copy->id = generateUuidV4();
    // Held back until every other entry is placed. Put in at once, the copy could be parted from
    // its original by a note that the next loop inserts after that original.
    copies.emplace_back(other.id, copy);
    merged.keptTwice.push_back(other.name);
  };
  // The result follows this side's order. Of an entry in both lists, the changed version wins if
  // just one side changed it; if both did, or no base tells, ours stays and theirs is added under
  // another name.
  for (const auto& note : ours) {
    const auto* other = noteWithId(theirs, note->id);
    const auto* start = inBase(note->id);
    if (!other) {
      // Deleted there: it goes, unless it changed here.
      if (!start || !(**start == *note)) merged.notes.push_back(note);
      continue;
    }
    if (**other == *note) {
      merged.notes.push_back(note);
    } else if (start && **start == *note) {
      merged.notes.push_back(*other);
    } else if (start && **start == **other) {
      merged.notes.push_back(note);
    } else {
      merged.notes.push_back(note);
      otherAsWell(**other);
    }
  }
  // Those only the other side has, after the entry they follow there.
  for (size_t i = 0; i < theirs.size(); ++i) {
    const auto& note = theirs[i];
    if (noteWithId(ours, note->id)) continue;
    const auto* start = inBase(note->id);
    // Deleted here: it goes, unless it changed there.
    if (start && **start == *note) continue;
    // Without any predecessor in the result the note goes to the front. Otherwise it goes after
    // the nearest one: theirs A, X, Y and ours A, B give A, X, B first, then Y finds X and the
    // list is A, X, Y, B.
    auto at = merged.notes.begin();
    // Tests before it decrements, so the unsigned index runs from i - 1 down to 0 without
    // wrapping, and not at all when i is 0.
    for (size_t j = i; j-- > 0;) {
      auto found = std::find_if(merged.notes.begin(), merged.notes.end(),
                                [&](const auto& each) { return each->id == theirs[j]->id; });
      if (found != merged.notes.end()) {
        at = found + 1;
        break;
      }
    }
    merged.notes.insert(at, note);
  }
  for (auto& [id, copy] : copies) {
    auto at = std::find_if(merged.notes.begin(), merged.notes.end(),
                           [&](const auto& each) { return each->id == id; });
    merged.notes.insert(at == merged.notes.end() ? at : at + 1, copy);
  }
  return merged;
}

NovelFilesSync::DetailsMerged NovelFilesSync::mergeDetails(const NovelDetails* base, const NovelDetails& ours,
                                                           const NovelDetails& theirs) {
  DetailsMerged merged;
  // One flag for both fields: a clash in either asks for the other version to be kept. This method
  // only reports it; the callers of the merge write the file.
  bool both = false;
  const std::string empty;
  merged.details.author = threeWay(base ? &base->author : nullptr, ours.author, theirs.author, empty, &both);
  merged.details.contact =
      threeWay(base ? &base->contact : nullptr, ours.contact, theirs.contact, empty, &both);
  merged.otherKeptAside = both;
  return merged;
}

NovelFilesSync::PresetsMerged NovelFilesSync::mergePresets(const ExportPresets* base,
                                                           const ExportPresets& ours,
                                                           const ExportPresets& theirs) {
  PresetsMerged merged;
  // As with the notes, a change on one side only brings that side's list whole. Below, presets are
  // matched by name, so a renamed one counts as the old one deleted and a new one added.
  if (base && ours == *base) {
    merged.presets = theirs;
    return merged;
  }
  if ((base && theirs == *base) || ours == theirs) {
    merged.presets = ours;
    return merged;
  }
  auto inBase = [&](const std::string& name) { return base ? base->named(name) : nullptr; };
  for (const auto& preset : ours.presets) {
    const auto* other = theirs.named(preset.name);
    const auto* start = inBase(preset.name);
    if (!other) {
      // Missing there and unchanged here since the base means deleted there, so it goes. One that
      // changed here, or that the base does not have, stays.
      if (!start || !(*start == preset)) merged.presets.presets.push_back(preset);
      continue;
    }
    if (*other == preset || (start && *start == *other)) {
      merged.presets.presets.push_back(preset);
    } else if (start && *start == preset) {
      merged.presets.presets.push_back(*other);
    } else {
      merged.presets.presets.push_back(preset);
      const std::string name = other->name + std::string(kFromElsewhere);
      const auto* there = ours.named(name);
      // A preset of that name with the same options is the copy an earlier merge left, so no
      // second one is made. With other options the name is merely taken, and the loop below looks
      // for a free one.
      if (!there || !(there->options == other->options)) {
        merged.keptTwice.push_back(other->name);
        // Put after the rest: one of that name already here is this side's.
        ExportPreset copy(name, other->options);
        // If the name N is taken, it tries "N 2", then "N 3". `ours` is asked as well because its
        // later presets are not in the result yet and would otherwise meet the copy's name.
        for (int n = 2; ours.named(copy.name) || merged.presets.named(copy.name); ++n)
          copy.name = name + " " + std::to_string(n);
        merged.presets.presets.push_back(std::move(copy));
      }
    }
  }
  for (const auto& preset : theirs.presets) {
    // Presets of a name both sides have were settled above. The second test keeps a name already
    // in the result, such as that of a copy just made, from being added again.
    if (ours.named(preset.name) || merged.presets.named(preset.name)) continue;
    const auto* start = inBase(preset.name);
    if (start && *start == preset) continue;  // deleted here, unchanged there
    merged.presets.presets.push_back(preset);
  }
  return merged;
}

bool NovelFilesSync::isConflictCopyOf(std::string_view name, std::string_view original) {
  // A copy's name is always longer than the original. This also keeps the length computed at the
  // end from wrapping, since stem and extension together are as long as `original`.
  if (name.size() <= original.size()) return false;
  // Two places are tried for the tag: after the whole name, and between stem and extension. For
  // "a.json", the name "a.sync-conflict-20261215-140211-ABCDEFG.json" fails the first and passes
  // the second, where only the part between "a" and ".json" is left to test.
  if (name.starts_with(original) && isConflictTag(name.substr(original.size()))) return true;
  const size_t dot = original.rfind('.');
  if (dot == std::string_view::npos) return false;
  const auto stem = original.substr(0, dot);
  const auto extension = original.substr(dot);
  if (!name.starts_with(stem) || !name.ends_with(extension)) return false;
  return isConflictTag(name.substr(stem.size(), name.size() - stem.size() - extension.size()));
}

// --- The four files ------------------------------------------------------------------------------

NovelFilesSync::File NovelFilesSync::statsFile(std::function<const WritingStats*()> ours,
                                               std::function<void(WritingStats)> take) {
  // Neither tells anything nor keeps the other version aside: `mergeStats` settles every clash by
  // a rule of its own, so the last parameter is left unnamed.
  return typedFile<WritingStats>(
      std::string(WritingStatsService::kFileName), "the writing history", std::move(ours), std::move(take),
      &WritingStats::fromJsonString,
      [](const WritingStats* base, const WritingStats& mine, const WritingStats& theirs, Merged&) {
        return mergeStats(base, mine, theirs);
      });
}

NovelFilesSync::File NovelFilesSync::storyNotesFile(std::function<const StoryNotes*()> ours,
                                                    std::function<void(StoryNotes)> take) {
  // Held as a value of its own, so that a merge compares entries, not their records.
  auto held = std::make_shared<NotesValue>();
  std::function<const NotesValue*()> oursValue = [ours, held]() -> const NotesValue* {
    const StoryNotes* notes = ours();
    if (!notes) return nullptr;
    held->notes = *notes;
    return held.get();
  };
  std::function<void(NotesValue)> takeValue = [take](NotesValue value) { take(std::move(value.notes)); };
  return typedFile<NotesValue>(
      std::string(StoryNotesService::kFileName), "the story notes", std::move(oursValue),
      std::move(takeValue), &NotesValue::fromJsonString,
      [](const NotesValue* base, const NotesValue& mine, const NotesValue& theirs, Merged& out) {
        auto merged = mergeStoryNotes(base ? &base->notes : nullptr, mine.notes, theirs.notes);
        out.told = bothChangedLine(merged.keptTwice, "story note", "story notes");
        return NotesValue{std::move(merged.notes)};
      });
}

NovelFilesSync::File NovelFilesSync::detailsFile(std::function<const NovelDetails*()> ours,
                                                 std::function<void(NovelDetails)> take) {
  return typedFile<NovelDetails>(
      std::string(NovelDetailsService::kFileName), "the novel's details", std::move(ours), std::move(take),
      &NovelDetails::fromJsonString,
      [](const NovelDetails* base, const NovelDetails& mine, const NovelDetails& theirs, Merged& out) {
        auto merged = mergeDetails(base, mine, theirs);
        if (merged.otherKeptAside) {
          out.keepOtherAside = true;
          out.told =
              "The author or the contact lines were changed here and on another computer: this computer's "
              "stay, and the other's are kept in a file beside the novel's details.";
        }
        return merged.details;
      });
}

NovelFilesSync::File NovelFilesSync::presetsFile(std::function<const ExportPresets*()> ours,
                                                 std::function<void(ExportPresets)> take) {
  return typedFile<ExportPresets>(
      std::string(ExportPresetsService::kFileName), "the export presets", std::move(ours), std::move(take),
      &ExportPresets::fromJsonString,
      [](const ExportPresets* base, const ExportPresets& mine, const ExportPresets& theirs, Merged& out) {
        auto merged = mergePresets(base, mine, theirs);
        out.told = bothChangedLine(merged.keptTwice, "export preset", "export presets");
        return merged.presets;
      });
}

// --- Watching ------------------------------------------------------------------------------------

namespace {

// One registered file and what is known of it on disk.
struct Watched {
  NovelFilesSync::File file;
  // Keeps the contents as well as the stamp and the hash: they are the base of the next three-way
  // merge.
  std::shared_ptr<FileVersion> version = FileVersion::keepingContents();
  // Set while `check` runs for this file, so that one look at a time merges and writes it. A call
  // that comes meanwhile sets `again` and waits on `done`.
  bool checking = false;
  bool again = false;
  std::shared_ptr<AsyncEvent> done;  // the look under way
};

// Changes the version in place, so that everyone who got it from `versionOf` sees the new state.
// Without a stamp in `seen` nothing changes.
void adopt(FileVersion& version, const FileVersion& seen) {
  if (auto stamp = seen.stamp()) version.set(*stamp, seen.contentHash().value_or(0), seen.contents());
}

}  // namespace

// Held by shared_ptr by the coroutines and callbacks too, so it can outlive the NovelFilesSync.
// `alive` then tells them to stop, which is why it is tested again after a co_await before `tell`,
// `take` or a new step.
struct NovelFilesSync::State : std::enable_shared_from_this<NovelFilesSync::State> {
  bool alive = true;
  std::string folder;
  std::function<std::optional<std::string>()> backupsFolder;
  std::function<void(const std::string&)> tell;
  std::map<std::string, Watched> files;                    // by name; its elements stay where they are
  std::map<std::string, std::unique_ptr<Timer>> settling;  // by name, of a file or a conflict copy
  std::set<std::string> copiesTaking;
  std::set<std::string> copiesUnreadable;  // told once
  bool lookingAtFolder = false;
  // The snapshots' folder and the one of the page watched, with what hears of their changes.
  std::string snapshotsOf;
  std::function<void(const std::string&)> snapshotsChanged;
  GFileMonitor* snapshotsRoot = nullptr;
  GFileMonitor* snapshotsPage = nullptr;

  void stopWatchingSnapshots() {
    for (GFileMonitor** monitor : {&snapshotsRoot, &snapshotsPage}) {
      if (!*monitor) continue;
      // The handlers were connected with this bare pointer as their data. They have to be
      // disconnected before the state goes, or a late event would reach freed memory.
      g_signal_handlers_disconnect_matched(*monitor, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
      g_file_monitor_cancel(*monitor);
      g_object_unref(std::exchange(*monitor, nullptr));
    }
  }

  Watched* find(const std::string& name) {
    auto found = files.find(name);
    return found == files.end() ? nullptr : &found->second;
  }
  std::string pathOf(const std::string& name) const { return folder + "/" + name; }
};

NovelFilesSync::NovelFilesSync(std::string folder, std::function<std::optional<std::string>()> backupsFolder,
                               std::function<void(const std::string&)> tell)
    : _state(std::make_shared<State>()) {
  _state->folder = std::move(folder);
  _state->backupsFolder = std::move(backupsFolder);
  _state->tell = std::move(tell);
}

NovelFilesSync::~NovelFilesSync() {
  // Cleared first, so that a coroutine resumed later ends at its next test. Clearing `settling`
  // also drops the waiting callbacks, which hold the state themselves.
  _state->alive = false;
  _state->stopWatchingSnapshots();
  _state->settling.clear();
}

const std::string& NovelFilesSync::folder() const {
  return _state->folder;
}

void NovelFilesSync::add(File file) {
  auto name = file.name;
  // Adding a name again replaces its callbacks but keeps the version known so far.
  _state->files[name].file = std::move(file);
}

std::shared_ptr<FileVersion> NovelFilesSync::versionOf(std::string_view name) const {
  auto* watched = _state->find(std::string(name));
  return watched ? watched->version : nullptr;
}

bool NovelFilesSync::idle() const {
  if (!_state->settling.empty() || !_state->copiesTaking.empty() || _state->lookingAtFolder) return false;
  return std::none_of(_state->files.begin(), _state->files.end(),
                      [](const auto& each) { return each.second.checking; });
}

void NovelFilesSync::moveTo(std::string folder) {
  // Has to come first: both calls below build their paths from it.
  _state->folder = std::move(folder);
  adoptCarried(_state).detach();
  watchSnapshots(_state);
}

Task<void> NovelFilesSync::adoptCarried(std::shared_ptr<State> state) {
  // The files there were carried along from the version this window knew: changes are merged
  // against them from now on.
  std::vector<std::string> names;
  // The names are copied before the loop, so that no iterator into the map is held across a
  // co_await.
  for (const auto& [name, watched] : state->files) names.push_back(name);
  for (const auto& name : names) {
    auto* watched = state->find(name);
    try {
      // Read for the sake of `watched->version`; the text itself is dropped and `take` is not
      // called.
      auto reading = Files::readIfExists(state->pathOf(name), watched->version);
      co_await reading;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Sync] %s\n", e.what());
    }
    if (!state->alive) co_return;
  }
}

// The value behind the file's `ours` must hold this text already. When the write meets a conflict,
// `text` is gone and the merge starts from `ours`.
Task<void> NovelFilesSync::write(std::string name, std::string text) {
  return writeFile(_state, std::move(name), std::move(text));
}

void NovelFilesSync::changed(const std::string& name) {
  auto state = _state;
  // The snapshots' folder came: the page's folder may be in it already, with snapshots.
  if (name == SnapshotStore::kFolderName) {
    if (state->snapshotsOf.empty()) return;
    const std::string pageId = state->snapshotsOf;
    // The slash keeps this key apart from those of the files, as a file's name cannot contain one.
    // The page is compared again when the timer fires, since another may be watched by then.
    settle(state, "/snapshots", [state, pageId] {
      if (state->snapshotsOf != pageId) return;
      watchSnapshots(state);
      if (state->snapshotsChanged) state->snapshotsChanged(pageId);
    });
    return;
  }
  if (state->find(name)) {
    settle(state, name, [state, name] { check(state, name).detach(); });
    return;
  }
  // Reached only by names that are not registered themselves. The first original that fits takes
  // the copy.
  for (const auto& [original, watched] : state->files) {
    if (!isConflictCopyOf(name, original)) continue;
    settle(state, name,
           [state, name, original = original] { takeConflictCopy(state, name, original).detach(); });
    return;
  }
}

void NovelFilesSync::watchSnapshotsOf(std::string pageId, std::function<void(const std::string&)> changed) {
  // For the page already watched the earlier callback stays and the new one is dropped. An empty
  // id ends the watching.
  if (pageId == _state->snapshotsOf) return;
  _state->snapshotsOf = std::move(pageId);
  _state->snapshotsChanged = std::move(changed);
  watchSnapshots(_state);
}

void NovelFilesSync::watchSnapshots(const std::shared_ptr<State>& state) {
  // The old monitors go first; the pointers are overwritten below and would otherwise be lost
  // while still connected.
  state->stopWatchingSnapshots();
  if (state->snapshotsOf.empty()) return;
  const std::string root = state->folder + "/" + std::string(SnapshotStore::kFolderName);
  const std::string page = root + "/" + SnapshotStore::folderNameOf(state->snapshotsOf);
  // The upper folder's monitor reports that the page's folder appeared, the lower one reports the
  // snapshots in it. Both are needed because the page's folder may not exist yet.
  for (auto [path, monitor] :
       {std::pair{root, &state->snapshotsRoot}, std::pair{page, &state->snapshotsPage}}) {
    GFile* folder = g_file_new_for_path(path.c_str());
    // A folder not there yet is watched once it comes (the one above it says so).
    *monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(folder);
    if (!*monitor) continue;
    g_file_monitor_set_rate_limit(*monitor, 100);
    g_signal_connect(*monitor, "changed", G_CALLBACK(onSnapshotsChanged), state.get());
  }
}

void NovelFilesSync::onSnapshotsChanged(GFileMonitor* monitor, GFile* file, GFile* other,
                                        GFileMonitorEvent event, gpointer data) {
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT ||
      event == G_FILE_MONITOR_EVENT_UNMOUNTED)
    return;
  auto* raw = static_cast<State*>(data);
  if (!raw->alive) return;
  auto state = raw->shared_from_this();
  bool pageFolderCame = false;
  if (monitor == state->snapshotsRoot) {
    const std::string pageFolder = SnapshotStore::folderNameOf(state->snapshotsOf);
    // With moves watched, a rename gives the old name in `file` and the new one in `other`, so
    // both are looked at. Either may be the page's folder.
    for (GFile* each : {file, other}) {
      if (!each) continue;
      char* name = g_file_get_basename(each);
      pageFolderCame = pageFolderCame || (name && pageFolder == name);
      g_free(name);
    }
    // Changes to other pages' folders end here. An event from the page's own monitor skips this
    // block and always goes on to the callback.
    if (!pageFolderCame) return;
  }
  const std::string pageId = state->snapshotsOf;
  settle(state, "/snapshots", [state, pageId, pageFolderCame] {
    if (state->snapshotsOf != pageId) return;
    if (pageFolderCame) watchSnapshots(state);
    if (state->snapshotsChanged) state->snapshotsChanged(pageId);
  });
}

void NovelFilesSync::lookAtAll() {
  lookAtFolder(_state).detach();
}

void NovelFilesSync::settle(const std::shared_ptr<State>& state, const std::string& key,
                            std::function<void()> then) {
  // The first change starts the delay, and further ones under the same key are covered by it
  // without prolonging it. A burst of events from one save thus leads to one look.
  if (state->settling.count(key)) return;
  std::weak_ptr<State> weak = state;
  state->settling[key] = std::make_unique<Timer>(kSettleDelay, [weak, key, then = std::move(then)] {
    auto state = weak.lock();
    if (!state || !state->alive) return;
    // Dropped only after the callback: the timer owns this lambda while it runs.
    auto done = std::move(state->settling[key]);
    // Gone before `then` runs, so that a change arriving during its work can start a new timer.
    state->settling.erase(key);
    then();
  });
}

Task<void> NovelFilesSync::lookAtFolder(std::shared_ptr<State> state) {
  state->lookingAtFolder = true;
  std::vector<Files::Entry> entries;
  try {
    auto listing = Files::listDirectory(state->folder);
    entries = co_await listing;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Sync] %s\n", e.what());
  }
  // A failed listing leaves `entries` empty: no conflict copies are found this time, but the
  // registered files are still checked below.
  state->lookingAtFolder = false;
  if (!state->alive) co_return;
  for (const auto& entry : entries) {
    if (entry.type != G_FILE_TYPE_REGULAR) continue;
    for (const auto& [original, watched] : state->files)
      if (isConflictCopyOf(entry.name, original)) takeConflictCopy(state, entry.name, original).detach();
  }
  for (const auto& [name, watched] : state->files) check(state, name).detach();
}

Task<void> NovelFilesSync::writeFile(std::shared_ptr<State> state, std::string name, std::string text) {
  const std::string path = state->pathOf(name);
  auto* watched = state->find(name);
  auto version = watched ? watched->version : nullptr;
  try {
    auto writing = Files::writeAtomically(path, std::move(text), std::nullopt, version);
    co_await writing;
    co_return;
  } catch (const FileConflictError&) {
    // Once the window is gone nothing can be merged, so the caller hears of the conflict.
    // Otherwise the merge waits until after the block, because co_await is not allowed inside a
    // catch handler.
    if (!state->alive) throw;
  }
  // Changed elsewhere since it was last read or written here: merged with what this window
  // holds (which has what was to be written), and the merged version written.
  auto merging = check(state, name);
  co_await merging;
}

Task<void> NovelFilesSync::check(std::shared_ptr<State> state, std::string name) {
  // The name must have been added, or `at` throws. The reference stays good across every co_await
  // below, since `state` is held by this coroutine and a map does not move its elements.
  Watched& watched = state->files.at(name);
  if (watched.checking) {
    // The look under way may have read the file before this change, so it is asked for another
    // pass. The wait ends after that pass, which lets `writeFile` rely on the merge being over.
    watched.again = true;
    auto underWay = watched.done;
    co_await underWay->wait();
    co_return;
  }
  watched.checking = true;
  auto done = std::make_shared<AsyncEvent>();
  watched.done = done;
  // A `continue` in here jumps to the condition at the end: it finishes the look unless `again`
  // was set, by this pass or by another caller. Leave the loop by `continue` or `break`, not by
  // co_return, or `checking` would stay set and those waiting on `done` would never go on.
  do {
    watched.again = false;
    if (!state->alive) break;
    const std::string path = state->pathOf(name);
    if (Files::isWriting(path)) {
      // Our own write: once it is done, the version it left is known.
      co_await delay(50ms);
      watched.again = true;
      continue;
    }
    // Taken before the first co_await and compared again after the reading, which shows whether a
    // write of this window's came in between.
    const auto knownStamp = watched.version->stamp();
    const auto knownHash = watched.version->contentHash();
    std::optional<FileVersion::Stamp> now;
    // A version apart from the watched one. If the reading went straight into `watched.version`,
    // the base would be lost before the merge, and a failed merge would leave theirs looking like
    // something this window already knew.
    auto seen = FileVersion::keepingContents();
    std::optional<std::string> theirs;
    try {
      auto looking = Files::stampOf(path);
      now = co_await looking;
      if (now && now != knownStamp && state->alive && watched.file.ours()) {
        auto reading = Files::readIfExists(path, seen);
        theirs = co_await reading;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Sync] %s\n", e.what());
    }
    if (!state->alive) break;
    // Gone (a sync tool's next step brings it), ours, or not read here yet (its read takes it).
    if (!theirs) continue;
    if (Files::isWriting(path) || watched.version->stamp() != knownStamp) {
      watched.again = true;  // a write of ours came in between
      continue;
    }
    if (seen->contentHash() == knownHash) {
      // Touched, or copied over with the same bytes.
      adopt(*watched.version, *seen);
      continue;
    }
    // Asked for again rather than kept from before the reading, as the writer may have changed it
    // meanwhile.
    auto ours = watched.file.ours();
    if (!ours) continue;
    // Without a known stamp the base is an empty text, which `typedFile` reads as an empty value:
    // whatever either side holds then counts as added since. That differs from the nullptr a
    // conflict copy is merged with, where no base is known.
    auto base = knownStamp ? watched.version->contents() : std::make_shared<const std::string>();
    Merged merged;
    std::string unreadable;
    try {
      merged = watched.file.merge(base.get(), *ours, *theirs);
    } catch (const std::exception& e) {
      unreadable = firstLine(e.what());
    }
    if (!unreadable.empty()) {
      // Both kept: the other version set aside as a damaged file is, this window's in its place.
      std::optional<std::string> movedTo;
      try {
        auto moving = Files::moveAside(path, ".unreadable");
        movedTo = co_await moving;
        if (state->alive && movedTo) {
          auto writing = Files::writeAtomically(path, *ours, std::nullopt, watched.version);
          co_await writing;
        }
      } catch (const FileConflictError&) {
        watched.again = true;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[Sync] Could not set aside %s changed elsewhere: %s\n",
                     watched.file.what.c_str(), e.what());
      }
      if (state->alive && movedTo)
        state->tell(unreadable + "; it was kept as " + inQuotes(movedTo->substr(movedTo->rfind('/') + 1)) +
                    ", and this computer's version took its place");
      continue;
    }
    if (merged.keepOtherAside) {
      // On disk before the merged version replaces the file that holds it.
      std::string failure;
      try {
        auto keeping = keepAside(path + std::string(kOtherSuffix), *theirs);
        co_await keeping;
      } catch (const std::exception& e) {
        failure = firstLine(e.what());
      }
      if (!state->alive) break;
      if (!failure.empty()) {
        // Nothing taken: both versions stay as they are, and the next write here meets theirs again.
        std::fprintf(stderr, "[Sync] Could not keep the other %s: %s\n", watched.file.what.c_str(),
                     failure.c_str());
        state->tell("Could not merge " + watched.file.what + " changed on another computer: " + failure);
        continue;
      }
    }
    // Before the write below, which is made against `watched.version`: with the old stamp still in
    // it, the write would meet the very change just merged as a conflict. From here on theirs is
    // also the base of the next merge.
    adopt(*watched.version, *seen);
    watched.file.take(merged.text);
    if (!merged.told.empty()) state->tell(merged.told);
    // The disk already holds this value. `sameAsOurs` would not do as the test: when ours
    // prevailed, the file still holds theirs and has to be written.
    if (merged.sameAsTheirs) continue;  // nothing of this window's to add
    try {
      auto writing = Files::writeAtomically(path, merged.text, std::nullopt, watched.version);
      co_await writing;
    } catch (const FileConflictError&) {
      watched.again = true;  // changed once more meanwhile: merged again
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Sync] Could not save %s merged: %s\n", watched.file.what.c_str(), e.what());
      if (state->alive) state->tell("Could not save " + watched.file.what + ": " + firstLine(e.what()));
    }
  } while (watched.again && state->alive);
  watched.checking = false;
  done->succeed();
}

Task<void> NovelFilesSync::takeConflictCopy(std::shared_ptr<State> state, std::string name,
                                            std::string original) {
  // A copy can be reported by the folder's listing and by a change at once; the second call ends
  // here. Every way out below has to erase the name again, or the copy would be passed over from
  // then on and `idle` would stay false.
  if (!state->copiesTaking.insert(name).second) co_return;
  const std::string path = state->pathOf(name);
  std::optional<std::string> theirs;
  try {
    auto reading = Files::readIfExists(path);
    theirs = co_await reading;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Sync] %s\n", e.what());
  }
  Watched* watched = state->find(original);
  std::optional<std::string> ours;
  if (state->alive && theirs && watched) ours = watched->file.ours();
  // Gone, or this window's file not read yet: looked at again once it is.
  if (!ours) {
    state->copiesTaking.erase(name);
    co_return;
  }
  Merged merged;
  try {
    // No common base is known for a copy, so an entry missing on one side is kept rather than
    // taken as deleted.
    merged = watched->file.merge(nullptr, *ours, *theirs);
  } catch (const std::exception& e) {
    if (state->copiesUnreadable.insert(name).second)
      state->tell("Another computer's copy of " + watched->file.what + " (" + inQuotes(name) +
                  ") cannot be read (" + firstLine(e.what()) + "); it stays where it is");
    state->copiesTaking.erase(name);
    co_return;
  }
  if (merged.keepOtherAside) {
    try {
      auto keeping = keepAside(state->pathOf(original) + std::string(kOtherSuffix), *theirs);
      co_await keeping;
    } catch (const std::exception& e) {
      // The copy stays where it is, to be merged again.
      std::fprintf(stderr, "[Sync] Could not keep the other %s: %s\n", watched->file.what.c_str(), e.what());
      state->copiesTaking.erase(name);
      co_return;
    }
    if (!state->alive) {
      state->copiesTaking.erase(name);
      co_return;
    }
    watched = state->find(original);
  }
  // Before the write, because `writeFile` falls back on `ours` when it meets a conflict. The
  // window must hold the merged value by then, or what the copy brought would be missing from that
  // merge.
  watched->file.take(merged.text);
  if (!merged.told.empty()) state->tell(merged.told);
  bool saved = true;
  // When the copy brought nothing new there is nothing to write, and it goes to the backups at
  // once.
  if (!merged.sameAsOurs) {
    try {
      auto writing = writeFile(state, original, merged.text);
      co_await writing;
    } catch (const std::exception& e) {
      saved = false;
      std::fprintf(stderr, "[Sync] Could not save %s merged: %s\n", watched->file.what.c_str(), e.what());
    }
  }
  // Kept until what it brought is on disk.
  if (saved && state->alive) {
    auto moving = moveToBackups(state, path, *theirs);
    co_await moving;
  }
  state->copiesTaking.erase(name);
}

Task<void> NovelFilesSync::moveToBackups(std::shared_ptr<State> state, std::string path, std::string text) {
  auto folder = state->backupsFolder();
  if (!folder) co_return;  // looked at again when the novel opens next
  const std::string name = path.substr(path.rfind('/') + 1);
  try {
    const std::string into = *folder + "/" + std::string(kConflictsFolder);
    auto making = Files::makeDirectoryWithParents(into);
    co_await making;
    // A copy first, then the original goes: a crash between them loses nothing.
    auto keeping = keepAside(into + "/" + name, std::move(text));
    co_await keeping;
    auto removing = Files::remove(path);
    co_await removing;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Sync] Could not move \"%s\" to the backups: %s\n", path.c_str(), e.what());
  }
}

Task<std::string> NovelFilesSync::keepAside(std::string path, std::string text) {
  std::string target = path;
  // If "x" is taken it tries "x-2", then "x-3", so that what was kept earlier is not overwritten.
  // An unknown type is read as nothing being there.
  for (int attempt = 2;; ++attempt) {
    auto looking = Files::typeOf(target);
    if (co_await looking == G_FILE_TYPE_UNKNOWN) break;
    target = path + "-" + std::to_string(attempt);
  }
  auto writing = Files::writeAtomically(target, std::move(text));
  co_await writing;
  co_return target;
}

}  // namespace plotloom
