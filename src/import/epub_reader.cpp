/*
 * Turns an EPUB package into one ImportedDocument. The container names the package document, whose
 * metadata gives the title and authors, whose manifest maps ids to files and whose spine gives the
 * reading order. A page is first read into a document of its own, so that a title page can be
 * judged and dropped whole, and then joined to the result. Note counts gather over the pages until
 * finish settles them after the last one.
 */
#include "import/epub_reader.hpp"

#include "import/html_reader.hpp"
#include "import/import_limits.hpp"
#include "import/import_progress.hpp"
#include "import/import_refused_error.hpp"
#include "import/safe_xml.hpp"
#include "import/zip_package.hpp"

#include <glib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace plotloom {

namespace {

constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";

// The href stays as the manifest wrote it until its page is read, so an item that is passed over
// is not refused for where it leads.
struct Item {
  std::string href;
  std::string mediaType;
  std::string properties;
};

// The part an href names, taken from the folder `base` ("OEBPS/", or "" for the package's root),
// or nothing when it leads outside the package: up past its root, from the root of the file
// system or to another place altogether ("http:", "file:").
std::optional<std::string> partNamed(std::string_view base, std::string_view href) {
  href = href.substr(0, href.find_first_of("#?"));
  if (href.empty()) return std::nullopt;
  const size_t colon = href.find(':');
  if (href.front() == '/' || (colon != std::string_view::npos && colon < href.find('/'))) return std::nullopt;
  // Unescaping comes before the split into segments, so "%2e%2e" is weighed as ".." below. A
  // malformed escape gives null, and the href then names nothing.
  char* unescaped = g_uri_unescape_string(std::string(href).c_str(), nullptr);
  if (!unescaped) return std::nullopt;
  const std::string path = std::string(base) + unescaped;
  g_free(unescaped);
  std::vector<std::string> segments;
  size_t at = 0;
  // With base "OEBPS/" and href "../img/./a.xhtml", ".." drops OEBPS and the part is
  // "img/a.xhtml". A second ".." right after the first would find no segment left and give
  // nothing.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(at, end - at);
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    at = end + 1;
  }
  std::string part;
  for (const auto& segment : segments) part += (part.empty() ? "" : "/") + segment;
  if (part.empty()) return std::nullopt;
  return part;
}

// A package's part read and resolved, or the refusal that says it leads outside.
std::string resolved(std::string_view base, const std::string& href, const std::string& shownName) {
  auto part = partNamed(base, href);
  if (!part)
    throw ImportRefusedError(shownName + " names “" + href + "”, outside the book; it is not read.");
  return *part;
}

// Compares whole tokens split at spaces: "nav" is found in "scripted nav" but not in "navigation".
bool hasToken(const std::string& list, std::string_view token) {
  for (size_t at = 0; at < list.size();) {
    const size_t end = std::min(list.find(' ', at), list.size());
    if (std::string_view(list).substr(at, end - at) == token) return true;
    at = end + 1;
  }
  return false;
}

// Whether the part's every paragraph is the book's title or one of its authors: a title page,
// which the title from the metadata stands for.
bool isTitlePage(const ImportedDocument& part, const std::vector<std::string>& names) {
  if (part.paragraphs.empty()) return false;
  for (const auto& paragraph : part.paragraphs) {
    std::string text;
    for (const auto& run : paragraph.runs)
      if (const std::string* each = run.text()) text += *each;
    // The names were collapsed in the same way, so line ends and double spaces make no difference.
    // Otherwise the match is exact: with the name "Jane Austen", a paragraph "by Jane Austen"
    // keeps the page.
    const std::string words = HtmlReader::collapsed(text);
    if (words.empty()) continue;
    if (std::find(names.begin(), names.end(), words) == names.end()) return false;
  }
  return true;
}

}  // namespace

ImportedDocument EpubReader::read(const std::string& path, const std::string& shownName,
                                  const ImportProgress& progress) {
  return read(path, shownName, progress, kMaxImportedBytes);
}

ImportedDocument EpubReader::read(const std::string& path, const std::string& shownName,
                                  const ImportProgress& progress, uint64_t maxInflated) {
  progress.check();
  ZipPackage package(path, shownName, maxInflated);
  const auto mimetype = package.read("mimetype");
  if (!mimetype || HtmlReader::collapsed(*mimetype) != "application/epub+zip")
    throw ImportRefusedError(shownName + " is not an EPUB book.");

  const XmlDocPtr container = SafeXml::parseXml(package.require("META-INF/container.xml"), shownName);
  std::string opfHref;
  const xmlNode* rootfiles = SafeXml::child(xmlDocGetRootElement(container.get()), nullptr, "rootfiles");
  for (const xmlNode* rootfile = rootfiles ? rootfiles->children : nullptr; rootfile; rootfile = rootfile->next) {
    if (!SafeXml::is(rootfile, nullptr, "rootfile")) continue;
    const std::string type = SafeXml::attribute(rootfile, "media-type");
    // The first rootfile stands in until one with the package media type turns up, which replaces
    // it and ends the search.
    if (opfHref.empty() || type == "application/oebps-package+xml") opfHref = SafeXml::attribute(rootfile, "full-path");
    if (type == "application/oebps-package+xml") break;
  }
  if (opfHref.empty()) throw ImportRefusedError(shownName + " is damaged: it names no package document.");
  const std::string opfPart = resolved("", opfHref, shownName);
  const std::string folder = opfPart.substr(0, opfPart.rfind('/') + 1);  // "" when at the root
  const XmlDocPtr opf = SafeXml::parseXml(package.require(opfPart), "“" + opfPart + "” in " + shownName);
  const xmlNode* root = xmlDocGetRootElement(opf.get());

  ImportedDocument document;
  std::vector<std::string> names;  // the title and the authors
  if (const xmlNode* metadata = SafeXml::child(root, nullptr, "metadata")) {
    for (const xmlNode* entry = metadata->children; entry; entry = entry->next) {
      const bool title = SafeXml::is(entry, kDublinCore, "title");
      if (!title && !SafeXml::is(entry, kDublinCore, "creator")) continue;
      const std::string text = HtmlReader::collapsed(SafeXml::textOf(entry));
      // The first title that is not blank becomes the document's; later ones still join the names,
      // so a page that repeats them can pass as a title page.
      if (title && document.title.empty()) document.title = text;
      if (!text.empty()) names.push_back(text);
    }
  }
  // An id given twice keeps its last item. The spine holds pointers into this map, so no item may
  // be erased while the spine is in use.
  std::map<std::string, Item> items;
  if (const xmlNode* manifest = SafeXml::child(root, nullptr, "manifest"))
    for (const xmlNode* item = manifest->children; item; item = item->next)
      if (SafeXml::is(item, nullptr, "item"))
        items[SafeXml::attribute(item, "id")] = {SafeXml::attribute(item, "href"), SafeXml::attribute(item, "media-type"),
                                                 SafeXml::attribute(item, "properties")};
  struct Entry {
    const Item* item;
    bool linear;
  };
  // An itemref whose idref is not in the manifest is dropped, and any linear value but "no" counts
  // as linear.
  std::vector<Entry> spine;
  if (const xmlNode* order = SafeXml::child(root, nullptr, "spine"))
    for (const xmlNode* itemref = order->children; itemref; itemref = itemref->next)
      if (SafeXml::is(itemref, nullptr, "itemref"))
        if (auto it = items.find(SafeXml::attribute(itemref, "idref")); it != items.end())
          spine.push_back({&it->second, SafeXml::attribute(itemref, "linear") != "no"});

  // One tally for the whole book, since the marks may sit in the chapters and the notes in a file
  // of their own.
  HtmlReader::Notes notes;
  for (size_t i = 0; i < spine.size(); ++i) {
    progress.step(static_cast<double>(i) / static_cast<double>(spine.size()));
    const Item& item = *spine[i].item;
    // The table of contents out of the reading order is only navigation.
    if (hasToken(item.properties, "nav") && !spine[i].linear) continue;
    const bool xhtml = item.mediaType == "application/xhtml+xml";
    if (!xhtml && item.mediaType != "text/html") continue;
    const std::string part = resolved(folder, item.href, shownName);
    const std::string bytes = package.require(part);
    const std::string partName = "“" + part + "” in " + shownName;
    const XmlDocPtr page = xhtml ? SafeXml::parseXml(bytes, partName) : SafeXml::parseHtml(bytes, partName);
    const xmlNode* html = xmlDocGetRootElement(page.get());
    const xmlNode* body = SafeXml::child(html, nullptr, "body");
    ImportedDocument read;
    HtmlReader::readBody(body ? body : html, read, notes);
    // Added before the title page test, so a picture on a title page that is dropped still counts
    // as left out.
    for (const auto& [kind, count] : read.leftOut.counts) document.leftOut.counts[kind] += count;
    if (isTitlePage(read, names)) continue;
    // Adds nothing while the document is empty or when the page before ended with its own break,
    // so one break parts two files.
    HtmlReader::pageBreak(document);
    for (auto& paragraph : read.paragraphs) {
      if (paragraph.kind == ImportedParagraph::Kind::kPageBreak)
        HtmlReader::pageBreak(document);
      else
        document.paragraphs.push_back(std::move(paragraph));
    }
  }
  // Must wait for the last page: it drops trailing breaks, which until then part the files, and
  // turns the tally into one footnote count.
  HtmlReader::finish(notes, document);
  if (!HtmlReader::hasText(document)) throw ImportRefusedError(shownName + " has no text to import.");
  progress.step(1);
  return document;
}

}  // namespace plotloom
