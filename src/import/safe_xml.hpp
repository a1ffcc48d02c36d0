// SafeXml: XML and HTML read by libxml2 with nothing reaching outside the bytes given.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace plotloom {

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Imported files come from anywhere: the parsers never touch the network, never load a document
// type, never substitute entities, and a document that declares entities at all (the way to an
// "entity expansion" bomb or to a file outside it) is refused before it is parsed. A refusal is
// an ImportRefusedError naming the file by `shownName` ("“draft.docx”").
class SafeXml {
 public:
  // Well-formed XML, or a refusal.
  static XmlDocPtr parseXml(std::string_view bytes, const std::string& shownName);
  // HTML as browsers read it (forgiving); `encoding` when the caller knows it, else the
  // document's own declaration, else UTF-8.
  static XmlDocPtr parseHtml(std::string_view bytes, const std::string& shownName, const char* encoding = nullptr);

  // libxml2's text as the char text it is (UTF-8), read in place.
  static const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }
  // Whether `node` is an element named `local` in the namespace `ns` (any namespace when null).
  static bool is(const xmlNode* node, const char* ns, const char* local);
  // The attribute's value ("" when absent); `ns` null for an attribute without a namespace.
  static std::string attribute(const xmlNode* node, const char* name, const char* ns = nullptr);
  // Every text below `node`, in document order.
  static std::string textOf(const xmlNode* node);
  // The first child element named so, or nullptr.
  static xmlNode* child(const xmlNode* node, const char* ns, const char* local);
  // Whether the bytes' prolog declares entities (exposed for tests).
  static bool declaresEntities(std::string_view bytes);
};

}  // namespace plotloom
