// Page: the unit of writing; its plain text lives in the record itself.
#include "models/page.hpp"

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

#include <simdjson.h>

namespace plotloom {

// Writes a page as JSON, keeps that text for reuse and reads pages back. Text and formatting are
// stored side by side, and the plain content is the authority: formatting read from a file is
// first parsed into runs, then kept only if the runs' texts add up to the content. Trouble in the
// formatting therefore never fails the page, whereas a broken required member does. keptJson goes
// through toJson, so both give the same text.
void Page::toJson(JsonWriter& out) const {
  out.beginObject();
  out.key("id").string(id);
  out.key("title").string(title);
  out.key("content").string(content);
  out.key("wordCount").integer(wordCount);
  out.key("lastModified").dateTime(lastModified);
  out.key("order").integer(order);
  if (!formatting.empty()) {
    out.key("formatting").beginArray();
    for (const auto& run : formatting) {
      const std::string* text = run.text();
      // Skipping embeds loses nothing that the check on reading looks at, since textOf passes over
      // them too.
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
                // The branches must be chosen at compile time: the lambda is compiled once per
                // alternative, and a string would not fit the calls meant for numbers.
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
  out.endObject();
}

namespace {

// The runs of a "formatting" member, or nothing when it is not a list of runs of text with
// attributes of plain values: such a member is left aside, the page keeps its plain text.
std::optional<std::vector<DocumentOperation>> runsFrom(simdjson::dom::element member) {
  simdjson::dom::array list;
  // get returns an error code, so true means failure. One bad item rejects the whole list, as a
  // gap would shift the formatting against the text.
  if (member.get_array().get(list)) return std::nullopt;
  std::vector<DocumentOperation> runs;
  for (simdjson::dom::element item : list) {
    simdjson::dom::object run;
    if (item.get_object().get(run)) return std::nullopt;
    std::string_view text;
    if (run["insert"].get_string().get(text)) return std::nullopt;
    DocumentOperation operation{std::string(text), {}};
    simdjson::dom::element attributes;
    // An absent "attributes" and a null one both mean a plain run.
    if (!run["attributes"].get(attributes) && !attributes.is_null()) {
      simdjson::dom::object map;
      if (attributes.get_object().get(map)) return std::nullopt;
      for (auto field : map) {
        simdjson::dom::element value = field.value;
        AttributeValue held;
        // Integers are tried before doubles because simdjson also hands out an integer as a
        // double. A 2 must stay an int64_t, or levelAttribute would not find it.
        if (value.is_bool()) held = bool(value.get_bool().value_unsafe());
        else if (value.is_int64()) held = int64_t(value.get_int64().value_unsafe());
        else if (value.is_double()) held = double(value.get_double().value_unsafe());
        else if (value.is_string()) held = std::string(value.get_string().value_unsafe());
        else return std::nullopt;
        // emplace does not overwrite: of a name given twice, the first value stays.
        operation.attributes.emplace(std::string(field.key), std::move(held));
      }
    }
    runs.push_back(std::move(operation));
  }
  return runs;
}

}  // namespace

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

bool Page::isFormattingFor(const std::vector<DocumentOperation>& runs, std::string_view content) {
  return hasFormatting(runs) && textOf(runs) == content;
}

const KeptText& Page::keptJson(uint64_t zone) const {
  // The key has to cover everything toJson writes. A field added there but not here could change
  // while the old text is still returned.
  return _json.get({id, title, content.stamp(), wordCount, lastModified, order, formatting.stamp(), zone},
                   [&] {
                     // The estimate leaves a sixteenth of the content to spare: 1600 bytes of
                     // content with a 36-byte id and a 4-byte title make 1900. Formatting is not
                     // counted.
                     JsonWriter out(160 + id.size() + title.size() + content.size() + content.size() / 16);
                     toJson(out);
                     return KeptText::of(out.take());
                   });
}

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
    // Needs the content read above. For "ab", a bold "a" and a plain "b" are kept; a bold "a"
    // alone is dropped, and so are runs without any attribute.
    if (runs && isFormattingFor(*runs, page->content)) page->formatting = std::move(*runs);
  }
  return page;
}

}  // namespace plotloom
