/*
 * Unpacks named parts of a zip archive into strings through libzip, under one limit on how much
 * may inflate. The constructor opens the archive and hands it to `_archive`, the handle that the
 * other methods work on. read() finds a part, inflates it in chunks and adds each chunk to
 * `_inflated`, a total shared by all reads of this object, so the limit covers the package and a
 * part read twice counts twice. require() goes through read() and turns an absent part into a
 * refusal.
 */
#include "import/zip_package.hpp"

#include "core/blocking_io.hpp"
#include "import/import_refused_error.hpp"

#include <zip.h>

#include <cerrno>

namespace plotloom {

// Discarding frees the archive without writing anything back, which suits a package that is only
// read.
void ZipPackage::Close::operator()(zip_t* archive) const { zip_discard(archive); }

ZipPackage::ZipPackage(const std::string& path, std::string shownName, uint64_t maxInflated)
    : _shownName(std::move(shownName)), _maxInflated(maxInflated) {
  int code = ZIP_ER_OK;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  // errno is copied at once, since a later call could overwrite it before the branch for
  // ZIP_ER_OPEN and ZIP_ER_READ uses it.
  const int system = errno;
  if (!archive) {
    if (code == ZIP_ER_NOENT) BlockingIo::throwErrno(ENOENT, "Could not read the file", path);
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) BlockingIo::throwErrno(system, "Could not read the file", path);
    throw ImportRefusedError(_shownName + " is damaged or not a document of its kind.");
  }
  _archive.reset(archive);
}

ZipPackage::~ZipPackage() = default;

std::vector<std::string> ZipPackage::names() const {
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(_archive.get(), 0);
  // An entry whose name libzip cannot give is skipped, so the list can be shorter than `count`.
  for (zip_int64_t i = 0; i < count; ++i)
    if (const char* name = zip_get_name(_archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS))
      names.emplace_back(name);
  return names;
}

bool ZipPackage::has(std::string_view name) const {
  // The copy supplies the ending NUL that libzip needs and a string_view does not promise.
  return zip_name_locate(_archive.get(), std::string(name).c_str(), 0) >= 0;
}

std::optional<std::string> ZipPackage::read(std::string_view name) {
  const std::string key(name);
  const zip_int64_t index = zip_name_locate(_archive.get(), key.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_file_t* file = zip_fopen_index(_archive.get(), static_cast<zip_uint64_t>(index), 0);
  if (!file) throw ImportRefusedError(_shownName + " is damaged: its part “" + key + "” cannot be read.");
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      zip_fclose(file);
      throw ImportRefusedError(_shownName + " is damaged: its part “" + key + "” does not unpack.");
    }
    if (got == 0) break;
    _inflated += static_cast<uint64_t>(got);
    // Checked before the chunk is appended, so at most one buffer (64 KiB) is inflated beyond the
    // limit. With a limit of 100,000, chunks of 65,536 and 34,464 bytes just fit; one more byte is
    // refused. The total is not set back afterwards.
    if (_inflated > _maxInflated) {
      zip_fclose(file);
      throw ImportRefusedError(_shownName + " unpacks to more than " + std::to_string(_maxInflated / 1'000'000) +
                               " MB, more than any book needs.");
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  // A part whose checksum does not match is damaged, even when it inflated.
  if (zip_fclose(file) != 0) throw ImportRefusedError(_shownName + " is damaged: its part “" + key + "” is corrupt.");
  return bytes;
}

std::string ZipPackage::require(std::string_view name) {
  auto bytes = read(name);
  if (!bytes) throw ImportRefusedError(_shownName + " is damaged: it has no “" + std::string(name) + "”.");
  return std::move(*bytes);
}

}  // namespace plotloom
