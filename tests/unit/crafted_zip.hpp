// A zip file made byte by byte in a test, as a hostile or broken tool might make it.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plotloom::test {

// A zip file as a hostile or broken tool might make it: each entry deflated, with UNIX file
// attributes `mode` (0: libzip's own), and `comment` as the archive's comment.
struct CraftedEntry {
  std::string name;
  std::string bytes;
  uint32_t mode = 0;
};
inline std::string craftZip(const std::vector<CraftedEntry>& entries, const std::string& comment) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const auto& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    EXPECT_GE(index, 0) << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    if (entry.mode)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, entry.mode << 16);
  }
  if (!comment.empty()) zip_set_archive_comment(archive, comment.data(), static_cast<zip_uint16_t>(comment.size()));
  EXPECT_EQ(zip_close(archive), 0);
  std::string bytes;
  zip_source_open(buffer);
  char chunk[4096];
  zip_int64_t got;
  while ((got = zip_source_read(buffer, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

}  // namespace plotloom::test
