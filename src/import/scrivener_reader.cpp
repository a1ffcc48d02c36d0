/*
 * Turns a Scrivener project folder into an ImportedBook: the .scrivx XML gives a tree of binder
 * items, and an item's UUID leads to its text under Files/Data. The tree is copied into BinderItem
 * values first, so the XML can be freed before those texts are read. ProjectReader walks the
 * draft, where a text or folder directly below it starts a chapter and what lies deeper becomes
 * further pages, then the other trees except the trash, which become notes. Both walks share one
 * book and one progress count. The draft goes first, since a draft without words is refused before
 * notes are read.
 */
#include "import/scrivener_reader.hpp"

#include "core/blocking_io.hpp"
#include "core/text.hpp"
#include "import/import_progress.hpp"
#include "import/import_refused_error.hpp"
#include "import/rtf_reader.hpp"
#include "import/safe_xml.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace plotloom {

namespace {

struct BinderItem {
  std::string uuid;
  std::string type;
  std::string title;
  std::vector<BinderItem> children;

  bool isText() const { return type == "Text"; }
  // Matches by ending, so "Folder", "DraftFolder" and "TrashFolder" all count; code that must tell
  // the draft or the trash apart compares `type` itself.
  bool isFolder() const { return type.ends_with("Folder"); }
};

BinderItem itemOf(const xmlNode* node) {
  BinderItem item;
  item.uuid = SafeXml::attribute(node, "UUID");
  item.type = SafeXml::attribute(node, "Type");
  // A missing Title element gives a null node and so an empty string, which the next line
  // replaces: titles also build the names shown in refusals.
  item.title = oneLine(SafeXml::textOf(SafeXml::child(node, nullptr, "Title")));
  if (item.title.empty()) item.title = "Untitled";
  if (const xmlNode* children = SafeXml::child(node, nullptr, "Children"))
    for (const xmlNode* child = children->children; child; child = child->next)
      if (SafeXml::is(child, nullptr, "BinderItem")) item.children.push_back(itemOf(child));
  return item;
}

// The texts and folders below the item, each one read.
int textsBelow(const BinderItem& item) {
  // The item itself is not counted. Items of other types add nothing, but what lies below them is
  // still counted, so the total can exceed the number of texts read, never fall short of it.
  int count = 0;
  for (const auto& child : item.children)
    count += (child.isText() || child.isFolder() ? 1 : 0) + textsBelow(child);
  return count;
}

// The file's bytes, or nothing when there is no such file. Larger than `cap`: a refusal.
std::optional<std::string> readIfThere(const std::string& path, size_t cap, const std::string& shownName) {
  // Not blocked by a pipe that someone named so.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // ENOTDIR means that a part of the path is a file, so the wanted file cannot exist either.
    // Other errors, such as a denied permission, throw and do not pass for a missing text.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    BlockingIo::throwErrno(errno, "Could not read", path);
  }
  // Closes the descriptor on every way out, including the throws below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) BlockingIo::throwErrno(errno, "Could not read", path);
  // A folder or a pipe can be opened for reading too; it counts as no file at all.
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  auto tooLarge = [&] {
    // The shift turns bytes into megabytes: a cap of 256 << 20 is shown as 256.
    return ImportRefusedError(shownName + " is larger than " + std::to_string(cap >> 20) +
                              " MB, more than any project needs; it is not read.");
  };
  // Checked before reading so that a huge file is never loaded, and again on the bytes read,
  // because the file can grow after fstat.
  if (static_cast<uint64_t>(info.st_size) > cap) throw tooLarge();
  std::string bytes = BlockingIo::readAll(fd, path, static_cast<size_t>(info.st_size));
  if (bytes.size() > cap) throw tooLarge();
  return bytes;
}

// Appends a run, joined to the last one when their formats are the same, as the editor keeps them.
void appendRun(std::vector<DocumentOperation>& runs, std::string text, const DocumentAttributes& attributes) {
  if (text.empty()) return;
  // The last run takes the text only if it holds text itself: "Ab" and "cd", both bold, become one
  // run "Abcd", while an insert of another kind is left alone and a new run follows it.
  if (!runs.empty() && runs.back().attributes == attributes)
    if (auto* last = std::get_if<std::string>(&runs.back().insert)) {
      *last += text;
      return;
    }
  runs.push_back(DocumentOperation{std::move(text), attributes});
}

// Holds the state of one import. It keeps references to the shown name and the progress, so both
// must outlive it; the caller moves `book` out when the walks are done.
class ProjectReader {
 public:
  ProjectReader(std::string folder, const std::string& shownName, const ImportProgress& progress, int texts)
      : _folder(std::move(folder)), _shownName(shownName), _progress(progress), _texts(std::max(texts, 1)) {}

  ImportedBook book;

  // The draft folder gives no chapter and its own text is not read. A folder "Part One" in it with
  // the texts "Storm" and "Calm" gives one chapter with two pages, preceded by a page for the
  // folder if that has words. A chapter is kept even when it ends up without pages.
  void readDraft(const BinderItem& draft) {
    for (const auto& item : draft.children) {
      if (!item.isText() && !item.isFolder()) {
        leaveOut(item);
        continue;
      }
      ImportedBook::Chapter chapter;
      chapter.title = item.title;
      addPages(item, chapter, item.title);
      book.chapters.push_back(std::move(chapter));
    }
  }

  // `name` is the path of titles used in refusals and in the list of missing texts; the note
  // itself carries only the item's title, so the notes form a flat list.
  void readNotes(const BinderItem& item, const std::string& name) {
    if (!item.isText() && !item.isFolder()) {
      leaveOut(item);
      return;
    }
    if (auto paragraphs = textOf(item, name, !item.isText())) {
      std::string text;
      for (const auto& paragraph : *paragraphs) {
        if (paragraph.kind == ImportedParagraph::Kind::kPageBreak) continue;
        // The break goes before a paragraph and only once there is text, so empty paragraphs at
        // the start vanish while later ones stay: "", "A", "", "B" gives "A\n\nB".
        if (!text.empty()) text += '\n';
        for (const auto& run : paragraph.runs)
          if (const std::string* piece = run.text()) text += *piece;
      }
      // A folder's note is only its words; a text is a note even while it is empty.
      if (item.isText() || countWords(text) > 0)
        book.notes.push_back(ImportedNote{item.title, std::move(text)});
    }
    for (const auto& child : item.children) readNotes(child, name + " / " + child.title);
  }

 private:
  // The item's own page (a folder's only when it has words), then those below it in binder order.
  void addPages(const BinderItem& item, ImportedBook::Chapter& chapter, const std::string& name) {
    if (!item.isText() && !item.isFolder()) {
      leaveOut(item);
      return;
    }
    if (auto paragraphs = textOf(item, name, item.isFolder())) {
      ImportedBook::Page page = pageOf(*paragraphs);
      // An empty text still gives a page, so the writer's place for it is kept; a text whose file
      // is missing gives none. The synopsis is read only for pages that are kept.
      if (item.isText() || page.words > 0) {
        page.title = item.title;
        page.synopsis = synopsisOf(item);
        chapter.pages.push_back(std::move(page));
      }
    }
    for (const auto& child : item.children) addPages(child, chapter, name + " / " + child.title);
  }

  void leaveOut(const BinderItem& item) {
    // Pictures are the only other things a writer puts among texts that a page could have held.
    if (item.type == "Image") ++book.leftOut.counts["images"];
  }

  // The item's paragraphs; nothing when it has no text file (named as missing unless `optional`).
  std::optional<std::vector<ImportedParagraph>> textOf(const BinderItem& item, const std::string& name,
                                                       bool optional) {
    // Counts before reading, so four texts report 0, 0.25, 0.5 and 0.75; the final 1 comes from
    // ScrivenerReader::read.
    _progress.step(static_cast<double>(_done++) / _texts);
    const auto dataFolder = this->dataFolder(item);
    std::optional<std::string> rtf;
    const std::string shownText = "“" + name + "” in " + _shownName;
    if (dataFolder) rtf = readIfThere(*dataFolder + "/content.rtf", RtfReader::kMaxBytes, shownText);
    // A text with pictures may be kept as an RTF package: the text in TXT.rtf, the pictures beside it.
    if (dataFolder && !rtf)
      rtf = readIfThere(*dataFolder + "/content.rtfd/TXT.rtf", RtfReader::kMaxBytes, shownText);
    if (!rtf) {
      // An item whose UUID is unusable also ends here, since without a data folder nothing was
      // looked up.
      if (!optional) {
        book.leftOut.missing.push_back(name);
        ++book.leftOut.counts["texts"];
      }
      return std::nullopt;
    }
    // A blank file is answered here because RtfReader refuses what is not RTF. The empty list
    // means "there, but without text", unlike nullopt.
    if (trimWhiteSpace(*rtf).empty()) return std::vector<ImportedParagraph>{};
    return RtfReader::read(*rtf, shownText, book.leftOut);
  }

  std::string synopsisOf(const BinderItem& item) {
    const auto dataFolder = this->dataFolder(item);
    if (!dataFolder) return "";
    auto text = readIfThere(*dataFolder + "/synopsis.txt", ScrivenerReader::kMaxSynopsisBytes,
                            "The synopsis of “" + item.title + "” in " + _shownName);
    if (!text) return "";
    // Invalid bytes become replacement characters, so a damaged synopsis does not stop the import.
    // The result is a new GLib string, copied before it is freed.
    char* valid = g_utf8_make_valid(text->data(), static_cast<gssize>(text->size()));
    std::string synopsis = valid;
    g_free(valid);
    synopsis.erase(std::remove(synopsis.begin(), synopsis.end(), '\r'), synopsis.end());
    return std::string(trimWhiteSpace(synopsis));
  }

  // The folder of the item's files; nothing for an identifier that could lead out of the project.
  std::optional<std::string> dataFolder(const BinderItem& item) const {
    // Without "/" and "." no UUID can climb out of Files/Data: "3F2A-01" passes, "../x" does not.
    // An empty one would name the Data folder itself.
    if (item.uuid.empty() || !std::all_of(item.uuid.begin(), item.uuid.end(),
                                          [](char c) { return g_ascii_isalnum(c) || c == '-'; }))
      return std::nullopt;
    return _folder + "/Files/Data/" + item.uuid;
  }

  // Each paragraph's text is followed by a "\n" run that carries the paragraph's formats. `text`
  // is a plain copy for counting, so a word split by formats, such as "Sto" and "rm", counts once.
  static ImportedBook::Page pageOf(const std::vector<ImportedParagraph>& paragraphs) {
    ImportedBook::Page page;
    std::string text;
    for (const auto& paragraph : paragraphs) {
      if (paragraph.kind == ImportedParagraph::Kind::kPageBreak) continue;
      for (const auto& run : paragraph.runs) {
        if (const std::string* piece = run.text()) {
          text += *piece;
          appendRun(page.runs, *piece, run.attributes);
        }
      }
      text += '\n';
      appendRun(page.runs, "\n", paragraph.paragraph);
    }
    page.words = countWords(text);
    return page;
  }

  std::string _folder;
  const std::string& _shownName;
  const ImportProgress& _progress;
  int _texts;
  int _done = 0;
};

// The binder's file: the one named after the project, else the first by name.
std::optional<std::string> projectFileIn(const std::string& folder) {
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const char* name = g_dir_read_name(dir))
    if (std::string_view(name).ends_with(".scrivx")) names.emplace_back(name);
  g_dir_close(dir);
  if (names.empty()) return std::nullopt;
  // The directory gives names in no fixed order; sorting makes the fallback choice the same each
  // time.
  std::sort(names.begin(), names.end());
  char* base = g_path_get_basename(folder.c_str());
  std::string own = base;
  g_free(base);
  // "Novel.scriv" loses its six last characters and becomes "Novel.scrivx", which wins over other
  // project files in the folder.
  if (own.ends_with(".scriv")) own.resize(own.size() - 6);
  own += ".scrivx";
  return folder + "/" + (std::find(names.begin(), names.end(), own) != names.end() ? own : names.front());
}

}  // namespace

ImportedBook ScrivenerReader::read(const std::string& path, const std::string& shownName,
                                   const ImportProgress& progress) {
  progress.check();
  const std::string notAProject = shownName + " is not a Scrivener project";
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
    throw ImportRefusedError(notAProject + ": it is not a folder.");
  const auto projectFile = projectFileIn(path);
  if (!projectFile) throw ImportRefusedError(notAProject + ": it holds no project file (.scrivx).");
  // The name was listed, but it may belong to a folder or be gone by now, so its absence is
  // handled again.
  const auto bytes = readIfThere(*projectFile, kMaxProjectFileBytes, shownName);
  if (!bytes) throw ImportRefusedError(notAProject + ": it holds no project file (.scrivx).");

  auto doc = SafeXml::parseXml(*bytes, shownName);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  const xmlNode* binder =
      SafeXml::is(root, nullptr, "ScrivenerProject") ? SafeXml::child(root, nullptr, "Binder") : nullptr;
  if (!binder) throw ImportRefusedError(notAProject + ": its project file has no binder.");
  std::vector<BinderItem> top;
  for (const xmlNode* node = binder->children; node; node = node->next)
    if (SafeXml::is(node, nullptr, "BinderItem")) top.push_back(itemOf(node));
  // `root` and `binder` point into the document and must not be used after this.
  doc.reset();

  // Found by type, so a draft folder with another title is still recognised. The iterator is
  // compared by address below, so `top` must not change from here on.
  auto draft =
      std::find_if(top.begin(), top.end(), [](const BinderItem& item) { return item.type == "DraftFolder"; });
  if (draft == top.end()) throw ImportRefusedError(notAProject + ": it has no Draft folder.");

  int texts = 0;
  // A top folder is not read itself, only what is below it; any other top item adds one for
  // itself.
  for (const auto& item : top)
    if (item.type != "TrashFolder") texts += textsBelow(item) + (item.isFolder() ? 0 : 1);
  ProjectReader reader(path, shownName, progress, texts);
  reader.readDraft(*draft);
  int64_t words = 0;
  for (const auto& chapter : reader.book.chapters)
    for (const auto& page : chapter.pages) words += page.words;
  // Only the draft has been read so far, so `missing` names draft texts alone and can tell an
  // empty draft from one whose files are absent.
  if (words == 0)
    throw ImportRefusedError(
        reader.book.leftOut.missing.empty()
            ? shownName + " has no words in its Draft folder."
            : shownName + " has no words in its Draft folder: the files of its texts are not there.");
  // Research, and any folder a writer keeps beside it: what the story is built from.
  for (const auto& item : top)
    if (&item != &*draft && item.type != "TrashFolder") {
      if (item.isFolder())
        for (const auto& child : item.children) reader.readNotes(child, item.title + " / " + child.title);
      else
        reader.readNotes(item, item.title);
    }

  ImportedBook book = std::move(reader.book);
  char* base = g_path_get_basename(path.c_str());
  book.title = base;
  g_free(base);
  if (book.title.ends_with(".scriv")) book.title.resize(book.title.size() - 6);
  progress.step(1);
  return book;
}

}  // namespace plotloom
