// ExportPreset: export choices the writer saved under a name, kept beside a novel's manifest.
#pragma once

#include "models/export_options.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plotloom {

// Always of the manuscript (the story notes and the synopsis have no choices to keep). A
// constructor rather than braces: see the note on aggregates in core/task.hpp.
struct ExportPreset {
  ExportPreset(std::string name, ExportOptions options)
      : name(std::move(name)), options(std::move(options)) {}

  std::string name;  // trimmed, never empty, one per novel
  ExportOptions options;

  bool operator==(const ExportPreset&) const = default;
};

// A novel's presets, in the order they were first saved.
class ExportPresets {
 public:
  static constexpr int64_t kVersion = 1;

  std::vector<ExportPreset> presets;

  // The preset of this name (white space at either end aside), or nothing.
  const ExportPreset* named(std::string_view name) const;
  // Saved under its name: in the place of the one of that name, or last; false (nothing saved)
  // for a blank name.
  bool put(ExportPreset preset);
  // False when there was none of that name.
  bool remove(std::string_view name);

  // Its JSON form, each preset's choices written in full but the chapters only when some are
  // chosen and the separator only for separated pages:
  //   {"version":1,"presets":[{"name":"Agent","format":"docx","standardManuscript":true,
  //    "pages":"separator","separator":"#","titlePage":true,"chapters":["…"]}]}
  std::string toJsonString() const;
  // Throws FormatError naming what is wrong: not JSON, no version or one newer than this
  // program's (its meaning is not known here, so it is not read as if it were ours), a member
  // of another type, a format or page separation not known, a preset without a name or with the
  // name of an earlier one. Unknown members are passed over.
  static ExportPresets fromJsonString(std::string_view text);

  bool operator==(const ExportPresets&) const = default;
};

}  // namespace plotloom
