// ZipPackage: the parts of a zip-based document (DOCX, ODT, EPUB) read with a cap on what they
// inflate to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct zip zip_t;

namespace plotloom {

// Opens a package from a file, for plain reads on a worker thread. Everything it refuses is an
// ImportRefusedError with a line the writer can read: a file that is no zip archive ("damaged"),
// a part that does not inflate, and any reading that would take the parts read so far past
// `maxInflated` bytes — counted as they inflate, never trusting the sizes the archive declares.
class ZipPackage {
 public:
  // `shownName` is what the refusals call the file ("“draft.docx”").
  ZipPackage(const std::string& path, std::string shownName, uint64_t maxInflated);
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  // The names of the package's parts, as stored.
  std::vector<std::string> names() const;
  bool has(std::string_view name) const;
  // The part's bytes; nothing when there is no such part.
  std::optional<std::string> read(std::string_view name);
  // The part's bytes; a refusal naming the part when it is missing.
  std::string require(std::string_view name);
  // What the reads so far inflated to.
  uint64_t inflated() const { return _inflated; }

 private:
  struct Close {
    void operator()(zip_t* archive) const;
  };
  std::unique_ptr<zip_t, Close> _archive;
  std::string _shownName;
  uint64_t _maxInflated;
  uint64_t _inflated = 0;
};

}  // namespace plotloom
