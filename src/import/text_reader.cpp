// TextReader: a plain-text manuscript read for importing.
#include "import/text_reader.hpp"

#include "core/blocking_io.hpp"
#include "core/text.hpp"
#include "import/import_limits.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plotloom {

// The descriptor is closed by hand before each throw, and errors from readAll are turned into a
// refusal, so callers have one kind of error to handle.
std::string TextReader::readBytes(const std::string& path, const std::string& shownName) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ImportRefusedError(shownName + " cannot be read: " + g_strerror(errno) + ".");
  struct stat info {};
  // Opening a folder for reading succeeds, so it is turned away here.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw ImportRefusedError(shownName + " is not a file.");
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxImportedBytes) {
    ::close(fd);
    throw ImportRefusedError(shownName + " is too large to import.");
  }
  std::string bytes;
  try {
    bytes = BlockingIo::readAll(fd, path, static_cast<size_t>(info.st_size));
  } catch (const std::exception&) {
    ::close(fd);
    throw ImportRefusedError(shownName + " cannot be read.");
  }
  ::close(fd);
  return bytes;
}

// Makes the same tests as decode but drops the converted text. Empty input counts as text.
bool TextReader::looksLikeText(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return false;
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return true;
  gsize written = 0;
  gchar* converted =
      g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "WINDOWS-1252", nullptr, &written, nullptr);
  if (!converted) return false;
  g_free(converted);
  return true;
}

// UTF-8 is tried first because its bytes mostly pass as Windows-1252 too: "é" stored as C3 A9
// would turn into "Ã©". A lone E9 is not valid UTF-8 and is converted to "é".
std::string TextReader::decode(std::string bytes, const std::string& refusal) {
  if (bytes.find('\0') != std::string::npos) throw ImportRefusedError(refusal);
  if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    gsize written = 0;
    gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "WINDOWS-1252", nullptr,
                                 &written, nullptr);
    if (!converted) throw ImportRefusedError(refusal);
    bytes.assign(converted, written);
    g_free(converted);
  }
  // A byte order mark is valid UTF-8 and survives the check above; left in, it would become part
  // of the first line.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return bytes;
}

ImportedDocument TextReader::read(const std::string& path, const std::string& shownName,
                                  const ImportProgress& progress) {
  const std::string text = decode(readBytes(path, shownName), shownName + " is not a text file.");
  ImportedDocument document;
  const size_t size = text.size();
  size_t start = 0;
  // An empty text skips the loop and gives a document without paragraphs. Otherwise the last line
  // may lack a line end: `end` is then the size, and the next start lies past it.
  for (size_t lines = 1; start < size; ++lines) {
    size_t end = text.find_first_of("\r\n\f", start);
    if (end == std::string::npos) end = size;
    const std::string_view line = trimWhiteSpace(std::string_view(text).substr(start, end - start));
    // Blank lines are dropped and every other line is a paragraph of its own; wrapped lines are
    // not joined.
    if (!line.empty()) {
      ImportedParagraph paragraph;
      paragraph.runs.push_back(DocumentOperation{std::string(line), {}});
      document.paragraphs.push_back(std::move(paragraph));
    }
    // The text before the form feed was added above, so "One\fTwo" gives "One", a page break and
    // "Two".
    if (end < size && text[end] == '\f') {
      ImportedParagraph pageBreak;
      pageBreak.kind = ImportedParagraph::Kind::kPageBreak;
      document.paragraphs.push_back(std::move(pageBreak));
    }
    // "\r\n" is one line end.
    start = end + (end + 1 < size && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    // Reports once per 4096 lines, so that short lines do not each cost a call.
    if (lines % 4096 == 0) progress.step(static_cast<double>(start) / static_cast<double>(size));
  }
  progress.step(1);
  return document;
}

}  // namespace plotloom
