// Reads the content document out of an ODT package, for tests.
#pragma once

#include <zip.h>

#include <optional>
#include <string>

namespace plotloom::test {

// The text of "content.xml" in the package at `path`, or nothing when it cannot be read.
inline std::optional<std::string> odtContentOf(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return std::nullopt;
  std::optional<std::string> text;
  zip_stat_t stat;
  if (zip_stat(archive, "content.xml", 0, &stat) == 0) {
    std::string data(stat.size, '\0');
    if (zip_file_t* file = zip_fopen(archive, "content.xml", 0)) {
      if (zip_fread(file, data.data(), stat.size) == static_cast<zip_int64_t>(stat.size)) text = std::move(data);
      zip_fclose(file);
    }
  }
  zip_discard(archive);
  return text;
}

}  // namespace plotloom::test
