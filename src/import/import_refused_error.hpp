// ImportRefusedError: a file that an import will not read, with the one line that says why.
#pragma once

#include "core/errors.hpp"

namespace plotloom {

// An import refused, before anything was made, with the one line that says why ("“draft.docx”
// is not a Word document.", "The document is empty."): what the writer is shown and the command
// line prints.
class ImportRefusedError : public TracedError {
 public:
  using TracedError::TracedError;
};

}  // namespace plotloom
