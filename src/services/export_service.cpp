// ExportService: the whole manuscript out of Plotloom, as one file in a format others read.
#include "services/export_service.hpp"

#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/gio.hpp"
#include "core/text.hpp"
#include "services/odt_service.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>

namespace plotloom {

namespace {

// --- Comments as notes ---------------------------------------------------------------------

constexpr const char* kNoteMark = "footnote";  // the attribute of a note's mark, its number

// A page's runs with a note's mark after the words of each of its comments: a run of the note's
// number carrying kNoteMark, which each writer sets as its format's reference. The comments' texts
// are added to `notes`, numbered on from those already there.
std::vector<DocumentOperation> withNoteMarks(const std::vector<DocumentOperation>& page,
                                             std::vector<PageComment> comments,
                                             std::vector<std::string>& notes) {
  if (comments.empty()) return page;
  // Marking goes through the text once, so the comments must be in the order of their ends. The
  // sort is stable: comments that end at the same place keep their order, and their numbers follow
  // it.
  std::stable_sort(comments.begin(), comments.end(),
                   [](const auto& a, const auto& b) { return a.end < b.end; });
  std::vector<DocumentOperation> marked;
  size_t next = 0;  // the next comment to mark
  size_t at = 0;    // bytes of text before the run
  auto mark = [&] {
    // The text is added first, so the size of `notes` is already this note's number, counting from
    // 1. The number goes out twice, as the run's text and as the attribute's value.
    notes.push_back(oneLine(comments[next++].text));
    marked.push_back(DocumentOperation{std::to_string(notes.size()), {{kNoteMark, int64_t(notes.size())}}});
  };
  for (const auto& run : page) {
    const std::string* text = run.text();
    // A run without text is passed on as it is and adds nothing to `at`, so comment ends count
    // bytes of text alone.
    if (!text) {
      marked.push_back(run);
      continue;
    }
    size_t from = 0;
    // An end that falls exactly on the run's last byte belongs to this run, so its mark comes
    // before whatever follows. With "Hello world" at 0 and comments ending at 5 and 11, the result
    // is "Hello", mark 1, " world", mark 2.
    while (next < comments.size() && comments[next].end <= at + text->size()) {
      const size_t cut = std::max(at, comments[next].end) - at;
      // A second comment ending at the same byte finds `cut` equal to `from`: no empty run is
      // written, and the two marks stand side by side. The pieces keep the run's attributes, so
      // splitting does not change the formatting.
      if (cut > from) marked.push_back(DocumentOperation{text->substr(from, cut - from), run.attributes});
      from = std::max(from, cut);
      mark();
    }
    if (from < text->size()) marked.push_back(DocumentOperation{text->substr(from), run.attributes});
    at += text->size();
  }
  while (next < comments.size()) mark();  // beyond the text: at its end
  return marked;
}

// The page as it goes out: with its comments' marks when they go as notes, else as it is.
std::vector<DocumentOperation> pageOut(const Manuscript::Chapter& chapter, size_t index,
                                       const ExportOptions& options, std::vector<std::string>& notes) {
  // `comments` runs parallel to `pages`, but it may be shorter: manuscripts made by ofStoryNotes
  // and ofSynopsis leave it empty. A page beyond its end has no comments to mark.
  if (!options.commentsAsFootnotes || index >= chapter.comments.size()) return chapter.pages[index];
  return withNoteMarks(chapter.pages[index], chapter.comments[index], notes);
}

// --- Text for markup -----------------------------------------------------------------------

// Escaped for XML text and attribute values; characters XML cannot hold become U+FFFD.
void appendXml(std::string& out, std::string_view text) {
  // This goes byte by byte. The bytes of a longer UTF-8 character are 0x80 or above and pass
  // unchanged; as signed chars they would be negative and fall under the test for control
  // characters. An apostrophe is not escaped, so attribute values made with this must stand in
  // double quotes.
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += c; break;
      default:
        if (c < 0x20)
          out += "\uFFFD";
        else
          out += static_cast<char>(c);
    }
  }
}

std::string xml(std::string_view text) {
  std::string out;
  appendXml(out, text);
  return out;
}


// --- EPUB ------------------------------------------------------------------------------------

constexpr std::string_view kXhtmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"en\" "
    "lang=\"en\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>";

// The headings in the sizes of the printed book over its 12 pt body: the title 24 pt, a chapter
// 20 pt, the pages' headings 18, 16 and 14 pt.
constexpr std::string_view kStyleSheet =
    "body { font-family: serif; line-height: 1.5; }\n"
    "section { page-break-before: always; break-before: page; }\n"
    "h1, h2, h3, h4 { font-weight: bold; line-height: 1.2; margin: 1.2em 0 0.6em 0; page-break-after: avoid; }\n"
    "h1 { font-size: 1.667em; }\n"
    "h2 { font-size: 1.5em; }\n"
    "h3 { font-size: 1.333em; }\n"
    "h4 { font-size: 1.167em; }\n"
    "h1.book-title { font-size: 2em; text-align: center; margin-top: 30%; }\n"
    "p { margin: 0 0 0.5em 0; }\n"
    "p.author { font-size: 1.333em; text-align: center; }\n"
    "p.scene-break { text-align: center; margin: 1em 0; }\n"
    ".u { text-decoration: underline; }\n"
    "ul.checklist { list-style: none; }\n";

// A run of a line as XHTML: the tags of its character formats around the escaped text.
void appendXhtmlRun(std::string& out, const std::string& text, const DocumentAttributes& attributes) {
  // A note's mark takes no other formatting. Its ids pair with the asides _epubBytes writes after
  // the chapter: mark 3 is "ref-3" and links to "note-3", which links back. The numbers run
  // through the whole book, so they match across chapters.
  if (auto note = attributes.find(kNoteMark); note != attributes.end()) {
    const std::string number = text;
    out += "<a epub:type=\"noteref\" href=\"#note-" + number + "\" id=\"ref-" + number + "\"><sup>" + number +
           "</sup></a>";
    return;
  }
  // Each tag opened leaves its closing tag here, and the list is written backwards at the end.
  // Bold and italic text thus becomes <strong><em>…</em></strong>, nested as XHTML requires.
  std::vector<std::string> closing;
  auto open = [&](const std::string& tag, const std::string& attributesText = "") {
    out += "<" + tag + attributesText + ">";
    closing.push_back("</" + tag + ">");
  };
  if (flagAttribute(attributes, "bold")) open("strong");
  if (flagAttribute(attributes, "italic")) open("em");
  if (flagAttribute(attributes, "underline")) open("span", " class=\"u\"");
  if (flagAttribute(attributes, "strike")) open("s");
  if (flagAttribute(attributes, "code")) open("code");
  if (const std::string* script = stringAttribute(attributes, "script")) {
    if (*script == "sub") open("sub");
    if (*script == "super") open("sup");
  }
  std::string style;
  if (auto colour = colourAttribute(attributes, "color")) style += "color:" + *colour + ";";
  if (auto colour = colourAttribute(attributes, "background")) style += "background-color:" + *colour + ";";
  if (const std::string* size = stringAttribute(attributes, "size")) {
    // The whole value must be a number from 1 to 1000: "14" gives 14pt, while "14px" stops the
    // parse before its end and is dropped. g_ascii_strtod reads a decimal point whatever the
    // locale.
    char* end = nullptr;
    double points = g_ascii_strtod(size->c_str(), &end);
    if (!size->empty() && *end == '\0' && points >= 1 && points <= 1000) style += "font-size:" + *size + "pt;";
  }
  if (const std::string* font = stringAttribute(attributes, "font"); font && !font->empty()) {
    std::string family;
    // The name goes between single quotes inside a style attribute, so characters that could end
    // either are left out: "O'Neil Sans" becomes "ONeil Sans". Letters outside ASCII go too, and a
    // name with nothing left sets no font.
    for (char c : *font)
      if (g_ascii_isalnum(c) || c == ' ' || c == '-') family += c;
    if (!family.empty()) style += "font-family:'" + family + "';";
  }
  // Colours, size and font share one span, opened last and so innermost, where its size applies
  // inside a <sub> or <sup> as well.
  if (!style.empty()) open("span", " style=\"" + style + "\"");
  appendXml(out, text);
  for (auto it = closing.rbegin(); it != closing.rend(); ++it) out += *it;
}

// A page's lines as XHTML blocks; its headings one level below the chapter's.
void appendXhtmlPage(std::string& out, const std::vector<DocumentOperation>& page) {
  std::string openList;  // "ul", "ol" or "checklist"
  for (const auto& line : linesOf(page)) {
    const DocumentAttributes& paragraph = *line.paragraph;
    const std::string* list = stringAttribute(paragraph, "list");
    // Checked and unchecked items are one kind, so ticking an item does not split its list. A list
    // value not named here counts as a bulleted list.
    std::string kind = !list ? "" : *list == "ordered" ? "ol" : (*list == "checked" || *list == "unchecked") ? "checklist" : "ul";
    // A list lasts as long as consecutive lines are of the same kind. An ordered item after a
    // bulleted one closes the <ul> before the <ol> opens, and an ordinary paragraph, whose kind is
    // empty, just closes the list.
    if (kind != openList) {
      if (!openList.empty()) out += openList == "ol" ? "</ol>\n" : "</ul>\n";
      if (kind == "ol") out += "<ol>\n";
      if (kind == "ul") out += "<ul>\n";
      if (kind == "checklist") out += "<ul class=\"checklist\">\n";
      openList = kind;
    }
    std::string style;
    if (const std::string* align = stringAttribute(paragraph, "align")) {
      if (*align == "center") style += "text-align:center;";
      if (*align == "right") style += "text-align:right;";
      if (*align == "justify") style += "text-align:justify;";
    }
    // Each level of indent is 2em, so level 3 gives a margin of 6em; a level of 0 writes no
    // margin.
    if (int64_t indent = levelAttribute(paragraph, "indent", 1, 8)) style += "margin-left:" + std::to_string(2 * indent) + "em;";
    const std::string styleText = style.empty() ? "" : " style=\"" + style + "\"";
    // A list item stays an <li> even when its line is also marked as a heading. Elsewhere the
    // level moves down by one, header 1 becoming <h2>, because the chapter's title has the <h1>.
    const int64_t heading = openList.empty() ? levelAttribute(paragraph, "header", 1, 3) : 0;
    const bool quote = flagAttribute(paragraph, "blockquote");
    std::string tag = !openList.empty() ? "li" : heading ? "h" + std::to_string(heading + 1) : "p";
    if (quote) out += "<blockquote>";
    out += "<" + tag + styleText + ">";
    if (list && *list == "checked") out += "\u2611 ";
    if (list && *list == "unchecked") out += "\u2610 ";
    for (const auto& [text, attributes] : line.runs) appendXhtmlRun(out, text, *attributes);
    out += "</" + tag + ">";
    if (quote) out += "</blockquote>";
    out += "\n";
  }
  // A list still open on the last line has to be closed here, or the markup of the next page or of
  // the notes would end up inside it.
  if (!openList.empty()) out += openList == "ol" ? "</ol>\n" : "</ul>\n";
}

// `title` is plain text and is escaped here; `body` must already be markup with its texts escaped.
// The stylesheet's link is relative, so each document made here has to lie beside style.css in the
// package.
std::string xhtmlDocument(const std::string& title, const std::string& body) {
  std::string out(kXhtmlHead);
  appendXml(out, title);
  out += "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n<body>\n";
  out += body;
  out += "</body>\n</html>\n";
  return out;
}

// EPUB wants its modification time in UTC to the whole second with a closing "Z". The Z is a plain
// letter in the pattern, so the time itself must be taken in UTC.
std::string nowForEpub() {
  GDateTime* now = g_date_time_new_now_utc();
  gchar* text = g_date_time_format(now, "%Y-%m-%dT%H:%M:%SZ");
  std::string result(text);
  g_free(text);
  g_date_time_unref(now);
  return result;
}

// --- Markdown ----------------------------------------------------------------------------------

void appendMarkdownText(std::string& out, std::string_view text) {
  // A backslash goes before each character that Markdown could read as a mark: "*sigh*" is written
  // as "\*sigh\*" and shows its asterisks rather than turning italic.
  for (char c : text) {
    if (std::string_view("\\`*_[]<>#~|").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
}

void appendMarkdownRun(std::string& out, const std::string& text, const DocumentAttributes& attributes) {
  // The text of a note's mark is its number, giving "[^3]", which must agree with the "[^3]:" line
  // that _markdown writes after the chapter.
  if (attributes.contains(kNoteMark)) {
    out += "[^" + text + "]";
    return;
  }
  // Emphasis marks must touch the words they mark: spaces at the ends stay outside.
  size_t first = text.find_first_not_of(' ');
  // A run of spaces alone has no words for the marks to touch, so it goes out bare even when it is
  // bold. Without this test the code below would also have no first or last character to cut at.
  if (first == std::string::npos) {
    out += text;
    return;
  }
  size_t last = text.find_last_not_of(' ');
  std::string marks;
  if (flagAttribute(attributes, "bold")) marks += "**";
  if (flagAttribute(attributes, "italic")) marks += "*";
  if (flagAttribute(attributes, "strike")) marks += "~~";
  const bool code = flagAttribute(attributes, "code");
  out += text.substr(0, first);
  out += marks;
  if (code) {
    // Markdown takes the text of a code span literally, so a backslash added by appendMarkdownText
    // would show; the text goes in unescaped.
    out += "`" + text.substr(first, last - first + 1) + "`";
  } else {
    appendMarkdownText(out, std::string_view(text).substr(first, last - first + 1));
  }
  // The marks close in reverse order. Each mark reads the same backwards, so reversing the
  // characters is enough: bold with strike opens as "**~~" and closes as "~~**". The bold run "
  // now " comes out as " **now** ".
  out += std::string(marks.rbegin(), marks.rend());
  out += text.substr(last + 1);
}

}  // namespace

// --- The manuscript from the records -------------------------------------------------------

Manuscript Manuscript::of(const NovelProject& project, const NovelDetails& details) {
  Manuscript manuscript;
  manuscript.id = project.id;
  manuscript.title = project.title;
  manuscript.author = details.authorName();
  manuscript.contact = details.contactLines();
  for (const auto& chapter : project.chapters) {
    Manuscript::Chapter taken;
    taken.id = chapter->id;
    taken.title = chapter->title;
    for (const auto& page : chapter->pages) {
      // A page without formatting becomes one plain run of its content, so the writers deal with
      // runs alone. The comments are added for each page, even when there are none, because
      // pageOut finds them by the page's index.
      taken.pages.push_back(page->formatting.empty() ? std::vector<DocumentOperation>{DocumentOperation{page->content, {}}}
                                                     : page->formatting);
      taken.comments.push_back(page->comments);
    }
    manuscript.chapters.push_back(std::move(taken));
  }
  return manuscript;
}

// Each kind of note becomes a chapter and each note a page of it, so that the writers for the
// novel serve here too. Neither the document nor its chapters get an id, so chaptersChosen would
// match none of them: `chapterIds` must be empty for story notes.
Manuscript Manuscript::ofStoryNotes(const std::string& novelTitle, const StoryNotes& notes,
                                    const NovelDetails& details) {
  auto run = [](std::string text, DocumentAttributes attributes = {}) {
    return DocumentOperation{std::move(text), std::move(attributes)};
  };
  Manuscript document;
  document.title = novelTitle.empty() ? "Story Notes" : novelTitle + ": Story Notes";
  document.author = details.authorName();
  for (auto kind : {StoryNote::Kind::kCharacter, StoryNote::Kind::kPlace, StoryNote::Kind::kThing,
                    StoryNote::Kind::kNote}) {
    Manuscript::Chapter group;
    group.title = std::string(StoryNote::labelOf(kind)) + "s";
    for (const auto& note : notes) {
      if (note->kind != kind) continue;
      const std::string_view name = trimWhiteSpace(note->name);
      // The header attribute sits on the line break, not on the name, since it belongs to the line
      // as a whole. The same form is used for the bold and italic parts below, whose line breaks
      // carry no attributes and so end plain paragraphs.
      std::vector<DocumentOperation> entry = {run(name.empty() ? "Unnamed" : std::string(name)),
                                              run("\n", {{"header", int64_t(1)}})};
      std::string others;
      // Blank names are passed over before the comma is decided, so "Liz", " " and "Beth " give
      // "Liz, Beth" with no empty place between.
      for (const auto& other : note->alsoCalled)
        if (auto trimmed = trimWhiteSpace(other); !trimmed.empty())
          others += (others.empty() ? "" : ", ") + std::string(trimmed);
      if (!others.empty()) {
        entry.push_back(run("Also called:", {{"bold", true}}));
        entry.push_back(run(" " + others + "\n"));
      }
      if (auto summary = trimWhiteSpace(note->summary); !summary.empty()) {
        entry.push_back(run(std::string(summary), {{"italic", true}}));
        entry.push_back(run("\n"));
      }
      for (auto& paragraph : nonBlankLines(note->notes)) entry.push_back(run(paragraph + "\n"));
      group.pages.push_back(std::move(entry));
    }
    // A kind with no notes adds no chapter, so the document has no heading with nothing under it.
    if (!group.pages.empty()) document.chapters.push_back(std::move(group));
  }
  return document;
}

// Each page of the novel becomes a heading with its status and synopsis, under its own chapter.
// Chapters keep their ids, so a choice of chapters works here as for the manuscript, and unlike
// the groups of ofStoryNotes a chapter without pages stays in.
Manuscript Manuscript::ofSynopsis(const NovelProject& project, const NovelDetails& details) {
  auto run = [](std::string text, DocumentAttributes attributes = {}) {
    return DocumentOperation{std::move(text), std::move(attributes)};
  };
  Manuscript document;
  document.id = project.id;
  document.title = project.title.empty() ? "Synopsis" : project.title + ": Synopsis";
  document.author = details.authorName();
  const auto& labels = project.labelsInForce();
  for (const auto& chapter : project.chapters) {
    Manuscript::Chapter taken;
    taken.id = chapter->id;
    taken.title = chapter->title;
    for (const auto& page : chapter->pages) {
      const std::string_view title = trimWhiteSpace(page->title);
      std::vector<DocumentOperation> entry = {run(title.empty() ? "Untitled" : std::string(title)),
                                              run("\n", {{"header", int64_t(1)}})};
      const std::string& status = page->details.statusId;
      // A page may carry the id of a status that is not among the labels in force. It then gets no
      // status line, just as a page with no status does.
      auto label = std::find_if(labels.begin(), labels.end(), [&](const auto& each) { return each.id == status; });
      if (!status.empty() && label != labels.end()) {
        entry.push_back(run("Status:", {{"bold", true}}));
        entry.push_back(run(" " + label->name + "\n"));
      }
      for (auto& paragraph : nonBlankLines(page->details.synopsis)) entry.push_back(run(paragraph + "\n"));
      taken.pages.push_back(std::move(entry));
    }
    document.chapters.push_back(std::move(taken));
  }
  return document;
}

// --- Formats -------------------------------------------------------------------------------------

bool ExportService::offers(ExportContent content, ExportFormat format) {
  // The manuscript goes out in every format; the other contents go out as Markdown or ODT alone.
  return content == ExportContent::kManuscript || format == ExportFormat::kMarkdown || format == ExportFormat::kOdt;
}

std::optional<ExportFormat> ExportService::formatNamed(std::string_view name) {
  return ExportOptions::formatNamed(name);
}

// For DOCX and PDF, convertIn looks for LibreOffice's result under this name as its extension, so
// a change to either name would make each conversion to it seem to fail.
std::string_view ExportService::nameOf(ExportFormat format) {
  return ExportOptions::nameOf(format);
}

std::string_view ExportService::extensionOf(ExportFormat format) {
  switch (format) {
    case ExportFormat::kOdt: return ".odt";
    case ExportFormat::kEpub: return ".epub";
    case ExportFormat::kMarkdown: return ".md";
    case ExportFormat::kText: return ".txt";
    case ExportFormat::kDocx: return ".docx";
    case ExportFormat::kPdf: return ".pdf";
  }
  // Reached only by a value outside the enumeration. The switch has no default, which lets a
  // compiler warn when a new format is not given an extension.
  return "";
}

// No ids means the whole manuscript. Otherwise the chapters stay in the manuscript's order,
// whatever the order of the ids, and an id that matches nothing is ignored as long as another one
// matches. The manuscript is taken by value, so the caller's own keeps all its chapters.
Manuscript ExportService::chaptersChosen(Manuscript manuscript, const std::vector<std::string>& chapterIds) {
  if (chapterIds.empty()) return manuscript;
  std::erase_if(manuscript.chapters, [&](const Manuscript::Chapter& chapter) {
    return std::find(chapterIds.begin(), chapterIds.end(), chapter.id) == chapterIds.end();
  });
  if (manuscript.chapters.empty())
    throw ExportError("None of the chapters chosen for the export is in the novel any more");
  return manuscript;
}

std::string ExportService::roughWordCount(int64_t words) {
  if (words <= 0) return "";
  // Counts are rounded to the nearest hundred, and from 40,000 on to the nearest thousand: 3,449
  // gives 3,400 and 84,321 gives 84,000. The lower bound of one step keeps 30 words from being
  // rounded to 0; they become "about 100 words".
  const int64_t step = words >= 40000 ? 1000 : 100;
  const int64_t rounded = std::max(step, (words + step / 2) / step * step);
  std::string digits = std::to_string(rounded);
  // Commas go in from the right, so the places still to come do not shift: "1234567" becomes
  // "1234,567" and then "1,234,567". Stopping at 3 avoids a comma in front and keeps the unsigned
  // subtraction from wrapping.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return "about " + digits + " words";
}

std::string ExportService::_bytes(const Manuscript& manuscript, const ExportOptions& options) {
  // The choice of chapters is made here once for all formats. The second call gets the options
  // without ids; with them still there it would call itself without end.
  if (!options.chapterIds.empty()) {
    ExportOptions every = options;
    every.chapterIds.clear();
    return _bytes(chaptersChosen(manuscript, options.chapterIds), every);
  }
  switch (options.format) {
    case ExportFormat::kEpub: return _epubBytes(manuscript, options);
    case ExportFormat::kMarkdown: return _markdown(manuscript, options);
    case ExportFormat::kText: return _text(manuscript, options);
    // DOCX and PDF come here along with ODT: their bytes are an ODT document, which
    // exportManuscript then has LibreOffice convert.
    default: return _odtBytes(manuscript, options);
  }
}

std::string ExportService::_odtBytes(const Manuscript& manuscript, bool standardManuscript) {
  ExportOptions options;
  options.standardManuscript = standardManuscript;
  return _odtBytes(manuscript, options);
}

std::string ExportService::_odtBytes(const Manuscript& manuscript, const ExportOptions& options) {
  std::vector<OdtService::OdtChapter> chapters;
  chapters.reserve(manuscript.chapters.size());
  int64_t words = 0;
  for (const auto& chapter : manuscript.chapters) {
    chapters.push_back({chapter.title, chapter.pages, chapter.comments});
    // Only a standard manuscript shows a word count on its front, so the text is counted for that
    // alone. Otherwise `words` stays 0 and the title page gets an empty count.
    if (options.standardManuscript)
      for (const auto& page : chapter.pages)
        for (const auto& run : page)
          if (const std::string* text = run.text()) words += countWords(*text);
  }
  const OdtService::TitlePage front(manuscript.title, manuscript.author, manuscript.contact,
                                    options.standardManuscript ? roughWordCount(words) : "");
  return OdtService::_packageOf(OdtService::_manuscriptContent(front, chapters, options),
                                OdtService::_manuscriptStyles(front, options.standardManuscript));
}

// The chapters are written first, collecting notes as they go; then come the title page, the
// contents and the package description, and last the zip. File names and ids are worked out again
// from the chapter's index in each part, so the name "chapter-1.xhtml" and the id "c1" must be
// changed everywhere together.
std::string ExportService::_epubBytes(const Manuscript& manuscript, const ExportOptions& options) {
  const size_t count = manuscript.chapters.size();
  std::vector<std::string> chapters;
  chapters.reserve(count);
  std::vector<std::string> notes;  // numbered through the book
  for (const auto& chapter : manuscript.chapters) {
    std::string body = "<section epub:type=\"chapter\">\n<h1>";
    appendXml(body, chapter.title);
    body += "</h1>\n";
    // `notes` keeps growing through the book, so this remembers where the chapter's own begin. If
    // earlier chapters left 4 notes, the loop after the pages writes those from index 4 on,
    // numbered from 5.
    const size_t firstNote = notes.size();
    for (size_t i = 0; i < chapter.pages.size(); ++i) {
      if (i > 0 && options.pages == PageSeparation::kSeparator)
        body += "<p class=\"scene-break\">" + xml(options.separator) + "</p>\n";
      appendXhtmlPage(body, pageOut(chapter, i, options, notes));
    }
    // The chapter's notes after it, each back to its mark.
    for (size_t n = firstNote; n < notes.size(); ++n) {
      const std::string number = std::to_string(n + 1);
      body += "<aside epub:type=\"footnote\" id=\"note-" + number + "\"><p><a href=\"#ref-" + number + "\">" +
              number + "</a> " + xml(notes[n]) + "</p></aside>\n";
    }
    body += "</section>\n";
    chapters.push_back(xhtmlDocument(chapter.title, body));
  }
  std::string front = "<h1 class=\"book-title\">" + xml(manuscript.title) + "</h1>\n";
  if (!manuscript.author.empty()) front += "<p class=\"author\">" + xml(manuscript.author) + "</p>\n";
  const std::string title = xhtmlDocument(manuscript.title, front);
  // With no author the whole element is left out, together with the meta element that refers to
  // its id, rather than written empty.
  const std::string creator =
      manuscript.author.empty()
          ? ""
          : "<dc:creator id=\"creator\">" + xml(manuscript.author) +
                "</dc:creator>\n<meta refines=\"#creator\" property=\"role\" scheme=\"marc:relators\">aut</meta>\n";

  std::string navigation = "<nav epub:type=\"toc\" id=\"toc\">\n<h1>Contents</h1>\n<ol>\n";
  if (options.titlePage)
    navigation += "<li><a href=\"title.xhtml\">" +
                  xml(manuscript.title.empty() ? "Title" : manuscript.title) + "</a></li>\n";
  // A chapter without a title still needs words to click on, so its link reads "Chapter 3" for the
  // third. The chapter's own page keeps its empty heading.
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = manuscript.chapters[i].title;
    navigation += "<li><a href=\"chapter-" + std::to_string(i + 1) + ".xhtml\">" +
                  xml(name.empty() ? "Chapter " + std::to_string(i + 1) : name) + "</a></li>\n";
  }
  navigation += "</ol>\n</nav>\n";
  const std::string nav = xhtmlDocument("Contents", navigation);

  // The identifier named by unique-identifier is the novel's id, so each export of the same novel
  // carries the same one, while the modification time tells the exports apart.
  std::string opf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"uid\" xml:lang=\"en\">\n"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<dc:identifier id=\"uid\">urn:uuid:" +
      xml(manuscript.id) + "</dc:identifier>\n<dc:title>" + xml(manuscript.title.empty() ? "Untitled" : manuscript.title) +
      "</dc:title>\n" + creator + "<dc:language>en</dc:language>\n<meta property=\"dcterms:modified\">" + nowForEpub() +
      "</meta>\n</metadata>\n<manifest>\n"
      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
      "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n";
  if (options.titlePage)
    opf += "<item id=\"title\" href=\"title.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
  for (size_t i = 0; i < count; ++i)
    opf += "<item id=\"c" + std::to_string(i + 1) + "\" href=\"chapter-" + std::to_string(i + 1) +
           ".xhtml\" media-type=\"application/xhtml+xml\"/>\n";
  opf += "</manifest>\n<spine>\n";
  if (options.titlePage) opf += "<itemref idref=\"title\"/>\n";
  // The order of the spine is the order of reading: the title page when there is one, then the
  // chapters. Each idref must repeat an id from the manifest above.
  for (size_t i = 0; i < count; ++i) opf += "<itemref idref=\"c" + std::to_string(i + 1) + "\"/>\n";
  opf += "</spine>\n</package>\n";

  static constexpr std::string_view kContainer =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
      "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
      "</container>\n";
  // The names are all made before any entry, so the vector does not grow and move strings that an
  // entry may refer to. They live, like the documents above, until the zip is built.
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back("OEBPS/chapter-" + std::to_string(i + 1) + ".xhtml");
  // The EPUB container format requires "mimetype" to be the first entry and to be stored
  // uncompressed, hence its place in the list and its false where the others have true.
  std::vector<OdtService::PackageEntry> entries = {{"mimetype", "application/epub+zip", false},
                                                   {"META-INF/container.xml", kContainer, true},
                                                   {"OEBPS/content.opf", opf, true},
                                                   {"OEBPS/nav.xhtml", nav, true},
                                                   {"OEBPS/style.css", kStyleSheet, true}};
  if (options.titlePage) entries.push_back({"OEBPS/title.xhtml", title, true});
  for (size_t i = 0; i < count; ++i) entries.push_back({names[i], chapters[i], true});
  return OdtService::_zipEntries(entries);
}

std::string ExportService::_markdown(const Manuscript& manuscript, const ExportOptions& options) {
  std::string separator;
  // The separator stays empty when pages are not set apart by one or when it is nothing but white
  // space, and the loop below then writes no line for it.
  if (options.pages == PageSeparation::kSeparator)
    appendMarkdownText(separator, trimWhiteSpace(options.separator));
  std::string out = "# ";
  appendMarkdownText(out, manuscript.title);
  out += "\n";
  std::vector<std::string> notes;  // numbered through the book
  for (const auto& chapter : manuscript.chapters) {
    out += "\n## ";
    appendMarkdownText(out, chapter.title);
    out += "\n";
    const size_t firstNote = notes.size();
    for (size_t i = 0; i < chapter.pages.size(); ++i) {
      // The page is kept in a variable because the lines hold pointers that may lead into it. A
      // temporary made inside the loop's head could be gone before the first line is written.
      const auto page = pageOut(chapter, i, options, notes);
      // Escaped, so that "#" is the line it reads as rather than a heading.
      if (i > 0 && !separator.empty()) out += "\n" + separator + "\n";
      bool inList = false;
      for (const auto& line : linesOf(page)) {
        const DocumentAttributes& paragraph = *line.paragraph;
        const std::string* list = stringAttribute(paragraph, "list");
        // Paragraphs are apart by a blank line; the items of one list follow each other.
        if (!(list && inList)) out += "\n";
        inList = list != nullptr;
        if (flagAttribute(paragraph, "blockquote")) out += "> ";
        // The book's title has "#" and a chapter "##", so a page's headings start at three: header
        // 1 gives "###" and header 3 gives "#####".
        if (int64_t heading = levelAttribute(paragraph, "header", 1, 3)) out += std::string(heading + 2, '#') + " ";
        if (list) {
          // Every ordered item is written as "1. ", since Markdown numbers the items of a list
          // itself, counting on from the first.
          if (*list == "ordered") out += "1. ";
          else if (*list == "checked") out += "- [x] ";
          else if (*list == "unchecked") out += "- [ ] ";
          else out += "- ";
        }
        for (const auto& [text, attributes] : line.runs) appendMarkdownRun(out, text, *attributes);
        out += "\n";
      }
    }
    if (notes.size() > firstNote) out += "\n";
    for (size_t n = firstNote; n < notes.size(); ++n) {
      out += "[^" + std::to_string(n + 1) + "]: ";
      appendMarkdownText(out, notes[n]);
      out += "\n";
    }
  }
  return out;
}

std::string ExportService::_text(const Manuscript& manuscript, const ExportOptions& options) {
  std::string out = manuscript.title + "\n";
  std::vector<std::string> notes;  // numbered through the book
  for (const auto& chapter : manuscript.chapters) {
    out += "\n\n" + chapter.title + "\n\n";
    const size_t firstNote = notes.size();
    for (size_t i = 0; i < chapter.pages.size(); ++i) {
      if (i > 0) out += "\n";
      if (i > 0 && options.pages == PageSeparation::kSeparator && !options.separator.empty())
        out += options.separator + "\n\n";
      std::string text;
      // Formatting is dropped and just the text is kept, except that a note's number goes in
      // brackets: "word[2]" in the page answers to "[2] …" after the chapter. Runs without text
      // leave nothing behind.
      for (const auto& run : pageOut(chapter, i, options, notes))
        if (const std::string* piece = run.text())
          text += run.attributes.contains(kNoteMark) ? "[" + *piece + "]" : *piece;
      out += text;
      // The page ends in a line break whether or not its text did, so the blank line before the
      // next page or the notes comes out the same. An empty page adds nothing.
      if (!text.empty() && text.back() != '\n') out += '\n';
    }
    if (notes.size() > firstNote) out += "\n";
    for (size_t n = firstNote; n < notes.size(); ++n)
      out += "[" + std::to_string(n + 1) + "] " + notes[n] + "\n";
  }
  return out;
}

// --- Writing -----------------------------------------------------------------------------------

namespace {

// Removes the tree at `file` (links not followed): what an export made in its own folder.
void removeTree(GFile* file) {
  // As links are not followed, a link to a folder is listed as a link and deleted itself, leaving
  // its target alone. For a plain file there is nothing to enumerate, and it goes straight to the
  // deletion at the end.
  GFileEnumerator* children = g_file_enumerate_children(file, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                        G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
  if (children) {
    while (GFileInfo* info = g_file_enumerator_next_file(children, nullptr, nullptr)) {
      GFile* child = g_file_get_child(file, g_file_info_get_name(info));
      if (g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY)
        removeTree(child);
      else
        g_file_delete(child, nullptr, nullptr);
      g_object_unref(child);
      g_object_unref(info);
    }
    g_object_unref(children);
  }
  // The folder goes last because g_file_delete removes a folder only when it is empty. Failures
  // are ignored throughout: a leftover does not turn a finished export into a failed one.
  g_file_delete(file, nullptr, nullptr);
}

Task<std::string> convertIn(std::string folder, std::string program, std::string odt, ExportFormat format);

// Converts the ODT bytes with LibreOffice, headless, in a private folder: the bytes of the result.
Task<std::string> convertWithLibreOffice(std::string odt, ExportFormat format) {
  std::string program;
  // The first of the two names found on the path is used. The search comes before the folder is
  // made, so a missing LibreOffice leaves nothing to remove.
  for (const char* candidate : {"soffice", "libreoffice"}) {
    if (gchar* found = g_find_program_in_path(candidate)) {
      program = found;
      g_free(found);
      break;
    }
  }
  if (program.empty())
    throw ExportError("Exporting " + std::string(format == ExportFormat::kPdf ? "PDF" : "DOCX") +
                      " needs LibreOffice: install the package libreoffice-writer");
  // A folder of its own, made and removed on a worker thread.
  std::function<std::string()> make = [] {
    GError* error = nullptr;
    gchar* made = g_dir_make_tmp("plotloom-export-XXXXXX", &error);
    if (!made) throwGError(error, "Could not make a folder for the conversion");
    std::string path(made);
    g_free(made);
    return path;
  };
  auto making = onWorkerThread<std::string>(std::move(make));
  const std::string folder = co_await making;
  // C++ does not allow co_await inside a catch block, and removing the folder needs one. The
  // failure is therefore kept, the folder removed either way, and the failure thrown again
  // afterwards.
  std::exception_ptr failure;
  std::string result;
  try {
    auto converting = convertIn(folder, program, std::move(odt), format);
    result = co_await converting;
  } catch (...) {
    failure = std::current_exception();
  }
  std::function<bool()> remove = [folder] {
    GFile* file = g_file_new_for_path(folder.c_str());
    removeTree(file);
    g_object_unref(file);
    return true;
  };
  auto removing = onWorkerThread<bool>(std::move(remove));
  co_await removing;
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

Task<std::string> convertIn(std::string folder, std::string program, std::string odt, ExportFormat format) {
  const std::string name(ExportService::nameOf(format));
  const std::string source = folder + "/manuscript.odt";
  auto writing = Files::writeAtomically(source, std::move(odt));
  co_await writing;
  // LibreOffice locks its profile, and a copy already open on the usual one would take over the
  // command. A profile in the private folder keeps the conversion apart from it and is removed
  // with the rest.
  const std::string profile = "-env:UserInstallation=file://" + folder + "/profile";
  const std::string outdir = folder + "/out";
  const std::string filter = format == ExportFormat::kPdf ? "pdf:writer_pdf_Export" : "docx:MS Word 2007 XML";
  // The array holds pointers into the strings above, which must therefore be variables that last
  // until the process has started. The closing nullptr marks the end for g_subprocess_newv.
  const char* argv[] = {program.c_str(), profile.c_str(), "--headless", "--norestore", "--convert-to", filter.c_str(),
                        "--outdir", outdir.c_str(), source.c_str(), nullptr};
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                                              G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                           &error);
  if (!process) throwGError(error, "Could not start LibreOffice");
  // `held` owns the process from here on, so it is released on each way out, including the throw
  // below.
  auto held = adoptRef(process);
  auto done = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    g_subprocess_wait_async(held.get(), nullptr, callback, data);
  });
  // This reports whether the waiting worked, not whether the program ended well; a bad exit status
  // passes here and shows as a missing or empty result below.
  if (!g_subprocess_wait_finish(held.get(), done.get(), &error)) throwGError(error, "LibreOffice did not finish");
  // LibreOffice reports success even when it could not convert: the file tells.
  auto reading = Files::readIfExists(outdir + "/manuscript." + name);
  auto converted = co_await reading;
  if (!converted || converted->empty())
    throw ExportError("LibreOffice could not convert the manuscript to " + name);
  co_return std::move(*converted);
}

}  // namespace

Task<void> ExportService::exportManuscript(Manuscript manuscript, std::string destination, ExportOptions options,
                                           std::function<void(double)> progress) {
  auto tell = [&](double fraction) {
    if (progress) progress(fraction);
  };
  tell(0.0);
  // std::function needs what it captures to be copyable, and each copy would otherwise bring a
  // whole novel along. Through the shared pointer the copies lead to one manuscript, const because
  // a worker thread reads it.
  auto shared = std::make_shared<const Manuscript>(std::move(manuscript));
  const ExportFormat format = options.format;
  std::function<std::string()> build = [shared, options]() -> std::string {
    return _bytes(*shared, options);
  };
  auto building = onWorkerThread<std::string>(std::move(build));
  std::string bytes = co_await building;
  tell(0.5);
  if (format == ExportFormat::kDocx || format == ExportFormat::kPdf) {
    auto converting = convertWithLibreOffice(std::move(bytes), format);
    bytes = co_await converting;
    tell(0.9);
  }
  // Nothing has touched the destination until here, so a failed build or conversion leaves an
  // earlier export as it was. Failures of the file system are thrown again as ExportError with the
  // path in front; `progress` then stops short of 1.0.
  try {
    auto writing = Files::writeAtomically(destination, std::move(bytes));
    co_await writing;
  } catch (const GlibError& e) {
    throw ExportError("Could not write \"" + destination + "\": " + e.what());
  }
  tell(1.0);
}

}  // namespace plotloom
