// Page: the unit of writing; its plain text lives in the record itself.
#include "models/page.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/log.hpp"

#include <simdjson.h>

#include <algorithm>

namespace plotloom {

// The three optional members come last and are left out when empty. What is written here must also
// be in the key that keptJson and currentJson compare, or a change to it would leave old text in
// use.
void Page::toJson(JsonWriter& out) const {
  out.beginObject();
  out.key("id").string(id);
  out.key("title").string(title);
  // The escaped copy is good only while the content still has the stamp noted with it. Without an
  // owner there is no copy, as after keepJsonIn, and the content is escaped again.
  if (_readContent.text.owner && _readContent.stamp == content.stamp())
    out.key("content").escapedString(_readContent.text.text);
  else
    out.key("content").string(content);
  out.key("wordCount").integer(wordCount);
  out.key("lastModified").dateTime(lastModified);
  out.key("order").integer(order);
  if (!formatting.empty()) {
    out.key("formatting").beginArray();
    for (const auto& run : formatting) {
      const std::string* text = run.text();
      // A run without text is an embed. Leaving it out keeps the written texts joining up to the
      // content, since textOf adds nothing for it either.
      if (!text) continue;
      out.beginObject();
      out.key("insert").string(*text);
      if (!run.attributes.empty()) {
        out.key("attributes").beginObject();
        for (const auto& [name, value] : run.attributes) {
          out.key(name);
          std::visit(
              [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                // The types are matched exactly, so a bool is written as true or false and never
                // as a number. Whatever is none of the three goes out as a string.
                if constexpr (std::is_same_v<V, bool>) out.boolean(v);
                else if constexpr (std::is_same_v<V, int64_t>) out.integer(v);
                else if constexpr (std::is_same_v<V, double>) out.number(v);
                else out.string(v);
              },
              value);
        }
        out.endObject();
      }
      out.endObject();
    }
    out.endArray();
  }
  if (!details.empty()) {
    // Each only when set, so that a page gains a member only for what the writer planned.
    out.key("details").beginObject();
    if (!details.synopsis.empty()) out.key("synopsis").string(details.synopsis);
    if (!details.statusId.empty()) out.key("status").string(details.statusId);
    if (!details.pointOfViewId.empty()) out.key("pointOfView").string(details.pointOfViewId);
    // Written in the form that StoryTime::parse reads back in detailsFrom.
    if (details.storyTime) out.key("storyTime").string(details.storyTime->toString());
    out.endObject();
  }
  if (!comments.empty()) {
    out.key("comments").beginArray();
    for (const auto& comment : comments) {
      out.beginObject();
      out.key("id").string(comment.id);
      // Byte offsets into the content as it is now; commentsFrom checks them against the content
      // when the page is read.
      out.key("start").integer(static_cast<int64_t>(comment.start));
      out.key("end").integer(static_cast<int64_t>(comment.end));
      out.key("text").string(comment.text);
      out.key("resolved").boolean(comment.resolved);
      out.key("createdAt").dateTime(comment.createdAt);
      out.endObject();
    }
    out.endArray();
  }
  out.endObject();
}

// The runs of a "formatting" member, or nothing when it is not a list of runs of text with
// attributes of plain values: such a member is left aside, the page keeps its plain text.
std::optional<std::vector<DocumentOperation>> Page::runsFrom(simdjson::dom::element member) {
  simdjson::dom::array list;
  // In simdjson, get returns an error code, so a true result here and below means that the value
  // was not of the type asked for. One bad run gives up the whole list, because the remaining
  // texts could no longer add up to the content.
  if (member.get_array().get(list)) return std::nullopt;
  std::vector<DocumentOperation> runs;
  for (simdjson::dom::element item : list) {
    simdjson::dom::object run;
    if (item.get_object().get(run)) return std::nullopt;
    std::string_view text;
    if (run["insert"].get_string().get(text)) return std::nullopt;
    DocumentOperation operation{std::string(text), {}};
    simdjson::dom::element attributes;
    // Missing attributes and null both leave the run plain; any other value that is not an object
    // refuses the list.
    if (!run["attributes"].get(attributes) && !attributes.is_null()) {
      simdjson::dom::object map;
      if (attributes.get_object().get(map)) return std::nullopt;
      for (auto field : map) {
        simdjson::dom::element value = field.value;
        AttributeValue held;
        // The integer test must come before the double test, because simdjson also accepts an
        // integer as a double. So 1 is held as an integer and 1.5 as a double, and each is written
        // back as it was. Null, arrays and objects are no attribute values.
        if (value.is_bool()) held = bool(value.get_bool().value_unsafe());
        else if (value.is_int64()) held = int64_t(value.get_int64().value_unsafe());
        else if (value.is_double()) held = double(value.get_double().value_unsafe());
        else if (value.is_string()) held = std::string(value.get_string().value_unsafe());
        else return std::nullopt;
        operation.attributes.emplace(std::string(field.key), std::move(held));
      }
    }
    runs.push_back(std::move(operation));
  }
  return runs;
}

namespace {

void noteLeftAside(std::string_view pageId, const std::string& what) {
  std::string line = "[Manifest] Left aside in the page ";
  JsonWriter::appendString(line, pageId);
  logDiagnostic(line + ": " + what);
}

}  // namespace

// A "details" member: each part that is not what it should be is left aside (noted in the log),
// the others kept. Details are the writer's plans, never a reason for a novel not to open.
PageDetails Page::detailsFrom(simdjson::dom::element member, std::string_view pageId) {
  PageDetails details;
  // Null counts as no details and is not logged.
  if (member.is_null()) return details;
  simdjson::dom::object object;
  if (member.get_object().get(object)) {
    noteLeftAside(pageId, "member \"details\" must be an object, not " + JsonObjectReader::describe(member));
    return details;
  }
  // Gives an empty string for a member that is missing, null or of another type, but logs only the
  // last case. Empty is also how an unset part is held, so toJson then leaves that member out.
  auto text = [&](std::string_view key) -> std::string {
    simdjson::dom::element value;
    if (object[key].get(value) || value.is_null()) return {};
    if (!value.is_string()) {
      noteLeftAside(pageId, "member \"details\": member \"" + std::string(key) + "\" must be a string, not " +
                                JsonObjectReader::describe(value));
      return {};
    }
    return std::string(value.get_string().value_unsafe());
  };
  details.synopsis = text("synopsis");
  details.statusId = text("status");
  details.pointOfViewId = text("pointOfView");
  // An empty story time counts as unset and is never parsed, so it leaves no note in the log.
  if (auto time = text("storyTime"); !time.empty()) {
    details.storyTime = StoryTime::parse(time);
    // A failed parse has already left storyTime unset; what remains is to log the text that was
    // refused.
    if (!details.storyTime) {
      std::string quoted;
      JsonWriter::appendString(quoted, time);
      noteLeftAside(pageId, "member \"details\": member \"storyTime\" must be a date or a day number with an "
                            "optional time (\"2026-03-14 06:00\", \"Day 12, 06:00\"), not " + quoted);
    }
  }
  return details;
}

// A "comments" member: each comment that is not what it should be (a member missing or of another
// type, a range outside the page's text, an id met before) is left aside, noted in the log, the
// others kept in reading order. Like details, comments never keep a novel from opening.
std::vector<PageComment> Page::commentsFrom(simdjson::dom::element member, std::string_view pageId,
                                            std::string_view content) {
  std::vector<PageComment> comments;
  if (member.is_null()) return comments;
  simdjson::dom::array list;
  if (member.get_array().get(list)) {
    noteLeftAside(pageId, "member \"comments\" must be an array, not " + JsonObjectReader::describe(member));
    return comments;
  }
  size_t index = 0;
  for (simdjson::dom::element item : list) {
    // The index moves on for refused elements too, so the log names the position in the array as
    // it stands in the file.
    const std::string where = "member \"comments\": element " + std::to_string(index++);
    // The try block lies inside the loop, so a FormatError costs one comment and the next is still
    // read. The comment joins the list as the last step, so a half-read one never gets in.
    try {
      if (!item.is_object()) throw FormatError("must be an object, not " + JsonObjectReader::describe(item));
      JsonObjectReader in{simdjson::dom::object(item)};
      PageComment comment;
      comment.id = in.requiredString("id");
      // Read as optional so that a missing edge is reported by the throw below. When both are
      // missing, "start" is the one named.
      const auto start = in.optionalInteger("start");
      const auto end = in.optionalInteger("end");
      if (!start || !end) throw FormatError(std::string("required member \"") + (start ? "end" : "start") + "\" is missing");
      comment.text = in.optionalString("text", "");
      comment.resolved = in.optionalBoolean("resolved").value_or(false);
      comment.createdAt = in.requiredDateTime("createdAt");
      const std::string range = std::to_string(*start) + " to " + std::to_string(*end);
      // Tested while the numbers are still signed: cast to size_t first, -1 would become a huge
      // offset.
      if (*start < 0 || *end < *start) throw FormatError("its range must run forward from 0, not " + range);
      comment.start = static_cast<size_t>(*start);
      comment.end = static_cast<size_t>(*end);
      // With the content "é", which is two bytes, offsets 0 and 2 are accepted and 1 is refused,
      // since it falls inside the character.
      if (!comment.fitsIn(content))
        throw FormatError("its range must lie in the page's text, on whole characters, not " + range);
      // Of two comments with one id, the first in the array stays. Only kept comments are
      // compared, so one refused earlier does not use up its id.
      if (std::any_of(comments.begin(), comments.end(), [&](const auto& kept) { return kept.id == comment.id; }))
        throw FormatError("its id is another comment's");
      comments.push_back(std::move(comment));
    } catch (const FormatError& error) {
      noteLeftAside(pageId, where + ": " + error.what());
    }
  }
  // Sorting waits until the end, so the log positions and the choice between equal ids follow the
  // file's order.
  PageComment::sortInReadingOrder(comments);
  return comments;
}

bool Page::hasFormatting(const std::vector<DocumentOperation>& runs) {
  for (const auto& run : runs)
    if (!run.attributes.empty()) return true;
  return false;
}

std::string Page::textOf(const std::vector<DocumentOperation>& runs) {
  std::string text;
  for (const auto& run : runs)
    if (const std::string* piece = run.text()) text += *piece;
  return text;
}

// Both halves matter. The runs "Hello " and a bold "world" fit "Hello world" but not "Hello word",
// and the same runs without the bold are no formatting at all.
bool Page::isFormattingFor(const std::vector<DocumentOperation>& runs, std::string_view content) {
  return hasFormatting(runs) && textOf(runs) == content;
}

// The list in braces is the key under which the text is kept. Content and formatting enter by
// their stamps, the other fields by value. The function runs only when the key has changed, and
// only then is `read` moved from.
const KeptText& Page::keptJson(uint64_t zone, KeptText* read) const {
  return _json.get({id, title, content.stamp(), wordCount, lastModified, order, formatting.stamp(), details, comments, zone},
                   [&] {
                     if (read) return std::move(*read);
                     // A size estimate: the content is counted with one extra byte in sixteen for
                     // escapes, so 16,000 bytes count as 17,000. Formatting, details and comments
                     // are not counted.
                     JsonWriter out(160 + id.size() + title.size() + content.size() + content.size() / 16);
                     toJson(out);
                     return KeptText::of(out.take());
                   });
}

// Never writes the page, so it can be asked without that cost. The key must hold the same fields
// in the same order as in keptJson, or text that is current would not be recognised.
const KeptText* Page::currentJson(uint64_t zone) const {
  return _json.current(
      {id, title, content.stamp(), wordCount, lastModified, order, formatting.stamp(), details, comments, zone});
}

// The order of reading matters: details and comments need the id for their log notes, and
// formatting and comments are checked against the content. A missing id, title or lastModified
// throws, while content, wordCount and order fall back to empty or 0.
std::shared_ptr<Page> Page::fromJson(const simdjson::dom::object& object) {
  JsonObjectReader in(object);
  auto page = std::make_shared<Page>();
  page->id = in.requiredString("id");
  page->title = in.requiredString("title");
  page->content = in.optionalString("content", "");
  page->wordCount = in.optionalInteger("wordCount", 0);
  page->lastModified = in.requiredDateTime("lastModified");
  page->order = in.optionalInteger("order", 0);
  // Formatting belongs to the text it was made for: text changed elsewhere (an older version, a
  // hand edit) leaves it aside, and "content" stays what the page holds.
  simdjson::dom::element member;
  if (!object["formatting"].get(member)) {
    auto runs = runsFrom(member);
    // Runs that match the content but carry no attribute are dropped too, so such a page is
    // written without "formatting" next time.
    if (runs && isFormattingFor(*runs, page->content)) page->formatting = std::move(*runs);
  }
  if (!object["details"].get(member)) page->details = detailsFrom(member, page->id);
  if (!object["comments"].get(member)) page->comments = commentsFrom(member, page->id, page->content);
  return page;
}

}  // namespace plotloom
