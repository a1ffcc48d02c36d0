// The page settings: their stored form read back under every kind of damage, and the service
// that keeps them with the preferences and tells every window of a change.
#include "core/files.hpp"
#include "models/page_settings.hpp"
#include "services/page_settings_service.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace plotloom;
using namespace plotloom::test;

namespace {

PageSettings fromMap(const std::map<std::string, std::string>& stored) {
  return PageSettings::fromStrings([&](const std::string& key) -> std::optional<std::string> {
    auto found = stored.find(key);
    if (found == stored.end()) return std::nullopt;
    return found->second;
  });
}

TEST(PageSettings, StoredTextsReadBackOrFallBackOneByOne) {
  const PageSettings defaults;
  EXPECT_EQ(fromMap({}), defaults);
  struct Case {
    const char* key;
    const char* text;
    std::function<bool(const PageSettings&)> holds;
  };
  const Case cases[] = {
      {"page-font", "Cantarell 15", [](const PageSettings& s) { return s.font == "Cantarell 15"; }},
      {"page-font", "", [&](const PageSettings& s) { return s.font == defaults.font; }},
      {"page-column-width", "64", [](const PageSettings& s) { return s.columnWidth == 64; }},
      {"page-column-width", "500", [](const PageSettings& s) { return s.columnWidth == PageSettings::kWidestColumn; }},
      {"page-column-width", "3", [](const PageSettings& s) { return s.columnWidth == PageSettings::kNarrowestColumn; }},
      {"page-column-width", "wide", [&](const PageSettings& s) { return s.columnWidth == defaults.columnWidth; }},
      {"page-line-spacing", "1.8", [](const PageSettings& s) { return s.lineSpacing == 1.8; }},
      // A comma is not a decimal mark here, whatever the locale: the default, not 1 or 18.
      {"page-line-spacing", "1,8", [&](const PageSettings& s) { return s.lineSpacing == defaults.lineSpacing; }},
      {"page-line-spacing", "nan", [&](const PageSettings& s) { return s.lineSpacing == defaults.lineSpacing; }},
      {"page-line-spacing", "9", [](const PageSettings& s) { return s.lineSpacing == PageSettings::kLoosestLines; }},
      {"page-paragraph-spacing", "-4", [](const PageSettings& s) { return s.paragraphSpacing == 0; }},
      {"spell-checking", "false", [](const PageSettings& s) { return !s.spellChecking; }},
      {"spell-checking", "maybe", [](const PageSettings& s) { return s.spellChecking; }},
      {"spell-language", "de_DE", [](const PageSettings& s) { return s.spellLanguage == "de_DE"; }},
      {"page-keep-line-in-middle", "true", [](const PageSettings& s) { return s.keepLineInMiddle; }},
      {"page-keep-line-in-middle", "yes", [](const PageSettings& s) { return !s.keepLineInMiddle; }},
      {"focus-fade-other-paragraphs", "true", [](const PageSettings& s) { return s.fadeOtherParagraphs; }},
  };
  for (const auto& c : cases) {
    PageSettings read = fromMap({{c.key, c.text}});
    EXPECT_TRUE(c.holds(read)) << c.key << " = \"" << c.text << "\"";
  }

  // Every member goes out and comes back.
  PageSettings chosen("DejaVu Sans 11", 88, 2.2, 30, false, "de_DE");
  chosen.keepLineInMiddle = true;
  chosen.fadeOtherParagraphs = true;
  std::map<std::string, std::string> stored;
  chosen.forEachString([&](const std::string& key, const std::string& value) { stored[key] = value; });
  EXPECT_EQ(fromMap(stored), chosen);
}

TEST(PageSettingsService, SavedSettingsAreInForceAtOnceEverywhereAndReadBackByTheNextRun) {
  PreferencesStore preferences;
  PageSettingsService service(preferences);
  PageSettingsService otherWindow = service;  // a copy: the same settings
  int told = 0;
  otherWindow.signalChanged().connect([&] { ++told; });
  runUntilDone(service.load());
  EXPECT_EQ(service.settings(), PageSettings());

  PageSettings chosen("Serif 16", 60, 2.0, 18, true, "de_DE");
  runUntilDone(service.save(chosen));
  EXPECT_EQ(otherWindow.settings(), chosen);
  runUntilDone(service.save(chosen));  // the same again: nothing to tell
  EXPECT_EQ(told, 2);  // the load and the one change

  // The AI settings and anything else in the file stay.
  runUntilDone(preferences.setString("other", "kept"));
  PageSettingsService nextRun{PreferencesStore()};
  runUntilDone(nextRun.load());
  EXPECT_EQ(nextRun.settings(), chosen);
  EXPECT_EQ(runUntilDone(PreferencesStore().getString("other")), std::optional<std::string>("kept"));
}

}  // namespace
