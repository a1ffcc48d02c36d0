// NovelProject and Chapter: a novel's records and the manifest's JSON form.
#include "models/project.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/log.hpp"
#include "core/plain_json_reader.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace plotloom {

namespace {

template <typename T>
bool equalRecords(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); });
}

// "chapter 2 (id "…")": which record of a list broke the rules.
std::string describeElement(std::string_view what, size_t index, const simdjson::dom::object& object) {
  std::string where = std::string(what) + " " + std::to_string(index);
  std::string_view id;
  if (object.at_key("id").get(id) == simdjson::SUCCESS) {
    where += " (id ";
    JsonWriter::appendString(where, id);
    where += ')';
  }
  return where;
}

}  // namespace

void Chapter::writeHead(JsonWriter& out) const {
  out.beginObject();
  out.key("id").string(id);
  out.key("title").string(title);
  out.key("fileName").string(fileName);
  out.key("pages").beginArray();
}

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

const std::pair<KeptText, KeptText>& Chapter::keptJsonAround(uint64_t zone,
                                                             std::pair<KeptText, KeptText>* read) const {
  return _json.get({id, title, fileName, wordCount, lastModified, order, zone}, [&] {
    if (read) return std::move(*read);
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
      chapter->pages.push_back(withFormatContext(describeElement("page", index, pageObject),
                                                 [&] { return Page::fromJson(pageObject); }));
      ++index;
    }
  }
  chapter->wordCount = in.optionalInteger("wordCount", 0);
  chapter->lastModified = in.requiredDateTime("lastModified");
  chapter->order = in.optionalInteger("order", 0);
  return chapter;
}

bool Chapter::operator==(const Chapter& other) const {
  return id == other.id && title == other.title && fileName == other.fileName &&
         equalRecords(pages, other.pages) && wordCount == other.wordCount &&
         lastModified == other.lastModified && order == other.order;
}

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
  if (member.get_array().get(list)) {
    noteLeftAside("member \"statusLabels\" must be an array, not " + JsonObjectReader::describe(member) +
                  "; the default labels are in force");
    return {};
  }
  for (simdjson::dom::element item : list) {
    simdjson::dom::object object;
    StatusLabel label;
    std::string_view id, name, colour;
    if (item.get_object().get(object) || object["id"].get_string().get(id) ||
        object["name"].get_string().get(name) || object["colour"].get_string().get(colour)) {
      noteLeftAside("member \"statusLabels\" holds " + JsonObjectReader::describe(item) +
                    " where a label with a string \"id\", \"name\" and \"colour\" belongs; the default labels "
                    "are in force");
      return {};
    }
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
  if (auto labels = in.member("statusLabels")) project->statusLabels = labelsFrom(*labels);
  settleStatuses(*project);
  return project;
}

}  // namespace

std::shared_ptr<NovelProject> NovelProject::fromJson(const simdjson::dom::object& object) {
  return withFormatContext("project", [&] { return readProject(object); });
}

void ManifestPieces::add(std::string_view piece, const std::shared_ptr<const std::string>& owner) {
  const size_t gap = _comma ? 1 : 0;
  _comma = false;
  if (!_runs.empty() && owner && owner.get() == _lastOwner &&
      _runs.back().data() + _runs.back().size() + gap == piece.data()) {
    // Side by side where they are kept. In a manifest kept by the records, what lies between two
    // of their texts is the comma that separates them, so it is taken from there too (and not
    // looked at: that would cost a trip to memory for each record).
    _runs.back() = std::string_view(_runs.back().data(), _runs.back().size() + gap + piece.size());
  } else {
    if (gap) _runs.push_back(",");
    _runs.push_back(piece);
    _lastOwner = owner.get();
    if (owner && (_owners.empty() || _owners.back() != owner)) _owners.push_back(owner);
  }
  _size += gap + piece.size();
  if (owner && owner.get() == _tracked) _trackedBytes += piece.size();
}

std::string ManifestPieces::join() const {
  std::string text;
  text.reserve(_size);
  for (auto run : _runs) text.append(run);
  return text;
}

ManifestPieces NovelProject::keepWhole(uint64_t zone) const {
  size_t expected = 4096;
  for (const auto& chapter : chapters)
    for (const auto& page : chapter->pages) expected += 256 + page->content.size() + page->content.size() / 16;
  JsonWriter head(expected);
  writeHead(head);
  std::string text = head.take();
  std::vector<std::pair<const Page*, std::pair<size_t, size_t>>> pagesAt;
  std::vector<std::pair<const Chapter*, std::array<size_t, 3>>> chaptersAt;
  for (size_t c = 0; c < chapters.size(); ++c) {
    const auto& around = chapters[c]->keptJsonAround(zone);
    if (c > 0) text += ',';
    const size_t headAt = text.size();
    text += around.first.text;
    const auto& pages = chapters[c]->pages;
    for (size_t p = 0; p < pages.size(); ++p) {
      if (p > 0) text += ',';
      const size_t at = text.size();
      // A page's own text where it has one (a page moved here from another novel), else written
      // straight into the whole.
      if (const KeptText* kept = pages[p]->currentJson(zone)) {
        text += kept->text;
      } else {
        JsonWriter out(std::move(text));
        pages[p]->toJson(out);
        text = out.take();
      }
      pagesAt.emplace_back(pages[p].get(), std::pair(at, text.size() - at));
    }
    chaptersAt.emplace_back(chapters[c].get(), std::array{headAt, text.size(), around.first.text.size()});
    text += around.second.text;
  }
  JsonWriter tail;
  writeTail(tail);
  text += tail.text();

  auto kept = std::make_shared<const std::string>(std::move(text));
  auto at = [&](size_t offset, size_t size) { return KeptText{kept, std::string_view(*kept).substr(offset, size)}; };
  for (const auto& [page, place] : pagesAt) {
    KeptText written = at(place.first, place.second);
    page->keptJson(zone, &written);
    page->keepJsonIn(at(place.first, place.second));
  }
  for (const auto& [chapter, place] : chaptersAt) {
    const auto& around = chapter->keptJsonAround(zone);
    chapter->keepJsonAroundIn(std::pair(at(place[0], place[2]), at(place[1], around.second.text.size())));
  }
  _keptManifest = kept;
  ManifestPieces whole;
  whole.add(*kept, kept);
  return whole;
}

ManifestPieces NovelProject::manifestPieces() const {
  const uint64_t zone = JsonWriter::timeZoneEpoch();
  // The first time, nothing kept in a manifest yet: no pieces to gather.
  if (!_keptManifest) return keepWhole(zone);
  auto headAndTail = [&] {
    JsonWriter head;
    JsonWriter tail;
    writeHead(head);
    writeTail(tail);
    return std::pair(KeptText::of(head.take()), KeptText::of(tail.take()));
  }();
  // Where each kept text goes, in case they move into this manifest.
  std::vector<std::pair<const Page*, size_t>> pagesAt;
  std::vector<std::pair<const Chapter*, std::pair<size_t, size_t>>> chaptersAt;
  ManifestPieces pieces;
  pieces._tracked = _keptManifest.get();
  pieces.add(headAndTail.first.text, headAndTail.first.owner);
  for (size_t c = 0; c < chapters.size(); ++c) {
    const auto& around = chapters[c]->keptJsonAround(zone);
    if (c > 0) pieces.comma();
    const size_t headAt = pieces.size() + pieces.pendingComma();
    pieces.add(around.first.text, around.first.owner);
    const auto& pages = chapters[c]->pages;
    for (size_t p = 0; p < pages.size(); ++p) {
      if (p > 0) pieces.comma();
      pagesAt.emplace_back(pages[p].get(), pieces.size() + pieces.pendingComma());
      const KeptText& page = pages[p]->keptJson(zone);
      pieces.add(page.text, page.owner);
    }
    chaptersAt.emplace_back(chapters[c].get(), std::pair(headAt, pieces.size()));
    pieces.add(around.second.text, around.second.owner);
  }
  pieces.add(headAndTail.second.text, headAndTail.second.owner);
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
  if (_keptManifest && pieces._trackedBytes >= pieces.size() / 4 * 3) {
    placeIn(pieces, [](const KeptText& kept) { return kept.text; });
    return pieces;
  }

  // Most of the text was not taken from the manifest kept last (the first time, or after many
  // changes): this one takes its place, and every record's text is taken from there from now
  // on, so that unchanged records lie side by side again.
  auto kept = std::make_shared<const std::string>(pieces.join());
  auto at = [&](size_t offset, const KeptText& was) {
    return KeptText{kept, std::string_view(*kept).substr(offset, was.text.size())};
  };
  for (const auto& [page, offset] : pagesAt) page->keepJsonIn(at(offset, page->keptJson(zone)));
  for (const auto& [chapter, offsets] : chaptersAt) {
    const auto& around = chapter->keptJsonAround(zone);
    chapter->keepJsonAroundIn(std::pair(at(offsets.first, around.first), at(offsets.second, around.second)));
  }
  _keptManifest = kept;
  ManifestPieces whole;
  whole.add(*kept, kept);
  placeIn(whole, [](const KeptText& kept) { return kept.text; });
  return whole;
}

size_t NovelProject::keepWrittenIn(const ManifestPieces& pieces, const std::shared_ptr<const std::string>& written) const {
  if (!written || written->size() != pieces.size()) return 0;
  const uint64_t zone = JsonWriter::timeZoneEpoch();
  const std::string_view bytes(*written);
  size_t moved = 0;
  // A text still the one the pieces held (the same bytes in the same place: the pieces keep
  // them alive, so nothing else can lie there) is taken from where it was written.
  auto into = [&](const KeptText& now, std::string_view then, size_t at) {
    if (now.text.data() != then.data() || now.text.size() != then.size()) return now;
    ++moved;
    return KeptText{written, bytes.substr(at, then.size())};
  };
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
  if (moved > 0) _keptManifest = written;
  return moved;
}

bool NovelProject::keepManifestIn(const std::shared_ptr<const std::string>& bytes) const {
  if (!bytes || !_keptManifest || bytes == _keptManifest || *bytes != *_keptManifest) return false;
  const char* const base = _keptManifest->data();
  const uint64_t zone = JsonWriter::timeZoneEpoch();
  // The same place in the other copy, for a text kept in this one.
  auto moved = [&](const KeptText& was) {
    if (was.owner != _keptManifest) return was;
    return KeptText{bytes, std::string_view(*bytes).substr(static_cast<size_t>(was.text.data() - base), was.text.size())};
  };
  for (const auto& chapter : chapters) {
    const auto& around = chapter->keptJsonAround(zone);
    chapter->keepJsonAroundIn(std::pair(moved(around.first), moved(around.second)));
    for (const auto& page : chapter->pages) page->keepJsonIn(moved(page->keptJson(zone)));
  }
  _keptManifest = bytes;
  return true;
}

std::string NovelProject::toJsonString() const {
  return manifestPieces().join();
}

// One manifest read straight from its text. The readings mirror Page::fromJson, Chapter::fromJson
// and readProject: the same members with the same defaults. A value of a shape the reading does
// not take where the full rules forgive it (formatting, details, labels) is read by the full
// rules alone, as it stands in the text; anything else leaves the whole text to them.
//
// Given the text's owner, each page and chapter laid out exactly as it would be written keeps
// its text where it stands, so the first write after reading copies it.
class PlainManifestReading {
 public:
  PlainManifestReading(std::string_view text, std::shared_ptr<const std::string> owner)
      : _in(text), _owner(std::move(owner)), _zone(JsonWriter::timeZoneEpoch()) {}

  std::shared_ptr<NovelProject> project() {
    std::string id, title, path;
    std::vector<std::shared_ptr<Chapter>> chapters;
    DateTime lastModified, createdAt;
    std::optional<std::vector<StatusLabel>> labels;
    std::string_view labelsText;  // labels of another shape, read once the chapters are
    enum { kId, kTitle, kPath, kChapters, kLastModified, kCreatedAt, kStatusLabels };
    unsigned met = _in.members(
        {"id", "title", "path", "chapters", "lastModified", "createdAt", "statusLabels"}, [&](unsigned member) {
          switch (member) {
            case kId: id = _in.string(); break;
            case kTitle: title = _in.string(); break;
            case kPath: path = _in.string(); break;
            case kChapters: _in.eachElement([&] { chapters.push_back(chapter()); }); break;
            case kLastModified: lastModified = _in.dateTime(); break;
            case kCreatedAt: createdAt = _in.dateTime(); break;
            default: {
              if (_in.null()) break;
              const char* start = _in.valueStart();
              try {
                labels = plainLabels();
              } catch (const NotPlainJson&) {
                labelsText = passOver(start);
              }
              break;
            }
          }
        });
    PlainJsonReader::require(met, {kId, kTitle, kPath, kChapters, kLastModified, kCreatedAt});
    _in.requireEnd();
    auto project = std::make_shared<NovelProject>(std::move(id), std::move(title), std::move(path),
                                                  std::move(chapters), lastModified, createdAt);
    if (!labelsText.empty()) project->statusLabels = labelsFrom(parsed(labelsText));
    else if (labels) project->statusLabels = settledLabels(std::move(*labels));
    settleStatuses(*project);
    if (_keptAny) project->_keptManifest = _owner;
    return project;
  }

 private:
  std::shared_ptr<Chapter> chapter() {
    const bool outer = _in.departed();
    const char* start = _in.valueStart();
    _in.setDeparted(false);
    auto chapter = std::make_shared<Chapter>();
    const char* headEnd = nullptr;
    const char* tailStart = nullptr;
    std::string_view lastModified;
    enum { kId, kTitle, kFileName, kPages, kWordCount, kLastModified, kOrder };
    unsigned met = _in.members({"id", "title", "fileName", "pages", "wordCount", "lastModified", "order"},
                               [&](unsigned member) {
                                 switch (member) {
                                   case kId: chapter->id = _in.string(); break;
                                   case kTitle: chapter->title = _in.string(); break;
                                   case kFileName: chapter->fileName = _in.string(); break;
                                   case kPages: {
                                     if (optionalNull()) break;
                                     const char* pages = _in.valueStart();
                                     _in.eachElement([&] { chapter->pages.push_back(page()); });
                                     headEnd = pages + 1;  // after its "["
                                     tailStart = _in.position() - 1;
                                     break;
                                   }
                                   case kWordCount: chapter->wordCount = optionalInteger(); break;
                                   case kLastModified: lastModified = dateTime(chapter->lastModified); break;
                                   default: chapter->order = optionalInteger(); break;
                                 }
                               });
    PlainJsonReader::require(met, {kId, kTitle, kFileName, kLastModified});
    if (_owner && !_in.departed() && met == 0x7F && writtenAs(lastModified, chapter->lastModified)) {
      std::pair<KeptText, KeptText> read(kept(start, headEnd), kept(tailStart, _in.position()));
      chapter->keptJsonAround(_zone, &read);
      _keptAny = true;
    }
    _in.setDeparted(outer);
    return chapter;
  }

  std::shared_ptr<Page> page() {
    const bool outer = _in.departed();
    const char* start = _in.valueStart();
    _in.setDeparted(false);
    auto page = std::make_shared<Page>();
    std::optional<std::vector<DocumentOperation>> runs;
    std::string_view detailsText;  // details of another shape, read once the page's id is known
    std::string_view commentsText;  // the comments, held to the page's text once it is known
    bool plainComments = false;     // read straight (else by the full rules)
    std::string_view lastModified;
    std::string_view contentText;  // escaped as the writer escapes it
    enum { kId, kTitle, kContent, kWordCount, kLastModified, kOrder, kFormatting, kDetails, kComments };
    unsigned met = _in.members(
        {"id", "title", "content", "wordCount", "lastModified", "order", "formatting", "details", "comments"},
        [&](unsigned member) {
          switch (member) {
            case kId: page->id = _in.string(); break;
            case kTitle: page->title = _in.string(); break;
            case kContent: {
              if (optionalNull()) break;
              const char* from = _in.valueStart();
              const bool before = _in.departed();
              _in.setDeparted(false);
              page->content = _in.string();
              if (_owner && !_in.departed())
                contentText = std::string_view(from + 1, static_cast<size_t>(_in.position() - from - 2));
              _in.setDeparted(before || _in.departed());
              break;
            }
            case kWordCount: page->wordCount = optionalInteger(); break;
            case kLastModified: lastModified = dateTime(page->lastModified); break;
            case kOrder: page->order = optionalInteger(); break;
            case kFormatting: {
              if (optionalNull()) break;
              const char* from = _in.valueStart();
              try {
                runs = plainRuns();
              } catch (const NotPlainJson&) {
                runs = Page::runsFrom(parsed(passOver(from)));
              }
              break;
            }
            case kDetails: {
              if (optionalNull()) break;
              const char* from = _in.valueStart();
              try {
                page->details = plainDetails();
              } catch (const NotPlainJson&) {
                detailsText = passOver(from);
              }
              break;
            }
            default: {
              if (optionalNull()) break;
              const char* from = _in.valueStart();
              try {
                page->comments = readPlainComments();
                plainComments = true;
                commentsText = std::string_view(from, static_cast<size_t>(_in.position() - from));
              } catch (const NotPlainJson&) {
                commentsText = passOver(from);
              }
              break;
            }
          }
        });
    PlainJsonReader::require(met, {kId, kTitle, kLastModified});
    if (runs && Page::isFormattingFor(*runs, page->content)) page->formatting = std::move(*runs);
    else if (met & (1u << kFormatting)) _in.setDeparted(true);  // not written again
    if (!detailsText.empty()) page->details = Page::detailsFrom(parsed(detailsText), page->id);
    if (!commentsText.empty() && !(plainComments && settlePlainComments(page->comments, page->content))) {
      page->comments = Page::commentsFrom(parsed(commentsText), page->id, page->content);
      _in.setDeparted(true);
    }
    constexpr unsigned kAlwaysWritten = (1u << kFormatting) - 1;
    if (_owner && !_in.departed() && (met & kAlwaysWritten) == kAlwaysWritten &&
        writtenAs(lastModified, page->lastModified)) {
      KeptText read = kept(start, _in.position());
      page->keptJson(_zone, &read);
      _keptAny = true;
    } else if (!contentText.empty()) {
      // The page is written afresh the first time; its text need not be escaped again.
      page->_readContent = {kept(contentText), page->content.stamp()};
    }
    _in.setDeparted(outer);
    return page;
  }

  std::vector<DocumentOperation> plainRuns() {
    std::vector<DocumentOperation> runs;
    _in.eachElement([&] {
      DocumentOperation run;
      enum { kInsert, kAttributes };
      unsigned met = _in.members({"insert", "attributes"}, [&](unsigned member) {
        if (member == kInsert) {
          run.insert = _in.string();
          return;
        }
        if (optionalNull()) return;
        // Of a name given twice, the first counts. The writer writes them in the map's order.
        _in.eachMember([&](std::string_view name) {
          if (!run.attributes.empty() && name <= run.attributes.rbegin()->first) _in.setDeparted(true);
          std::string key(name);
          run.attributes.emplace(std::move(key), _in.scalar());
        });
        if (run.attributes.empty()) _in.setDeparted(true);
      });
      PlainJsonReader::require(met, {kInsert});
      runs.push_back(std::move(run));
    });
    return runs;
  }

  // Details as they are written: only strings, and a story time that reads.
  PageDetails plainDetails() {
    PageDetails details;
    enum { kSynopsis, kStatus, kPointOfView, kStoryTime };
    _in.members({"synopsis", "status", "pointOfView", "storyTime"}, [&](unsigned member) {
      std::string text = _in.string();
      // Only what is set is written.
      if (text.empty()) _in.setDeparted(true);
      switch (member) {
        case kSynopsis: details.synopsis = std::move(text); break;
        case kStatus: details.statusId = std::move(text); break;
        case kPointOfView: details.pointOfViewId = std::move(text); break;
        default:
          if (!text.empty()) {
            details.storyTime = StoryTime::parse(text);
            if (!details.storyTime) throw NotPlainJson();
            if (details.storyTime->toString() != text) _in.setDeparted(true);
          }
          break;
      }
    });
    if (details.empty()) _in.setDeparted(true);
    return details;
  }

  // Comments as they are written: every member of its type, a range that runs forward from 0.
  std::vector<PageComment> readPlainComments() {
    std::vector<PageComment> comments;
    _in.eachElement([&] {
      PageComment comment;
      std::string_view createdAt;
      enum { kId, kStart, kEnd, kText, kResolved, kCreatedAt };
      unsigned met = _in.members({"id", "start", "end", "text", "resolved", "createdAt"}, [&](unsigned member) {
        switch (member) {
          case kId: comment.id = _in.string(); break;
          case kStart:
          case kEnd: {
            const int64_t offset = _in.integer();
            if (offset < 0) throw NotPlainJson();
            (member == kStart ? comment.start : comment.end) = static_cast<size_t>(offset);
            break;
          }
          case kText:
            if (!optionalNull()) comment.text = _in.string();
            break;
          case kResolved:
            if (!optionalNull()) comment.resolved = _in.boolean();
            break;
          default: createdAt = dateTime(comment.createdAt); break;
        }
      });
      PlainJsonReader::require(met, {kId, kStart, kEnd, kCreatedAt});
      // All six are written, the time as the writer writes it.
      if (met != 0x3F || !writtenAs(createdAt, comment.createdAt)) _in.setDeparted(true);
      comments.push_back(std::move(comment));
    });
    // Only some are written.
    if (comments.empty()) _in.setDeparted(true);
    return comments;
  }

  // Whether comments read straight stand as the full rules would keep them all: each on the
  // page's text, no id twice. They are put in reading order (written in it, or departed).
  bool settlePlainComments(std::vector<PageComment>& comments, std::string_view content) {
    for (size_t i = 0; i < comments.size(); ++i) {
      if (!comments[i].fitsIn(content)) return false;
      for (size_t j = 0; j < i; ++j)
        if (comments[j].id == comments[i].id) return false;
    }
    const std::vector<PageComment> asRead = comments;
    PageComment::sortInReadingOrder(comments);
    if (comments != asRead) _in.setDeparted(true);
    return true;
  }

  // The labels as they stand; settledLabels decides whether they do.
  std::vector<StatusLabel> plainLabels() {
    std::vector<StatusLabel> labels;
    _in.eachElement([&] {
      StatusLabel label;
      enum { kId, kName, kColour };
      unsigned met = _in.members({"id", "name", "colour"}, [&](unsigned member) {
        switch (member) {
          case kId: label.id = _in.string(); break;
          case kName: label.name = _in.string(); break;
          default: label.colour = _in.string(); break;
        }
      });
      PlainJsonReader::require(met, {kId, kName, kColour});
      labels.push_back(std::move(label));
    });
    return labels;
  }

  // A null where a default stands in for it (written as the default).
  bool optionalNull() {
    if (!_in.null()) return false;
    _in.setDeparted(true);
    return true;
  }
  int64_t optionalInteger() { return optionalNull() ? 0 : _in.integer(); }

  // Reads a date-time into `value`; returns its text as it stands.
  std::string_view dateTime(DateTime& value) {
    const char* start = _in.valueStart();
    value = _in.dateTime();
    return std::string_view(start + 1, static_cast<size_t>(_in.position() - start - 2));
  }
  // Whether `text`, as it stands, is what the writer writes for `value`.
  bool writtenAs(std::string_view text, const DateTime& value) {
    _written.clear();
    value.appendIsoString(_written);
    return _written == text;
  }

  // Goes back to the value that starts at `start` and passes over it; returns its text.
  std::string_view passOver(const char* start) {
    _in.rewind(start);
    _in.skipValue();
    _in.setDeparted(true);
    return std::string_view(start, static_cast<size_t>(_in.position() - start));
  }
  // A value's text by the full rules, good until the next one.
  simdjson::dom::element parsed(std::string_view text) {
    simdjson::dom::element value;
    if (_parser.parse(text.data(), text.size()).get(value) != simdjson::SUCCESS) throw NotPlainJson();
    return value;
  }

  KeptText kept(const char* from, const char* to) const {
    return kept(std::string_view(from, static_cast<size_t>(to - from)));
  }
  KeptText kept(std::string_view text) const { return KeptText{_owner, text}; }

  PlainJsonReader _in;
  std::shared_ptr<const std::string> _owner;
  uint64_t _zone;
  bool _keptAny = false;
  std::string _written;
  simdjson::dom::parser _parser;
};

std::shared_ptr<NovelProject> NovelProject::fromPlainJsonString(std::string_view text) {
  return fromPlainJsonString(text, nullptr);
}

std::shared_ptr<NovelProject> NovelProject::fromPlainJsonString(std::string_view text,
                                                                std::shared_ptr<const std::string> owner) {
  try {
    return PlainManifestReading(text, std::move(owner)).project();
  } catch (const NotPlainJson&) {
    return nullptr;
  }
}

std::shared_ptr<NovelProject> NovelProject::fromJsonString(std::string_view text) {
  // A manifest is read straight from the text; one that does not read so (broken, or of a
  // shape no writer of ours gives it) by the full rules, which say what is wrong with it.
  if (auto project = fromPlainJsonString(text)) return project;
  simdjson::dom::parser parser;
  auto object = JsonObjectReader::parseObject(parser, text);
  return fromJson(object);
}

std::shared_ptr<NovelProject> NovelProject::fromJsonString(std::shared_ptr<const std::string> text) {
  if (auto project = fromPlainJsonString(*text, text)) return project;
  return fromJsonString(std::string_view(*text));
}

bool NovelProject::hasLabel(std::string_view id) const {
  const auto& labels = labelsInForce();
  return std::any_of(labels.begin(), labels.end(), [&](const auto& label) { return label.id == id; });
}

bool NovelProject::operator==(const NovelProject& other) const {
  return id == other.id && title == other.title && path == other.path &&
         equalRecords(chapters, other.chapters) && lastModified == other.lastModified &&
         createdAt == other.createdAt && statusLabels == other.statusLabels;
}

}  // namespace plotloom
