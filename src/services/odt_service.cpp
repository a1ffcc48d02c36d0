// OdtService: writes a chapter as an OpenDocument Text package.
#include "services/odt_service.hpp"

#include "core/files.hpp"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace plotloom {

namespace {

constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.text";

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">\n"
    "  <manifest:file-entry manifest:full-path=\"/\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n"
    "  <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
    "</manifest:manifest>";

constexpr std::string_view kMeta =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\">\n"
    "  <office:meta>\n"
    "    <meta:generator>Plotloom</meta:generator>\n"
    "  </office:meta>\n"
    "</office:document-meta>";

constexpr std::string_view kContentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">"
    "<office:body><office:text>";

constexpr std::string_view kContentTail = "</office:text></office:body></office:document-content>";

constexpr std::string_view kSpanStart = "<text:span text:style-name=\"T1\">";
constexpr std::string_view kSpanEnd = "</text:span>";

bool isStyled(const DocumentOperation& operation) {
  for (const char* name : {"bold", "italic", "underline", "strike"}) {
    auto found = operation.attributes.find(name);
    if (found == operation.attributes.end()) continue;
    if (const bool* flag = std::get_if<bool>(&found->second); flag && *flag) return true;
  }
  return false;
}

void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

[[noreturn]] void failToEncode(const char* detail) {
  throw std::runtime_error(std::string("Failed to encode ODT archive: ") + detail);
}

void addEntry(zip_t* archive, const char* name, std::string_view data, bool compress) {
  zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
  if (!source) failToEncode(zip_strerror(archive));
  zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    failToEncode(zip_strerror(archive));
  }
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                               compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
    failToEncode(zip_strerror(archive));
}

}  // namespace

std::string OdtService::_deltaToOdtContent(const std::vector<DocumentOperation>& operations) {
  std::string out(kContentHead);
  bool paragraphOpen = false;
  for (const auto& operation : operations) {
    const std::string* text = operation.text();
    if (!text) continue;  // embedded objects leave no trace
    if (!paragraphOpen) out += "<text:p>";
    bool styled = isStyled(operation);
    if (styled) out += kSpanStart;
    std::string_view rest = *text;
    for (bool first = true;; first = false) {
      auto lineEnd = rest.find('\n');
      if (!first) {
        if (styled) out += kSpanEnd;
        out += "</text:p><text:p>";
        if (styled) out += kSpanStart;
      }
      appendEscaped(out, rest.substr(0, lineEnd));
      if (lineEnd == std::string_view::npos) break;
      rest.remove_prefix(lineEnd + 1);
    }
    if (styled) out += kSpanEnd;
    paragraphOpen = true;
  }
  if (paragraphOpen) out += "</text:p>";
  out += kContentTail;
  return out;
}

std::string OdtService::_encodePackage(const std::vector<DocumentOperation>& operations) {
  const std::string content = _deltaToOdtContent(operations);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) failToEncode(zip_error_strerror(&error));
  // The archive writes into `buffer`; keep it alive past zip_close to read the bytes back.
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> bufferRef(buffer, zip_source_free);
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
  if (!archive) failToEncode(zip_error_strerror(&error));

  addEntry(archive.get(), "mimetype", kMimeType, false);
  addEntry(archive.get(), "META-INF/manifest.xml", kManifest, true);
  addEntry(archive.get(), "meta.xml", kMeta, true);
  addEntry(archive.get(), "content.xml", content, true);
  if (zip_close(archive.get()) != 0) failToEncode(zip_strerror(archive.get()));
  archive.release();

  std::string bytes;
  if (zip_source_open(buffer) != 0) failToEncode("the archive cannot be read back");
  char chunk[16384];
  zip_int64_t got;
  while ((got = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<size_t>(got));
  zip_source_close(buffer);
  if (got < 0 || bytes.empty()) throw std::runtime_error("Failed to encode ODT archive");
  return bytes;
}

Task<void> OdtService::saveToFile(std::string path, std::vector<DocumentOperation> operations) {
  co_await Files::writeAtomically(std::move(path), _encodePackage(operations));
}

}  // namespace plotloom
