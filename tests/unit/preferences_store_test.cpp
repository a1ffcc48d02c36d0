// The preferences file under many writes at once: the last values set are the ones kept.
#include "core/gio.hpp"
#include "services/preferences_store.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace plotloom;

namespace {

TEST(PreferencesStore, WritesStartedTogetherLeaveTheLastValuesOnDisk) {
  PreferencesStore store;
  runUntilDone(store.setString("first", "kept"));
  // A slider dragged: many writes under way at once, none waited for before the next.
  std::vector<Task<void>> writes;
  for (int value = 1; value <= 30; ++value) {
    std::vector<std::pair<std::string, std::string>> values;
    values.emplace_back("width", std::to_string(value));
    values.emplace_back("other-" + std::to_string(value % 3), std::to_string(value));
    writes.push_back(store.setStrings(std::move(values)));
  }
  for (auto& write : writes) runUntilDone(std::move(write));

  PreferencesStore nextRun;
  EXPECT_EQ(runUntilDone(nextRun.getString("width")), std::optional<std::string>("30"));
  EXPECT_EQ(runUntilDone(nextRun.getString("other-0")), std::optional<std::string>("30"));
  EXPECT_EQ(runUntilDone(nextRun.getString("other-1")), std::optional<std::string>("28"));
  EXPECT_EQ(runUntilDone(nextRun.getString("first")), std::optional<std::string>("kept"));
}

}  // namespace
