// PageSettings: how the page reads: the writing font, the column, the spacing and the spelling.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace plotloom {

// Kept with the other preferences (never in a novel's manifest); each member under a key of
// its own, so an unreadable value falls back to its default alone.
class PageSettings {
 public:
  PageSettings(std::string font = "Serif 13", int columnWidth = 70, double lineSpacing = 1.5,
               int paragraphSpacing = 12, bool spellChecking = true, std::string spellLanguage = "")
      : font(std::move(font)),
        columnWidth(columnWidth),
        lineSpacing(lineSpacing),
        paragraphSpacing(paragraphSpacing),
        spellChecking(spellChecking),
        spellLanguage(std::move(spellLanguage)) {}

  std::string font;          // a Pango font description: family and size ("Serif 13")
  int columnWidth;           // characters per line, kWidestColumn for the whole width
  double lineSpacing;        // times the font's line height
  int paragraphSpacing;      // pixels after each paragraph
  bool spellChecking;
  std::string spellLanguage;  // a dictionary's code ("en_US"); empty: the one of the locale
  // While typing, the line with the caret stays at the middle of the page (typewriter scrolling).
  bool keepLineInMiddle = false;
  // In focus mode, every paragraph but the one being written is dimmed.
  bool fadeOtherParagraphs = false;

  static constexpr int kNarrowestColumn = 40;
  static constexpr int kWidestColumn = 120;
  static constexpr double kTightestLines = 1.0;
  static constexpr double kLoosestLines = 2.5;
  static constexpr int kMostParagraphSpacing = 48;

  // The stored form, one text per key, and back: a value that is missing or unreadable takes
  // its default, one out of range the nearest bound.
  using Lookup = std::function<std::optional<std::string>(const std::string& key)>;
  static PageSettings fromStrings(const Lookup& lookup);
  void forEachString(const std::function<void(const std::string& key, const std::string& value)>& store) const;

  bool operator==(const PageSettings&) const = default;
};

}  // namespace plotloom
