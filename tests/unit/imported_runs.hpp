// Imported runs written out as short text, so that a test compares what it reads at a glance.
#pragma once

#include "models/document_operation.hpp"

#include <string>
#include <variant>
#include <vector>

namespace plotloom::test {

// A run's formats as "bold", "align=center"; "" for none.
inline std::string formatsOf(const DocumentAttributes& attributes) {
  std::string out;
  for (const auto& [key, value] : attributes) {
    if (!out.empty()) out += ' ';
    out += key;
    if (const auto* text = std::get_if<std::string>(&value)) out += "=" + *text;
    if (const auto* number = std::get_if<int64_t>(&value)) out += "=" + std::to_string(*number);
  }
  return out;
}

// "plain <bold italic>both</> plain": each formatted run inside its formats.
inline std::string describeRuns(const std::vector<DocumentOperation>& runs) {
  std::string out;
  for (const auto& run : runs) {
    const std::string* text = run.text();
    const std::string formats = formatsOf(run.attributes);
    if (formats.empty()) {
      out += text ? *text : "[embed]";
    } else {
      out += "<" + formats + ">" + (text ? *text : "[embed]") + "</>";
    }
  }
  return out;
}

}  // namespace plotloom::test
