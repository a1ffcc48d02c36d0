// ExportPreset: export choices the writer saved under a name, kept beside a novel's manifest.
#include "models/export_preset.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"

#include <simdjson.h>

#include <algorithm>

namespace plotloom {

// Only the ends of the name asked for are trimmed, and case counts: " Agent " finds "Agent",
// "agent" does not. The pointer leads into `presets`, so adding or removing a preset can leave it
// dangling.
const ExportPreset* ExportPresets::named(std::string_view name) const {
  const std::string_view wanted = trimWhiteSpace(name);
  auto found =
      std::find_if(presets.begin(), presets.end(), [&](const auto& each) { return each.name == wanted; });
  return found == presets.end() ? nullptr : &*found;
}

bool ExportPresets::put(ExportPreset preset) {
  // Trimmed before it is stored, because named() compares a trimmed name with the stored one as it
  // stands; a stored name with outer spaces could never be found.
  preset.name = std::string(trimWhiteSpace(preset.name));
  if (preset.name.empty()) return false;
  // toJsonString does not write the content, so it is fixed here to the value that a preset read
  // back will have.
  preset.options.content = ExportContent::kManuscript;
  // named() gives a const pointer; its distance from the start of the vector is the index through
  // which the element can be replaced. A match in the second place gives 1, and the preset keeps
  // that place.
  if (const ExportPreset* known = named(preset.name))
    presets[known - presets.data()] = std::move(preset);
  else
    presets.push_back(std::move(preset));
  return true;
}

bool ExportPresets::remove(std::string_view name) {
  const ExportPreset* known = named(name);
  if (!known) return false;
  // Erasing moves the later presets up by one and keeps their order.
  presets.erase(presets.begin() + (known - presets.data()));
  return true;
}

std::string ExportPresets::toJsonString() const {
  JsonWriter out(64 + 160 * presets.size());
  out.beginObject();
  out.key("version").integer(kVersion);
  out.key("presets").beginArray();
  for (const auto& preset : presets) {
    const ExportOptions& options = preset.options;
    out.beginObject();
    out.key("name").string(preset.name);
    out.key("format").string(ExportOptions::nameOf(options.format));
    out.key("standardManuscript").boolean(options.standardManuscript);
    out.key("pages").string(ExportOptions::nameOf(options.pages));
    // A separator set for another kind of page separation is not stored, and reads back as the
    // default "#".
    if (options.pages == PageSeparation::kSeparator) out.key("separator").string(options.separator);
    out.key("titlePage").boolean(options.titlePage);
    if (options.commentsAsFootnotes) out.key("commentsAsFootnotes").boolean(true);
    // An empty list stands for every chapter, and so does a missing member when read back.
    if (!options.chapterIds.empty()) {
      out.key("chapters").beginArray();
      for (const auto& id : options.chapterIds) out.string(id);
      out.endArray();
    }
    out.endObject();
  }
  out.endArray();
  out.endObject();
  return out.take();
}

namespace {

// Builds one preset from its object. The messages thrown here do not say which preset is meant:
// fromJsonString runs this inside withFormatContext, which is given the preset's index.
ExportPreset presetFrom(simdjson::dom::object object) {
  JsonObjectReader in(object);
  const std::string name(trimWhiteSpace(in.requiredString("name")));
  if (name.empty()) throw FormatError("it has no name");
  ExportOptions options;
  const std::string format = in.requiredString("format");
  const auto named = ExportOptions::formatNamed(format);
  if (!named) throw FormatError("the format \"" + format + "\" is not known");
  options.format = *named;
  options.standardManuscript = in.optionalBoolean("standardManuscript").value_or(false);
  // A missing member falls back to "run-on", but one that is present with an unknown name is
  // refused. The format has no such fallback, as requiredString reads it.
  const std::string pages = in.optionalString("pages", "run-on");
  const auto separation = ExportOptions::separationNamed(pages);
  if (!separation) throw FormatError("the page separation \"" + pages + "\" is not known");
  options.pages = *separation;
  if (auto separator = in.optionalString("separator")) options.separator = *separator;
  options.titlePage = in.optionalBoolean("titlePage").value_or(true);
  options.commentsAsFootnotes = in.optionalBoolean("commentsAsFootnotes").value_or(false);
  if (auto chapters = in.optionalArray("chapters")) {
    size_t index = 0;
    for (simdjson::dom::element element : *chapters) {
      std::string_view id;
      if (element.get_string().get(id) != simdjson::SUCCESS)
        throw FormatError("chapter " + std::to_string(index) + " is " + JsonObjectReader::describe(element) +
                          ", not the string of a chapter's id");
      // The id is a view into the parser's memory, so it is copied into a string that outlives the
      // parser.
      options.chapterIds.emplace_back(id);
      ++index;
    }
  }
  return ExportPreset(name, std::move(options));
}

}  // namespace

ExportPresets ExportPresets::fromJsonString(std::string_view text) {
  // The parser owns the parsed document that the objects and elements below refer to, so it has to
  // live until the last preset is read.
  simdjson::dom::parser parser;
  JsonObjectReader in(JsonObjectReader::parseObject(parser, text));
  in.requiredVersionUpTo(kVersion);
  ExportPresets read;
  size_t index = 0;
  for (simdjson::dom::element element : in.requiredArray("presets")) {
    auto object = requireObjectElement(element, "preset", index);
    auto preset = withFormatContext("preset " + std::to_string(index), [&] { return presetFrom(object); });
    // Checked against the presets read so far. They are appended directly rather than through
    // put(), which would silently replace the earlier preset of that name. Names are already
    // trimmed, so "Agent" and " Agent " clash.
    if (read.named(preset.name))
      throw FormatError("preset " + std::to_string(index) + " has the name \"" + preset.name +
                        "\" of an earlier one");
    read.presets.push_back(std::move(preset));
    ++index;
  }
  return read;
}

}  // namespace plotloom
