// JsonWriter: compact JSON text with members in the order they are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plotloom {

class DateTime;

// Builds compact JSON (no white space between tokens). Strings are escaped as the manifest
// format wants: quotation mark, reverse solidus and control characters escaped (short forms
// for \b \t \n \f \r, otherwise \u with lower-case hex), lone surrogates as \u escapes, every
// other character as itself. Doubles are written in shortest round-trip form and always carry
// a fraction or an exponent ("0.7", "1.0").
class JsonWriter {
 public:
  explicit JsonWriter(size_t expectedSize = 0);
  // Goes on from `text`, as the start of a value (no comma before the first one written).
  explicit JsonWriter(std::string&& text) : _out(std::move(text)) {}

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view value);
  // A string whose text is escaped already, as `string` escapes it.
  JsonWriter& escapedString(std::string_view escaped);
  JsonWriter& integer(int64_t value);
  JsonWriter& number(double value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  JsonWriter& dateTime(const DateTime& value);

  const std::string& text() const { return _out; }
  std::string take() { return std::move(_out); }

  // Appends `value` as a quoted, escaped JSON string.
  static void appendString(std::string& out, std::string_view value);

  // A number that changes whenever the same instant may be written as another date-time text
  // (the TZ setting changed; the new one is in force from this call on). Text kept with the
  // date-times it holds is current only under the number it was written under.
  static uint64_t timeZoneEpoch();

 private:
  void separate();

  std::string _out;
  bool _needComma = false;
};

}  // namespace plotloom
