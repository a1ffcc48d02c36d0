// OdtService: writes a chapter as an OpenDocument Text package.
#pragma once

#include "core/task.hpp"
#include "models/document_operation.hpp"

#include <string>
#include <vector>

namespace plotloom {

class OdtService {
 public:
  // Writes the package for `operations` to `path`, creating or replacing the file atomically.
  static Task<void> saveToFile(std::string path, std::vector<DocumentOperation> operations);

  // The package's bytes: "mimetype" stored first, then the manifest, metadata and content.
  static std::string _encodePackage(const std::vector<DocumentOperation>& operations);

  // The complete "content.xml": one paragraph per line of text, character formatting as spans.
  static std::string _deltaToOdtContent(const std::vector<DocumentOperation>& operations);
};

}  // namespace plotloom
