// Checking the completion client's "[AI] " lines in the captured diagnostic log.
#pragma once

#include "log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom::test {

inline constexpr const char* kCompletionEndLine = "[AI] ========== getCompletion END (null) ==========";

// The log from the first line that starts with `from`; nothing when there is none.
inline std::vector<std::string> logFrom(std::string_view from) {
  const auto& lines = capturedLog();
  auto start =
      std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line.starts_with(from); });
  return {start, lines.end()};
}

// Compares log lines; an expected line ending in "*" only has to start with what precedes it.
inline void expectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                        const std::string& context) {
  std::string all;
  for (const auto& line : actual) all += "\n  " + line;
  ASSERT_EQ(actual.size(), expected.size()) << context << all;
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string& want = expected[i];
    if (!want.empty() && want.back() == '*')
      EXPECT_TRUE(actual[i].starts_with(want.substr(0, want.size() - 1))) << context << ": line " << i << all;
    else
      EXPECT_EQ(actual[i], want) << context << all;
  }
}

}  // namespace plotloom::test
