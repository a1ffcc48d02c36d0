// Reads entries out of ODT and other zip packages, for tests.
#pragma once

#include <zip.h>

#include <optional>
#include <string>

namespace plotloom::test {

// The bytes of the entry `name` of an open archive, or nothing when it has none; the archive is
// discarded.
inline std::optional<std::string> takeZipEntry(zip_t* archive, const std::string& name) {
  if (!archive) return std::nullopt;
  std::optional<std::string> text;
  zip_stat_t stat;
  if (zip_stat(archive, name.c_str(), 0, &stat) == 0) {
    std::string data(stat.size, '\0');
    if (zip_file_t* file = zip_fopen(archive, name.c_str(), 0)) {
      if (zip_fread(file, data.data(), stat.size) == static_cast<zip_int64_t>(stat.size)) text = std::move(data);
      zip_fclose(file);
    }
  }
  zip_discard(archive);
  return text;
}

// The entry `name` of the package at `path`, or nothing when it cannot be read.
inline std::optional<std::string> zipEntryAt(const std::string& path, const std::string& name) {
  int error = 0;
  return takeZipEntry(zip_open(path.c_str(), ZIP_RDONLY, &error), name);
}

// The text of "content.xml" in the package at `path`, or nothing when it cannot be read.
inline std::optional<std::string> odtContentOf(const std::string& path) {
  return zipEntryAt(path, "content.xml");
}

// The entry `name` of the package whose bytes are `package`, or nothing.
inline std::optional<std::string> zipEntryIn(const std::string& package, const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (!source) return std::nullopt;
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(source);
    return std::nullopt;
  }
  return takeZipEntry(archive, name);
}

}  // namespace plotloom::test
