// PageSettings: how the page reads: the writing font, the column, the spacing and the spelling.
#include "models/page_settings.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace plotloom {

namespace {

// Turns page settings into one text per key and back again. Reading starts from a default object,
// asks the lookup for each key and overwrites a member only when its text can be used, with
// numbers clamped to their bounds. Writing hands the same keys to a callback, so a key added to
// one direction must be added to the other. Fractions go through GLib's locale-free functions both
// ways, which keeps the decimal point a point.
constexpr const char* kFont = "page-font";
constexpr const char* kColumnWidth = "page-column-width";
constexpr const char* kLineSpacing = "page-line-spacing";
constexpr const char* kParagraphSpacing = "page-paragraph-spacing";
constexpr const char* kSpellChecking = "spell-checking";
constexpr const char* kSpellLanguage = "spell-language";
constexpr const char* kKeepLineInMiddle = "page-keep-line-in-middle";
constexpr const char* kFadeOtherParagraphs = "focus-fade-other-paragraphs";

// "true" or "false"; anything else leaves the default.
void readSwitch(const std::optional<std::string>& text, bool& value) {
  if (text == "true") value = true;
  if (text == "false") value = false;
}

// The whole text as a number, read the same under every locale ("1.5", never "1,5").
std::optional<double> numberOf(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  double value = g_ascii_strtod(text->c_str(), &end);
  // g_ascii_strtod stops at the first character it cannot read, so "70px" leaves end on the "p"
  // and is refused. "inf" and "nan" do parse, and are refused here before they can reach clamp and
  // lround.
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string decimal(double value) {
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  // Two decimals are kept: 1.5 is stored as "1.50", and 1.234 would come back as 1.23.
  g_ascii_formatd(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

PageSettings PageSettings::fromStrings(const Lookup& lookup) {
  PageSettings settings;
  if (auto font = lookup(kFont); font && !font->empty()) settings.font = *font;
  // Clamped before it is rounded, so that a huge number fits an int: "1e12" gives 120, "62.6"
  // gives 63.
  if (auto width = numberOf(lookup(kColumnWidth)))
    settings.columnWidth = static_cast<int>(std::lround(std::clamp(*width, double(kNarrowestColumn), double(kWidestColumn))));
  if (auto spacing = numberOf(lookup(kLineSpacing)))
    settings.lineSpacing = std::clamp(*spacing, kTightestLines, kLoosestLines);
  if (auto spacing = numberOf(lookup(kParagraphSpacing)))
    settings.paragraphSpacing = static_cast<int>(std::lround(std::clamp(*spacing, 0.0, double(kMostParagraphSpacing))));
  readSwitch(lookup(kSpellChecking), settings.spellChecking);
  readSwitch(lookup(kKeepLineInMiddle), settings.keepLineInMiddle);
  readSwitch(lookup(kFadeOtherParagraphs), settings.fadeOtherParagraphs);
  // An empty text is accepted here, unlike for the font, because it stands for the locale's
  // dictionary.
  if (auto language = lookup(kSpellLanguage)) settings.spellLanguage = *language;
  return settings;
}

void PageSettings::forEachString(const std::function<void(const std::string&, const std::string&)>& store) const {
  store(kFont, font);
  store(kColumnWidth, std::to_string(columnWidth));
  store(kLineSpacing, decimal(lineSpacing));
  store(kParagraphSpacing, std::to_string(paragraphSpacing));
  store(kSpellChecking, spellChecking ? "true" : "false");
  store(kSpellLanguage, spellLanguage);
  store(kKeepLineInMiddle, keepLineInMiddle ? "true" : "false");
  store(kFadeOtherParagraphs, fadeOtherParagraphs ? "true" : "false");
}

}  // namespace plotloom
