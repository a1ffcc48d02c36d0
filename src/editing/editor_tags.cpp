// EditorTags: the one tag table of the page editor, and what each tag means to the program.
#include "editing/editor_tags.hpp"

#include <pangomm/fontdescription.h>

#include <set>

namespace plotloom {

namespace {

// A blockquote uses one step as well, so its text lines up with that of "indent:1".
constexpr int kIndentStep = 32;  // pixels per indent level
constexpr int kListMargin = 28;  // room for a list marker

// Searching backwards from position 0 can match only at the start, so the rest of the text is
// never scanned.
bool startsWith(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Builds the look from the name alone: what follows the colon is the value, so "size:12" gives 12
// points. A name that no branch matches yields a tag with no properties set. The tag belongs to no
// table until the caller adds it.
Glib::RefPtr<Gtk::TextTag> makeTag(const std::string& name) {
  auto tag = Gtk::TextTag::create(name);
  if (name == "bold") {
    tag->property_weight() = Pango::WEIGHT_BOLD;
  } else if (name == "italic") {
    tag->property_style() = Pango::STYLE_ITALIC;
  } else if (name == "underline") {
    tag->property_underline() = Pango::UNDERLINE_SINGLE;
  } else if (name == "strike") {
    tag->property_strikethrough() = true;
  } else if (name == "code") {
    tag->property_family() = "Monospace";
    tag->property_background_rgba() = Gdk::RGBA("rgba(127,127,127,0.18)");
  } else if (name == "sub") {
    // Rise is given in Pango units, hence the factor; a negative value puts the text below the
    // baseline.
    tag->property_rise() = -4 * PANGO_SCALE;
    tag->property_scale() = 0.75;
  } else if (name == "super") {
    tag->property_rise() = 6 * PANGO_SCALE;
    tag->property_scale() = 0.75;
  } else if (startsWith(name, "family:")) {
    tag->property_family() = name.substr(7);
  } else if (startsWith(name, "size:")) {
    tag->property_size_points() = std::stod(name.substr(5));
  } else if (startsWith(name, "color:")) {
    tag->property_foreground_rgba() = Gdk::RGBA(name.substr(6));
  } else if (startsWith(name, "background:")) {
    tag->property_background_rgba() = Gdk::RGBA(name.substr(11));
  } else if (name == "align:center") {
    tag->property_justification() = Gtk::JUSTIFY_CENTER;
  } else if (name == "align:right") {
    tag->property_justification() = Gtk::JUSTIFY_RIGHT;
  } else if (name == "align:justify") {
    tag->property_justification() = Gtk::JUSTIFY_FILL;
  } else if (startsWith(name, "header:")) {
    static constexpr double kScales[] = {2.0, 1.5, 1.17};
    // The clamp keeps the index inside kScales: "header:7" is drawn as level 3, at scale 1.17.
    int level = std::clamp(std::stoi(name.substr(7)), 1, 3);
    tag->property_scale() = kScales[level - 1];
    tag->property_weight() = Pango::WEIGHT_BOLD;
    tag->property_pixels_above_lines() = 12;
    tag->property_pixels_below_lines() = 6;
  } else if (startsWith(name, "list:")) {
    tag->property_left_margin() = kListMargin;
  } else if (name == "blockquote") {
    tag->property_left_margin() = kIndentStep;
    tag->property_style() = Pango::STYLE_ITALIC;
    tag->property_foreground_rgba() = Gdk::RGBA("rgba(127,127,127,1)");
  } else if (startsWith(name, "indent:")) {
    // The optional holds a value here, because indentOf returns one for every name with this
    // prefix.
    tag->property_left_margin() = *EditorTags::indentOf(name);
  } else if (name == EditorTags::kFaded) {
    // Grey at half strength reads as dimmed on a light page and on a dark one.
    tag->property_foreground_rgba() = Gdk::RGBA("rgba(127,127,127,0.5)");
  } else if (name == EditorTags::kComment) {
    tag->property_background_rgba() = Gdk::RGBA("rgba(255,200,0,0.25)");
  } else if (name == EditorTags::kResolvedComment) {
    tag->property_background_rgba() = Gdk::RGBA("rgba(127,127,127,0.12)");
  } else if (name == "search-match") {
    tag->property_background_rgba() = Gdk::RGBA("rgba(255,200,0,0.35)");
  } else if (name == "search-current") {
    tag->property_background_rgba() = Gdk::RGBA("rgba(255,140,0,0.6)");
  }
  return tag;
}

}  // namespace

// The left margin in pixels, or nothing for a tag that sets none. Levels are held to 1..8:
// "indent:3" gives 96 and "indent:12" gives 256. The list and blockquote values must stay equal to
// the margins makeTag sets.
std::optional<int> EditorTags::indentOf(const std::string& name) {
  if (startsWith(name, "list:")) return kListMargin;
  if (name == "blockquote") return kIndentStep;
  if (startsWith(name, "indent:")) return kIndentStep * std::clamp(std::stoi(name.substr(7)), 1, 8);
  return std::nullopt;
}

// Makes the tags whose names are fixed; those with open values, such as fonts, sizes and colours,
// are added by get when first needed.
Glib::RefPtr<Gtk::TextTagTable> EditorTags::createTable() {
  auto table = Gtk::TextTagTable::create();
  for (const char* name :
       {"bold",         "italic",        "underline",    "strike",         "code",         "sub",
        "super",        "align:center",  "align:right",  "align:justify",  "header:1",     "header:2",
        "header:3",     "list:bullet",   "list:ordered", "list:unchecked", "list:checked", "blockquote",
        "search-match", "search-current"})
    table->add(makeTag(name));
  // Search marks lie on top of every format.
  table->lookup("search-match")->set_priority(table->get_size() - 1);
  // Raised second, so it ends above "search-match": of 20 tags it takes priority 19 and pushes the
  // other to 18, and its background wins where both apply.
  table->lookup("search-current")->set_priority(table->get_size() - 1);
  return table;
}

// A table holds one tag per name, so an existing tag is returned before a new one is made. The
// table must already contain both search tags, as one from createTable does, since their lookups
// are dereferenced.
Glib::RefPtr<Gtk::TextTag> EditorTags::get(const Glib::RefPtr<Gtk::TextTagTable>& table,
                                           const std::string& name) {
  if (auto tag = table->lookup(name)) return tag;
  auto tag = makeTag(name);
  table->add(tag);
  // Keep the search marks on top of formats added later.
  table->lookup("search-match")->set_priority(table->get_size() - 1);
  table->lookup("search-current")->set_priority(table->get_size() - 1);
  return tag;
}

// Empty for a null tag or one without a name, which isFormat then rejects.
std::string EditorTags::nameOf(const Glib::RefPtr<const Gtk::TextTag>& tag) {
  return tag ? std::string(tag->property_name().get_value()) : std::string();
}

// The part before the colon, or the whole name without one: "header:2" gives "header". "sub" and
// "super" have no colon, so they are mapped by hand to the category they share.
std::string EditorTags::categoryOf(const std::string& name) {
  if (name == "sub" || name == "super") return "script";
  auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(0, colon);
}

bool EditorTags::isParagraph(const std::string& name) {
  auto category = categoryOf(name);
  return category == "align" || category == "header" || category == "list" || category == "indent" ||
         name == "blockquote";
}

// Any name that isn't a mark counts, even one makeTag has no branch for.
bool EditorTags::isFormat(const std::string& name) {
  return !name.empty() && !isMark(name);
}

// A new kind of mark has to be listed here; otherwise isFormat accepts it and attributeOf turns it
// into a text attribute.
bool EditorTags::isMark(const std::string& name) {
  return startsWith(name, "search") || name == kStoryNoteName || name == kFaded || name == kComment ||
         name == kResolvedComment;
}

// The reverse of nameFor: "family:Serif" gives font "Serif", "header:2" gives the integer 2,
// "bold" gives true, and "size:12" keeps its value as the string "12".
std::optional<std::pair<std::string, AttributeValue>> EditorTags::attributeOf(const std::string& name) {
  if (!isFormat(name)) return std::nullopt;
  if (name == "sub" || name == "super") return std::pair<std::string, AttributeValue>{"script", name};
  auto colon = name.find(':');
  if (colon == std::string::npos) return std::pair<std::string, AttributeValue>{name, true};
  std::string key = name.substr(0, colon);
  std::string value = name.substr(colon + 1);
  if (key == "family") key = "font";
  if (key == "header" || key == "indent")
    return std::pair<std::string, AttributeValue>{key, int64_t(std::stoi(value))};
  return std::pair<std::string, AttributeValue>{key, value};
}

// The type held by the value decides which keys are possible, so a header level given as text
// finds no tag. Numbers out of range are refused here, not clamped as in makeTag.
std::optional<std::string> EditorTags::nameFor(const std::string& key, const AttributeValue& value) {
  const bool* flag = std::get_if<bool>(&value);
  const std::string* text = std::get_if<std::string>(&value);
  const int64_t* number = std::get_if<int64_t>(&value);
  if (flag) {
    static const std::set<std::string> kSwitches = {"bold", "italic", "underline", "strike", "code", "blockquote"};
    // A false switch gets no name: the format being off is simply the absence of its tag.
    if (*flag && kSwitches.count(key)) return key;
    return std::nullopt;
  }
  if (number) {
    if (key == "header" && *number >= 1 && *number <= 3) return "header:" + std::to_string(*number);
    if (key == "indent" && *number >= 1 && *number <= 8) return "indent:" + std::to_string(*number);
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  if (key == "script" && (*text == "sub" || *text == "super")) return *text;
  // "left" has no tag, so it yields nothing.
  if (key == "align" && (*text == "center" || *text == "right" || *text == "justify")) return "align:" + *text;
  if (key == "list" && (*text == "bullet" || *text == "ordered" || *text == "unchecked" || *text == "checked"))
    return "list:" + *text;
  if (key == "font" && !text->empty()) return "family:" + *text;
  if (key == "size") {
    // A size in points, as the toolbar offers them.
    char* end = nullptr;
    // This parser expects "." as the decimal point in every locale. The end pointer must reach the
    // terminator, which refuses "12pt", and the negated range test also refuses NaN.
    double points = g_ascii_strtod(text->c_str(), &end);
    if (text->empty() || *end != '\0' || !(points >= 1 && points <= 1000)) return std::nullopt;
    return "size:" + *text;
  }
  if (key == "color" || key == "background") {
    Gdk::RGBA colour;
    // Parsing only tests the colour; the name keeps the original spelling, so "red" and "#ff0000"
    // become two tags with the same look.
    if (!colour.set(*text)) return std::nullopt;
    return key + ":" + *text;
  }
  return std::nullopt;
}

}  // namespace plotloom
