// Manifest texts laid out as other programs and hands write JSON: the same values in another
// form, for tests and benchmarks of the manifest reading.
#pragma once

#include "core/json_writer.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom::test {

struct ManifestLayout {
  std::string name;
  bool reversed = false;        // every object's members in the other order
  std::string indent;           // per level; empty: no line breaks at all
  std::string newline = "\n";   // with an indent
  bool trailingSpaces = false;  // a blank at the end of every line
  bool asciiOnly = false;       // characters beyond ASCII as \u escapes (pairs beyond the BMP)
  bool escapedSolidus = false;  // "/" as "\/"
  bool spacedColons = false;    // "name" : value
  bool unknownMembers = false;  // one more member, of no meaning here, in each record
  bool exponents = false;       // fractional numbers with an exponent ("1.5e+00")
};

// The layouts a manifest may come in; the first is the program's own.
inline std::vector<ManifestLayout> manifestLayouts() {
  std::vector<ManifestLayout> layouts(8);
  layouts[0].name = "as written";
  layouts[1].name = "members reversed";
  layouts[1].reversed = true;
  layouts[2].name = "indented";
  layouts[2].indent = "  ";
  layouts[3].name = "escaped";
  layouts[3].asciiOnly = true;
  layouts[3].escapedSolidus = true;
  layouts[4].name = "hand-edited";
  layouts[4].indent = "\t";
  layouts[4].newline = "\r\n";
  layouts[4].trailingSpaces = true;
  layouts[4].spacedColons = true;
  layouts[4].exponents = true;
  layouts[4].unknownMembers = true;
  layouts[5].name = "unknown members";
  layouts[5].unknownMembers = true;
  layouts[6] = layouts[4];
  layouts[6].name = "every departure";
  layouts[6].reversed = true;
  layouts[6].asciiOnly = true;
  layouts[6].escapedSolidus = true;
  layouts[7].name = "escaped, indented";
  layouts[7].indent = " ";
  layouts[7].asciiOnly = true;
  return layouts;
}

class ManifestRelayout {
 public:
  explicit ManifestRelayout(const ManifestLayout& layout) : _layout(layout) {}

  // `compact` (any valid JSON) in this layout.
  std::string operator()(std::string_view compact) {
    simdjson::dom::parser parser;
    simdjson::dom::element root = parser.parse(compact.data(), compact.size());
    _out.clear();
    _out.reserve(compact.size() * 5 / 4);
    value(root, 0);
    return std::move(_out);
  }

 private:
  void lineAt(int depth) {
    if (_layout.indent.empty()) return;
    if (_layout.trailingSpaces) _out += ' ';
    _out += _layout.newline;
    for (int i = 0; i < depth; ++i) _out += _layout.indent;
  }

  void string(std::string_view text) {
    _out += '"';
    size_t at = 0;
    while (at < text.size()) {
      auto c = static_cast<unsigned char>(text[at]);
      if (c == '/' && _layout.escapedSolidus) {
        _out += "\\/";
        ++at;
      } else if (c >= 0x80 && _layout.asciiOnly) {
        unsigned code = 0;
        int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        code = c & (0x7F >> length);
        for (int i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        at += static_cast<size_t>(length);
        auto escape = [&](unsigned unit) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u%04X", unit);
          _out += hex;
        };
        if (code >= 0x10000) {
          escape(0xD800 + ((code - 0x10000) >> 10));
          escape(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
          escape(code);
        }
      } else {
        // A run of what needs nothing more than the writer's own escaping.
        size_t end = at;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80 && text[end] != '/') ++end;
        if (end == at) end = at + 1;
        std::string piece;
        JsonWriter::appendString(piece, text.substr(at, end - at));
        _out.append(piece, 1, piece.size() - 2);
        at = end;
      }
    }
    _out += '"';
  }

  void value(simdjson::dom::element element, int depth) {
    using simdjson::dom::element_type;
    switch (element.type()) {
      case element_type::OBJECT: {
        std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
        for (auto field : simdjson::dom::object(element)) members.emplace_back(field.key, field.value);
        if (_layout.reversed) std::reverse(members.begin(), members.end());
        bool record = false;
        for (const auto& member : members) record = record || member.first == "id";
        _out += '{';
        bool first = true;
        auto name = [&](std::string_view key) {
          if (!first) _out += ',';
          first = false;
          lineAt(depth + 1);
          string(key);
          _out += _layout.spacedColons ? " : " : ":";
        };
        if (record && _layout.unknownMembers) {
          name("x-edited");
          _out += R"({"by":"hand","marks":[1,2.5,null,true,"\u00e9"]})";
        }
        for (const auto& [key, member] : members) {
          name(key);
          value(member, depth + 1);
        }
        if (!first) lineAt(depth);
        _out += '}';
        break;
      }
      case element_type::ARRAY: {
        _out += '[';
        bool first = true;
        for (auto item : simdjson::dom::array(element)) {
          if (!first) _out += ',';
          first = false;
          lineAt(depth + 1);
          value(item, depth + 1);
        }
        if (!first) lineAt(depth);
        _out += ']';
        break;
      }
      case element_type::STRING: string(std::string_view(element)); break;
      case element_type::INT64: _out += std::to_string(int64_t(element)); break;
      case element_type::UINT64: _out += std::to_string(uint64_t(element)); break;
      case element_type::DOUBLE: {
        if (_layout.exponents) {
          char text[40];
          std::snprintf(text, sizeof text, "%.17e", double(element));
          _out += text;
        } else {
          JsonWriter number;
          number.number(double(element));
          _out += number.text();
        }
        break;
      }
      case element_type::BOOL: _out += bool(element) ? "true" : "false"; break;
      case element_type::NULL_VALUE: _out += "null"; break;
    }
  }

  ManifestLayout _layout;
  std::string _out;
};

}  // namespace plotloom::test
