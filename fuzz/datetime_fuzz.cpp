// Fuzz target: reading date-time text, and writing back what was read.
#include "core/date_time.hpp"
#include "core/errors.hpp"

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>

using namespace plotloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Local times in a zone with summer time and old offsets, unless one is chosen.
  static const bool zone = g_setenv("TZ", "Europe/Berlin", FALSE);
  (void)zone;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  DateTime read;
  try {
    read = DateTime::parse(input);
  } catch (const FormatError&) {
    return 0;
  }
  std::string written = read.toIsoString();
  DateTime again;
  try {
    again = DateTime::parse(written);
  } catch (const FormatError& e) {
    fuzz::fail("the written text cannot be read: " + written, input);
  }
  if (!(again == read))
    fuzz::fail("the written text " + written + " reads as another instant: " + again.toIsoString(), input);
  if (again.toIsoString() != written) fuzz::fail("writing again changed the text: " + written, input);
  return 0;
}
