// NovelProject and Chapter: a novel's records and the manifest's JSON form.
#include "models/project.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/log.hpp"
#include "core/plain_json_reader.hpp"

#include <algorithm>
#include <unordered_map>

namespace plotloom {

namespace {

// Reads a novel's manifest from JSON and writes it back, reusing the text of records that have not
// changed. Reading first tries a strict reader that works straight on the text; whatever that one
// refuses is read again from the start by the full reader, whose errors name the record. Writing
// collects the kept JSON of the chapters and pages as views and joins them. Those views may point
// into one shared string, _keptManifest, so that neighbouring records merge into a single run. The
// member lists of the two readers and the writers have to be changed together.
template <typename T>
bool equalRecords(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b) {
  // The same pointer counts as equal without a look inside, which also makes two nulls equal; a
  // null and a record are not. Giving both ends makes lists of different lengths unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); });
}

// "chapter 2 (id "…")": which record of a list broke the rules.
std::string describeElement(std::string_view what, size_t index, const simdjson::dom::object& object) {
  // The index counts from 0, so "chapter 2" is the third chapter in the list.
  std::string where = std::string(what) + " " + std::to_string(index);
  std::string_view id;
  // An id that is missing or is no string is just left out: the description is made before the
  // record is read, so it has to work for a broken one too.
  if (object.at_key("id").get(id) == simdjson::SUCCESS) {
    where += " (id ";
    JsonWriter::appendString(where, id);
    where += ')';
  }
  return where;
}

}  // namespace

// Leaves the object and its "pages" array open: the pages' JSON and then writeTail must follow
// before the text is complete.
void Chapter::writeHead(JsonWriter& out) const {
  out.beginObject();
  out.key("id").string(id);
  out.key("title").string(title);
  out.key("fileName").string(fileName);
  out.key("pages").beginArray();
}

// Closes what writeHead opened. In keptJsonAround the tail goes to a writer of its own, which
// never saw that opening, so the two halves are valid JSON only once joined around the pages.
void Chapter::writeTail(JsonWriter& out) const {
  out.endArray();
  out.key("wordCount").integer(wordCount);
  out.key("lastModified").dateTime(lastModified);
  out.key("order").integer(order);
  out.endObject();
}

void Chapter::toJson(JsonWriter& out) const {
  writeHead(out);
  for (const auto& page : pages) page->toJson(out);
  writeTail(out);
}

const std::pair<KeptText, KeptText>& Chapter::keptJsonAround(uint64_t zone) const {
  // The key lists the fields that writeHead and writeTail put out, and the zone. A field newly
  // written by either must be added here as well, or a change to it would go on giving the old
  // text. The pages are not part of the key because their text lies between the two halves and is
  // kept by each page.
  return _json.get({id, title, fileName, wordCount, lastModified, order, zone}, [&] {
    JsonWriter head;
    JsonWriter tail;
    writeHead(head);
    writeTail(tail);
    return std::pair(KeptText::of(head.take()), KeptText::of(tail.take()));
  });
}

std::shared_ptr<Chapter> Chapter::fromJson(const simdjson::dom::object& object) {
  JsonObjectReader in(object);
  auto chapter = std::make_shared<Chapter>();
  chapter->id = in.requiredString("id");
  chapter->title = in.requiredString("title");
  chapter->fileName = in.requiredString("fileName");
  if (auto pages = in.optionalArray("pages")) {
    size_t index = 0;
    for (auto element : *pages) {
      auto pageObject = requireObjectElement(element, "page", index);
      // The description is made for each page before it is read, so that a format error from
      // inside the page can be reported with its place and id.
      chapter->pages.push_back(withFormatContext(describeElement("page", index, pageObject),
                                                 [&] { return Page::fromJson(pageObject); }));
      ++index;
    }
  }
  // The word count and the order may be missing and are then 0, as the pages may be, which leaves
  // the chapter empty. The other members are required.
  chapter->wordCount = in.optionalInteger("wordCount", 0);
  chapter->lastModified = in.requiredDateTime("lastModified");
  chapter->order = in.optionalInteger("order", 0);
  return chapter;
}

// Pages are compared by content and in order, not by address. The kept JSON takes no part, so a
// chapter whose text has been moved to another string is still equal.
bool Chapter::operator==(const Chapter& other) const {
  return id == other.id && title == other.title && fileName == other.fileName &&
         equalRecords(pages, other.pages) && wordCount == other.wordCount &&
         lastModified == other.lastModified && order == other.order;
}

// A time left out becomes the present moment. The clock is asked once for each of the two, so the
// times of a new novel need not be exactly the same.
NovelProject::NovelProject(std::string id, std::string title, std::string path,
                           std::vector<std::shared_ptr<Chapter>> chapters,
                           std::optional<DateTime> lastModified, std::optional<DateTime> createdAt)
    : id(std::move(id)),
      title(std::move(title)),
      path(std::move(path)),
      chapters(std::move(chapters)),
      lastModified(lastModified ? *lastModified : DateTime::now()),
      createdAt(createdAt ? *createdAt : DateTime::now()) {}

void NovelProject::writeHead(JsonWriter& out) const {
  out.beginObject();
  out.key("id").string(id);
  out.key("title").string(title);
  out.key("path").string(path);
  out.key("chapters").beginArray();
}

// Expects the "chapters" array of writeHead to be open still, and finishes the document.
void NovelProject::writeTail(JsonWriter& out) const {
  out.endArray();
  out.key("lastModified").dateTime(lastModified);
  out.key("createdAt").dateTime(createdAt);
  // Only labels the writer changed: a novel that keeps the defaults is written as it always was.
  if (!statusLabels.empty()) {
    out.key("statusLabels").beginArray();
    for (const auto& label : statusLabels) {
      out.beginObject();
      out.key("id").string(label.id);
      out.key("name").string(label.name);
      out.key("colour").string(label.colour);
      out.endObject();
    }
    out.endArray();
  }
  out.endObject();
}

// Writes each record anew into one writer, without the kept texts that manifestPieces uses; both
// ways must put out the same members in the same order.
void NovelProject::toJson(JsonWriter& out) const {
  writeHead(out);
  for (const auto& chapter : chapters) chapter->toJson(out);
  writeTail(out);
}

namespace {

void noteLeftAside(const std::string& what) {
  logDiagnostic("[Manifest] Left aside: " + what);
}

// Labels read: the defaults stand for themselves as none, and a list that cannot stand as a
// novel's labels is left aside (noted) for the defaults.
std::vector<StatusLabel> settledLabels(std::vector<StatusLabel> labels) {
  // The empty list is how a novel says that it uses the defaults. A manifest that spells them out
  // therefore loses the member the next time it is written.
  if (labels == StatusLabel::defaults()) return {};
  if (!StatusLabel::wellFormed(labels)) {
    noteLeftAside("member \"statusLabels\" must list labels, each with an id of its own, a name and a colour "
                  "\"#rrggbb\"; the default labels are in force");
    return {};
  }
  return labels;
}

// A page's status names one of the labels in force, or none: one that names no label (a label
// removed by hand) is left aside, noted.
void settleStatuses(NovelProject& project) {
  for (const auto& chapter : project.chapters)
    for (const auto& page : chapter->pages) {
      // A reference to the page's own field, not a copy: the message has to be built before
      // clear() below empties it.
      const std::string& status = page->details.statusId;
      if (status.empty() || project.hasLabel(status)) continue;
      std::string line = "the status ";
      JsonWriter::appendString(line, status);
      line += " of the page ";
      JsonWriter::appendString(line, page->id);
      noteLeftAside(line + ", which names no label of the novel");
      page->details.statusId.clear();
    }
}

std::vector<StatusLabel> labelsFrom(simdjson::dom::element member) {
  std::vector<StatusLabel> labels;
  simdjson::dom::array list;
  // simdjson gives back an error code, so a true condition means that the member is not an array.
  if (member.get_array().get(list)) {
    noteLeftAside("member \"statusLabels\" must be an array, not " + JsonObjectReader::describe(member) +
                  "; the default labels are in force");
    return {};
  }
  for (simdjson::dom::element item : list) {
    simdjson::dom::object object;
    StatusLabel label;
    std::string_view id, name, colour;
    // Each get is true on failure, and || stops at the first one, so the fields are looked up only
    // once the item is known to be an object. One bad item gives up the whole list, not just that
    // label.
    if (item.get_object().get(object) || object["id"].get_string().get(id) ||
        object["name"].get_string().get(name) || object["colour"].get_string().get(colour)) {
      noteLeftAside("member \"statusLabels\" holds " + JsonObjectReader::describe(item) +
                    " where a label with a string \"id\", \"name\" and \"colour\" belongs; the default labels "
                    "are in force");
      return {};
    }
    // Copied into strings because the views point into memory that belongs to the parser.
    labels.push_back(StatusLabel{std::string(id), std::string(name), std::string(colour)});
  }
  return settledLabels(std::move(labels));
}

std::shared_ptr<NovelProject> readProject(const simdjson::dom::object& object) {
  JsonObjectReader in(object);
  auto id = in.requiredString("id");
  auto title = in.requiredString("title");
  auto path = in.requiredString("path");
  std::vector<std::shared_ptr<Chapter>> chapters;
  size_t index = 0;
  for (auto element : in.requiredArray("chapters")) {
    auto chapterObject = requireObjectElement(element, "chapter", index);
    chapters.push_back(withFormatContext(describeElement("chapter", index, chapterObject),
                                         [&] { return Chapter::fromJson(chapterObject); }));
    ++index;
  }
  auto lastModified = in.requiredDateTime("lastModified");
  auto createdAt = in.requiredDateTime("createdAt");
  auto project = std::make_shared<NovelProject>(std::move(id), std::move(title), std::move(path),
                                                std::move(chapters), lastModified, createdAt);
  // Labels go in before the statuses are checked: with the defaults still in force, a status that
  // names one of the writer's own labels would be cleared.
  if (auto labels = in.member("statusLabels")) project->statusLabels = labelsFrom(*labels);
  settleStatuses(*project);
  return project;
}

}  // namespace

// The contexts nest, so an error deep in the manifest passes through its page, its chapter and
// then "project" on the way out.
std::shared_ptr<NovelProject> NovelProject::fromJson(const simdjson::dom::object& object) {
  return withFormatContext("project", [&] { return readProject(object); });
}

// Appends a piece, and grows the last run instead of starting a new one when the piece lies right
// behind it in the same owner's text. If a run covers bytes 0 to 99, a comma is due and a piece of
// 50 bytes starts at 101, the run becomes 151 bytes long. A piece without an owner is never
// merged, and its bytes must be kept alive by the caller.
void ManifestPieces::add(std::string_view piece, const std::shared_ptr<const std::string>& owner) {
  const size_t gap = _comma ? 1 : 0;
  _comma = false;
  // The owner is compared as well as the address: two separate strings could happen to lie next to
  // each other in memory, and a view must not reach from one into the other.
  if (!_runs.empty() && owner && owner.get() == _lastOwner &&
      _runs.back().data() + _runs.back().size() + gap == piece.data()) {
    // Side by side where they are kept. In a manifest kept by the records, what lies between two
    // of their texts is the comma that separates them, so it is taken from there too (and not
    // looked at: that would cost a trip to memory for each record).
    _runs.back() = std::string_view(_runs.back().data(), _runs.back().size() + gap + piece.size());
  } else {
    // The literal lives as long as the program, so this run needs no owner.
    if (gap) _runs.push_back(",");
    _runs.push_back(piece);
    _lastOwner = owner.get();
    // Holding the owner keeps the views in _runs valid after a record has let go of its text. Only
    // the last entry is compared, so an owner that returns later is listed again, which does no
    // harm.
    if (owner && (_owners.empty() || _owners.back() != owner)) _owners.push_back(owner);
  }
  _size += gap + piece.size();
  // Only the piece is counted, not the comma before it. manifestPieces uses the sum to judge how
  // much text still comes from the kept manifest.
  if (owner && owner.get() == _tracked) _trackedBytes += piece.size();
}

std::string ManifestPieces::join() const {
  std::string text;
  // _size is the sum of the runs with their commas, so the text is built with a single allocation.
  text.reserve(_size);
  for (auto run : _runs) text.append(run);
  return text;
}

ManifestPieces NovelProject::manifestPieces() const {
  // One zone for the whole pass: the kept texts are asked for several times below, and the offsets
  // hold only if each request gives the same text.
  const uint64_t zone = JsonWriter::timeZoneEpoch();
  // The novel's own head and tail are built on each call and belong to no kept manifest, so they
  // stay runs of their own unless the whole text is joined below.
  auto headAndTail = [&] {
    JsonWriter head;
    JsonWriter tail;
    writeHead(head);
    writeTail(tail);
    return std::pair(KeptText::of(head.take()), KeptText::of(tail.take()));
  }();
  // Where each kept text goes, in case they move into this manifest.
  std::vector<std::pair<const Page*, size_t>> pagesAt;
  // For each chapter, where its head starts and where its tail starts.
  std::vector<std::pair<const Chapter*, std::pair<size_t, size_t>>> chaptersAt;
  ManifestPieces pieces;
  // Null when no manifest has been kept yet; add then counts nothing, which leads to the joining
  // below.
  pieces._tracked = _keptManifest.get();
  pieces.add(headAndTail.first.text, headAndTail.first.owner);
  for (size_t c = 0; c < chapters.size(); ++c) {
    const auto& around = chapters[c]->keptJsonAround(zone);
    if (c > 0) pieces.comma();
    // The comma is not part of size() until the next add puts it down. At 200 bytes with a comma
    // due, the head starts at 201.
    const size_t headAt = pieces.size() + pieces.pendingComma();
    pieces.add(around.first.text, around.first.owner);
    const auto& pages = chapters[c]->pages;
    for (size_t p = 0; p < pages.size(); ++p) {
      if (p > 0) pieces.comma();
      pagesAt.emplace_back(pages[p].get(), pieces.size() + pieces.pendingComma());
      const KeptText& page = pages[p]->keptJson(zone);
      pieces.add(page.text, page.owner);
    }
    // No comma can be due here, since the last add used it up, so the tail starts exactly at
    // size().
    chaptersAt.emplace_back(chapters[c].get(), std::pair(headAt, pieces.size()));
    pieces.add(around.second.text, around.second.owner);
  }
  pieces.add(headAndTail.second.text, headAndTail.second.owner);
  // Notes each record with its text and offset, which is what keepWrittenIn later compares with.
  // It asks the records again for their texts, so it must run after any move of those texts.
  auto placeIn = [&](ManifestPieces& into, auto&& textOf) {
    into._pages.reserve(pagesAt.size());
    for (const auto& [page, offset] : pagesAt) into._pages.push_back({page, offset, textOf(page->keptJson(zone))});
    into._chapters.reserve(chaptersAt.size());
    for (const auto& [chapter, offsets] : chaptersAt) {
      const auto& around = chapter->keptJsonAround(zone);
      into._chapters.push_back(
          {chapter, offsets.first, textOf(around.first), offsets.second, textOf(around.second)});
    }
  };
  // Three quarters of the text must come from the kept manifest: of 1000 bytes, 750. The division
  // comes first and rounds down, so 1003 bytes ask for 750 too.
  if (_keptManifest && pieces._trackedBytes >= pieces.size() / 4 * 3) {
    placeIn(pieces, [](const KeptText& kept) { return kept.text; });
    return pieces;
  }

  // Most of the text was not taken from the manifest kept last (the first time, or after many
  // changes): this one takes its place, and every record's text is taken from there from now
  // on, so that unchanged records lie side by side again.
  auto kept = std::make_shared<const std::string>(pieces.join());
  // The text keeps its length and only changes its place, because kept is the joined form of the
  // very pieces whose offsets were noted.
  auto at = [&](size_t offset, const KeptText& was) {
    return KeptText{kept, std::string_view(*kept).substr(offset, was.text.size())};
  };
  for (const auto& [page, offset] : pagesAt) page->keepJsonIn(at(offset, page->keptJson(zone)));
  for (const auto& [chapter, offsets] : chaptersAt) {
    const auto& around = chapter->keptJsonAround(zone);
    // Both new texts are made before the call replaces the pair that around refers to.
    chapter->keepJsonAroundIn(std::pair(at(offsets.first, around.first), at(offsets.second, around.second)));
  }
  _keptManifest = kept;
  ManifestPieces whole;
  // The joined manifest is given out as a single run with a single owner. The places are noted
  // only now, when the records' texts already point into it.
  whole.add(*kept, kept);
  placeIn(whole, [](const KeptText& kept) { return kept.text; });
  return whole;
}

// Moves the records' kept texts into a string that was written from these pieces, and gives back
// how many were moved. Head and tail count separately, so an unchanged chapter with three pages
// adds five. The caller must pass the joined text of the same pieces, since only the length is
// compared here.
size_t NovelProject::keepWrittenIn(const ManifestPieces& pieces, const std::shared_ptr<const std::string>& written) const {
  if (!written || written->size() != pieces.size()) return 0;
  const uint64_t zone = JsonWriter::timeZoneEpoch();
  const std::string_view bytes(*written);
  size_t moved = 0;
  // A text still the one the pieces held (the same bytes in the same place: the pieces keep
  // them alive, so nothing else can lie there) is taken from where it was written.
  auto into = [&](const KeptText& now, std::string_view then, size_t at) {
    // Compared by address and length, not by content. A record edited since has its text elsewhere
    // and keeps it.
    if (now.text.data() != then.data() || now.text.size() != then.size()) return now;
    ++moved;
    return KeptText{written, bytes.substr(at, then.size())};
  };
  // Found by address and not by position, because records may have been added, removed or
  // reordered since the pieces were made. One that has no place among them is passed over.
  std::unordered_map<const Page*, const ManifestPieces::PagePlace*> pages;
  pages.reserve(pieces._pages.size());
  for (const auto& place : pieces._pages) pages.emplace(place.page, &place);
  std::unordered_map<const Chapter*, const ManifestPieces::ChapterPlace*> chapterPlaces;
  chapterPlaces.reserve(pieces._chapters.size());
  for (const auto& place : pieces._chapters) chapterPlaces.emplace(place.chapter, &place);
  for (const auto& chapter : chapters) {
    if (auto found = chapterPlaces.find(chapter.get()); found != chapterPlaces.end()) {
      const auto& around = chapter->keptJsonAround(zone);
      const auto& place = *found->second;
      chapter->keepJsonAroundIn(
          std::pair(into(around.first, place.head, place.headAt), into(around.second, place.tail, place.tailAt)));
    }
    for (const auto& page : chapter->pages)
      if (auto found = pages.find(page.get()); found != pages.end())
        page->keepJsonIn(into(page->keptJson(zone), found->second->text, found->second->at));
  }
  // If nothing was moved, no record's text lies in written. Tracking it would leave the next
  // manifestPieces without a tracked byte and make it join everything again.
  if (moved > 0) _keptManifest = written;
  return moved;
}

bool NovelProject::keepManifestIn(const std::shared_ptr<const std::string>& bytes) const {
  // The cheap checks come first and the comparison of all bytes last. The same string passed again
  // gives false, as there is nothing to move.
  if (!bytes || !_keptManifest || bytes == _keptManifest || *bytes != *_keptManifest) return false;
  const char* const base = _keptManifest->data();
  const uint64_t zone = JsonWriter::timeZoneEpoch();
  // The same place in the other copy, for a text kept in this one.
  auto moved = [&](const KeptText& was) {
    // An offset from base has a meaning only for a text inside the kept manifest; one with another
    // owner stays where it is.
    if (was.owner != _keptManifest) return was;
    // Equal bytes mean equal offsets: a text 300 bytes into the old copy is taken from 300 bytes
    // into the new one.
    return KeptText{bytes, std::string_view(*bytes).substr(static_cast<size_t>(was.text.data() - base), was.text.size())};
  };
  for (const auto& chapter : chapters) {
    const auto& around = chapter->keptJsonAround(zone);
    chapter->keepJsonAroundIn(std::pair(moved(around.first), moved(around.second)));
    for (const auto& page : chapter->pages) page->keepJsonIn(moved(page->keptJson(zone)));
  }
  // Set last, because moved compares owners with the old manifest and measures from its start, so
  // that string must stay alive until the loop is done.
  _keptManifest = bytes;
  return true;
}

// Although const, this can replace the kept manifest and move the records' texts, as
// manifestPieces does.
std::string NovelProject::toJsonString() const {
  return manifestPieces().join();
}

namespace {

// The plain readings below mirror Page::fromJson, Chapter::fromJson and readProject: the same
// members with the same defaults, each of the one type it is written as.

std::vector<DocumentOperation> plainRuns(PlainJsonReader& in) {
  std::vector<DocumentOperation> runs;
  in.eachElement([&] {
    DocumentOperation run;
    // The enum must follow the order of the names passed to members, which hands the lambda a
    // name's position in that list. The same holds for the enums in the readers below.
    enum { kInsert, kAttributes };
    unsigned met = in.members({"insert", "attributes"}, [&](unsigned member) {
      if (member == kInsert) {
        run.insert = in.string();
        return;
      }
      // Of a name given twice, the first counts.
      in.eachMember([&](std::string_view name) { run.attributes.emplace(std::string(name), in.scalar()); });
    });
    // A run may come without attributes, but not without its text.
    PlainJsonReader::require(met, {kInsert});
    runs.push_back(std::move(run));
  });
  return runs;
}

// Details as they are written: only strings, and a story time that reads; anything else is
// left to the full rules, which set aside what is wrong with them.
PageDetails plainDetails(PlainJsonReader& in) {
  PageDetails details;
  enum { kSynopsis, kStatus, kPointOfView, kStoryTime };
  // No member is required: one that is missing leaves its field empty. An empty story time also
  // counts as none.
  in.members({"synopsis", "status", "pointOfView", "storyTime"}, [&](unsigned member) {
    switch (member) {
      case kSynopsis: details.synopsis = in.string(); break;
      case kStatus: details.statusId = in.string(); break;
      case kPointOfView: details.pointOfViewId = in.string(); break;
      default:
        if (auto text = in.string(); !text.empty()) {
          details.storyTime = StoryTime::parse(text);
          if (!details.storyTime) throw NotPlainJson();
        }
        break;
    }
  });
  return details;
}

// Comments as they are written: every member there, each range on the page's text (checked once
// the text is read) and no id twice; anything else is left to the full rules.
std::vector<PageComment> plainComments(PlainJsonReader& in) {
  std::vector<PageComment> comments;
  in.eachElement([&] {
    PageComment comment;
    enum { kId, kStart, kEnd, kText, kResolved, kCreatedAt };
    unsigned met = in.members({"id", "start", "end", "text", "resolved", "createdAt"}, [&](unsigned member) {
      switch (member) {
        case kId: comment.id = in.string(); break;
        case kStart: comment.start = static_cast<size_t>(in.count()); break;
        case kEnd: comment.end = static_cast<size_t>(in.count()); break;
        case kText: comment.text = in.string(); break;
        case kResolved: comment.resolved = in.boolean(); break;
        default: comment.createdAt = in.dateTime(); break;
      }
    });
    // The text and the resolved mark are not asked for; without them the comment keeps the values
    // it was made with.
    PlainJsonReader::require(met, {kId, kStart, kEnd, kCreatedAt});
    comments.push_back(std::move(comment));
  });
  return comments;
}

void requirePlainComments(std::vector<PageComment>& comments, std::string_view content) {
  for (size_t i = 0; i < comments.size(); ++i) {
    if (!comments[i].fitsIn(content)) throw NotPlainJson();
    // Each id is compared with those before it, so four comments take six comparisons.
    for (size_t j = 0; j < i; ++j)
      if (comments[j].id == comments[i].id) throw NotPlainJson();
  }
  PageComment::sortInReadingOrder(comments);
}

std::vector<StatusLabel> plainLabels(PlainJsonReader& in) {
  std::vector<StatusLabel> labels;
  in.eachElement([&] {
    StatusLabel label;
    enum { kId, kName, kColour };
    unsigned met = in.members({"id", "name", "colour"}, [&](unsigned member) {
      switch (member) {
        case kId: label.id = in.string(); break;
        case kName: label.name = in.string(); break;
        default: label.colour = in.string(); break;
      }
    });
    PlainJsonReader::require(met, {kId, kName, kColour});
    labels.push_back(std::move(label));
  });
  // An empty list is not well formed, so "statusLabels": [] also goes to the full rules, which
  // note it and fall back on the defaults.
  if (labels != StatusLabel::defaults() && !StatusLabel::wellFormed(labels)) throw NotPlainJson();
  return labels;
}

std::shared_ptr<Page> plainPage(PlainJsonReader& in) {
  auto page = std::make_shared<Page>();
  // Held back until the whole page is read: whether the runs fit can be told only against the
  // content, which may come after them in the object.
  std::optional<std::vector<DocumentOperation>> runs;
  enum { kId, kTitle, kContent, kWordCount, kLastModified, kOrder, kFormatting, kDetails, kComments };
  unsigned met = in.members({"id", "title", "content", "wordCount", "lastModified", "order", "formatting", "details",
                             "comments"},
                            [&](unsigned member) {
                              switch (member) {
                                case kId: page->id = in.string(); break;
                                case kTitle: page->title = in.string(); break;
                                case kContent: page->content = in.string(); break;
                                case kWordCount: page->wordCount = in.count(); break;
                                case kLastModified: page->lastModified = in.dateTime(); break;
                                case kOrder: page->order = in.count(); break;
                                case kFormatting: runs = plainRuns(in); break;
                                case kDetails: page->details = plainDetails(in); break;
                                default: page->comments = plainComments(in); break;
                              }
                            });
  PlainJsonReader::require(met, {kId, kTitle, kLastModified});
  // Here and not while the comments are read, for the same reason: their ranges are measured on
  // the content.
  requirePlainComments(page->comments, page->content);
  // Runs that do not belong to the text are dropped and the page keeps its bare content. Unlike a
  // comment that does not fit, they do not end the plain reading.
  if (runs && Page::isFormattingFor(*runs, page->content)) page->formatting = std::move(*runs);
  return page;
}

std::shared_ptr<Chapter> plainChapter(PlainJsonReader& in) {
  auto chapter = std::make_shared<Chapter>();
  enum { kId, kTitle, kFileName, kPages, kWordCount, kLastModified, kOrder };
  unsigned met = in.members({"id", "title", "fileName", "pages", "wordCount", "lastModified", "order"},
                            [&](unsigned member) {
                              switch (member) {
                                case kId: chapter->id = in.string(); break;
                                case kTitle: chapter->title = in.string(); break;
                                case kFileName: chapter->fileName = in.string(); break;
                                case kPages:
                                  in.eachElement([&] { chapter->pages.push_back(plainPage(in)); });
                                  break;
                                case kWordCount: chapter->wordCount = in.count(); break;
                                case kLastModified: chapter->lastModified = in.dateTime(); break;
                                default: chapter->order = in.count(); break;
                              }
                            });
  // Pages, word count and order may be missing, as in Chapter::fromJson.
  PlainJsonReader::require(met, {kId, kTitle, kFileName, kLastModified});
  return chapter;
}

}  // namespace

// Gives null, not an error, for a text that is not in the plain form. NotPlainJson may come from
// any depth and is caught only here; what was read so far sits in locals and goes with them. Other
// exceptions pass through to the caller.
std::shared_ptr<NovelProject> NovelProject::fromPlainJsonString(std::string_view text) {
  try {
    PlainJsonReader in(text);
    std::string id, title, path;
    std::vector<std::shared_ptr<Chapter>> chapters;
    DateTime lastModified, createdAt;
    std::vector<StatusLabel> labels;
    enum { kId, kTitle, kPath, kChapters, kLastModified, kCreatedAt, kStatusLabels };
    unsigned met = in.members(
        {"id", "title", "path", "chapters", "lastModified", "createdAt", "statusLabels"}, [&](unsigned member) {
          switch (member) {
            case kId: id = in.string(); break;
            case kTitle: title = in.string(); break;
            case kPath: path = in.string(); break;
            case kChapters: in.eachElement([&] { chapters.push_back(plainChapter(in)); }); break;
            case kLastModified: lastModified = in.dateTime(); break;
            case kCreatedAt: createdAt = in.dateTime(); break;
            default: labels = plainLabels(in); break;
          }
        });
    // The labels are the one member that may be missing, since writeTail leaves them out for a
    // novel with the defaults.
    PlainJsonReader::require(met, {kId, kTitle, kPath, kChapters, kLastModified, kCreatedAt});
    // Anything further after the manifest's object also sends the text to the full rules.
    in.requireEnd();
    auto project = std::make_shared<NovelProject>(std::move(id), std::move(title), std::move(path),
                                                  std::move(chapters), lastModified, createdAt);
    project->statusLabels = settledLabels(std::move(labels));
    settleStatuses(*project);
    return project;
  } catch (const NotPlainJson&) {
    return nullptr;
  }
}

std::shared_ptr<NovelProject> NovelProject::fromJsonString(std::string_view text) {
  // A manifest as this program writes it is read straight from the text; any other (edited by
  // hand, from another version, broken) by the full rules, which say what is wrong with it.
  if (auto project = fromPlainJsonString(text)) return project;
  // The parser owns the memory that object points into, so it has to live until fromJson has
  // returned.
  simdjson::dom::parser parser;
  auto object = JsonObjectReader::parseObject(parser, text);
  return fromJson(object);
}

// Asks the labels in force and not statusLabels, which is empty while the novel uses the defaults.
// Ids are compared, so renaming a label does not affect the pages that use it.
bool NovelProject::hasLabel(std::string_view id) const {
  const auto& labels = labelsInForce();
  return std::any_of(labels.begin(), labels.end(), [&](const auto& label) { return label.id == id; });
}

// The kept manifest takes no part. The labels are compared as stored: an empty list and one that
// spells out the defaults are different here, though settledLabels turns the second into the first
// on reading.
bool NovelProject::operator==(const NovelProject& other) const {
  return id == other.id && title == other.title && path == other.path &&
         equalRecords(chapters, other.chapters) && lastModified == other.lastModified &&
         createdAt == other.createdAt && statusLabels == other.statusLabels;
}

}  // namespace plotloom
