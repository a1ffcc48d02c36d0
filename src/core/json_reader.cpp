// JsonObjectReader: strict, well-explained reading of the members of one JSON object.
#include "core/json_reader.hpp"

#include "core/errors.hpp"
#include "core/json_writer.hpp"

namespace plotloom {

using simdjson::dom::element_type;

// Looks members up in a simdjson object, checks their type and converts them to C++ values; a
// value of the wrong type ends in a FormatError that describes it. parseObject supplies the root
// object. Optional getters go through member, which turns null into absence, while required ones
// go through requiredMember, which leaves null to the caller's type check. The objects, arrays and
// elements handed out point into the simdjson parser, so it must outlive them and not parse
// another text meanwhile.
std::string JsonObjectReader::describe(simdjson::dom::element value) {
  switch (value.type()) {
    case element_type::ARRAY: return "an array";
    case element_type::OBJECT: return "an object";
    case element_type::NULL_VALUE: return "null";
    case element_type::BOOL: return bool(value) ? "true" : "false";
    case element_type::INT64: return "the integer " + std::to_string(int64_t(value));
    case element_type::UINT64: return "the integer " + std::to_string(uint64_t(value));
    case element_type::DOUBLE: {
      // JsonWriter keeps a fraction on whole doubles, so 2.0 is reported as "the number 2.0" and
      // can't be mistaken for the integer 2.
      JsonWriter writer;
      writer.number(double(value));
      return "the number " + writer.text();
    }
    case element_type::STRING: {
      std::string text = "the string ";
      JsonWriter::appendString(text, std::string_view(value).substr(0, 60));
      return text;
    }
  }
  return "a value";
}

void JsonObjectReader::wrongType(std::string_view key, std::string_view expected,
                                 simdjson::dom::element value) {
  throw FormatError("member \"" + std::string(key) + "\" must be " + std::string(expected) + ", not " +
                    describe(value));
}

std::optional<simdjson::dom::element> JsonObjectReader::member(std::string_view key) const {
  simdjson::dom::element value;
  // The lookup's result is tested first: when it fails, `value` was never filled in and can't be
  // asked whether it is null.
  if (_object.at_key(key).get(value) != simdjson::SUCCESS || value.is_null()) return std::nullopt;
  return value;
}

// A null member is returned, not reported as missing: requiredString, for one, then fails its type
// check with "must be a string, not null".
simdjson::dom::element JsonObjectReader::requiredMember(std::string_view key) const {
  simdjson::dom::element value;
  if (_object.at_key(key).get(value) != simdjson::SUCCESS)
    throw FormatError("required member \"" + std::string(key) + "\" is missing");
  return value;
}

std::string JsonObjectReader::requiredString(std::string_view key) const {
  auto value = requiredMember(key);
  if (!value.is_string()) wrongType(key, "a string", value);
  // Copied, because the string_view points into the parser's memory.
  return std::string(std::string_view(value));
}

std::optional<std::string> JsonObjectReader::optionalString(std::string_view key) const {
  auto value = member(key);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrongType(key, "a string", *value);
  return std::string(std::string_view(*value));
}

std::string JsonObjectReader::optionalString(std::string_view key, std::string_view fallback) const {
  auto value = optionalString(key);
  return value ? std::move(*value) : std::string(fallback);
}

// simdjson gives the type UINT64 only to integers too large for int64_t, so 9223372036854775808 is
// refused here, and so is 2.0, which is a DOUBLE.
std::optional<int64_t> JsonObjectReader::optionalInteger(std::string_view key) const {
  auto value = member(key);
  if (!value) return std::nullopt;
  // Only a number written without fraction or exponent that fits 64 signed bits.
  if (value->type() != element_type::INT64) wrongType(key, "an integer", *value);
  return int64_t(*value);
}

int64_t JsonObjectReader::optionalInteger(std::string_view key, int64_t fallback) const {
  return optionalInteger(key).value_or(fallback);
}

int64_t JsonObjectReader::requiredVersion() const {
  // Going through the optional getter makes a null version count as missing. 2.0 still fails there
  // as not an integer, and 0 fails the range check below.
  auto version = optionalInteger("version");
  if (!version) throw FormatError("required member \"version\" is missing");
  if (*version < 1) throw FormatError("member \"version\" must be 1 or more, not " + std::to_string(*version));
  return *version;
}

int64_t JsonObjectReader::requiredVersionUpTo(int64_t known) const {
  const int64_t version = requiredVersion();
  // With `known` at 3, a file of version 4 throws, while 1 to 3 are returned for the caller to
  // tell apart.
  if (version > known)
    throw FormatError("it was written by a newer version of Plotloom (version " + std::to_string(version) +
                      "; this one reads version " + std::to_string(known) + ")");
  return version;
}

std::optional<double> JsonObjectReader::optionalNumber(std::string_view key) const {
  auto value = member(key);
  if (!value) return std::nullopt;
  switch (value->type()) {
    // Integers are accepted as numbers too: 3 reads as 3.0. Beyond 2^53 the conversion may round.
    case element_type::INT64: return static_cast<double>(int64_t(*value));
    case element_type::UINT64: return static_cast<double>(uint64_t(*value));
    case element_type::DOUBLE: return double(*value);
    // wrongType is [[noreturn]], so this case needs no return value.
    default: wrongType(key, "a number", *value);
  }
}

std::optional<bool> JsonObjectReader::optionalBoolean(std::string_view key) const {
  auto value = member(key);
  if (!value) return std::nullopt;
  if (!value->is_bool()) wrongType(key, "a boolean", *value);
  return bool(*value);
}

DateTime JsonObjectReader::requiredDateTime(std::string_view key) const {
  auto value = requiredMember(key);
  if (!value.is_string()) wrongType(key, "a date-time text", value);
  // DateTime::parse gets only the text, so the member's name is passed along separately.
  return withFormatContext("member \"" + std::string(key) + "\"",
                           [&] { return DateTime::parse(std::string_view(value)); });
}

simdjson::dom::array JsonObjectReader::requiredArray(std::string_view key) const {
  auto value = requiredMember(key);
  if (!value.is_array()) wrongType(key, "an array", value);
  return simdjson::dom::array(value);
}

std::optional<simdjson::dom::array> JsonObjectReader::optionalArray(std::string_view key) const {
  auto value = member(key);
  if (!value) return std::nullopt;
  if (!value->is_array()) wrongType(key, "an array", *value);
  return simdjson::dom::array(*value);
}

simdjson::dom::object JsonObjectReader::parseObject(simdjson::dom::parser& parser, std::string_view text) {
  simdjson::dom::element root;
  auto error = parser.parse(text.data(), text.size()).get(root);
  if (error) throw FormatError(std::string("not valid JSON: ") + simdjson::error_message(error));
  // The text [1] is valid JSON but stops here, with "must be an object, not an array".
  if (!root.is_object()) throw FormatError("the top-level value must be an object, not " + describe(root));
  return simdjson::dom::object(root);
}

simdjson::dom::object requireObjectElement(simdjson::dom::element element, std::string_view what,
                                           size_t index) {
  // `index` is printed as given: for "chapter", index 2 and a null element the message reads
  // "chapter 2 must be an object, not null".
  if (!element.is_object())
    throw FormatError(std::string(what) + " " + std::to_string(index) + " must be an object, not " +
                      JsonObjectReader::describe(element));
  return simdjson::dom::object(element);
}

}  // namespace plotloom
