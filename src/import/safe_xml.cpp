#include "import/safe_xml.hpp"

#include "import/import_refused_error.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <climits>
#include <cstring>

namespace plotloom {

namespace {

// libxml2 reports parse errors through a global handler by default; the tests and the log do not
// need its lines: the refusal says what matters.
void quiet(void*, const char*, ...) {}

int sizeOf(std::string_view bytes, const std::string& shownName) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw ImportRefusedError(shownName + " is too large to read.");
  return static_cast<int>(bytes.size());
}

}  // namespace

bool SafeXml::declaresEntities(std::string_view bytes) {
  // Everything before the root element is the prolog: a declaration of entities can only stand
  // there, inside the document type's internal subset.
  size_t at = 0;
  for (;;) {
    at = bytes.find('<', at);
    if (at == std::string_view::npos || at + 1 >= bytes.size()) return false;
    const char next = bytes[at + 1];
    if (next == '?') {
      at = bytes.find("?>", at);
    } else if (bytes.substr(at, 4) == "<!--") {
      at = bytes.find("-->", at);
    } else if (bytes.substr(at, 9) == "<!DOCTYPE" || bytes.substr(at, 9) == "<!doctype") {
      // The internal subset, if any, ends at "]" followed by ">"; anything declared before it counts.
      const size_t open = bytes.find_first_of("[>", at);
      if (open == std::string_view::npos) return false;
      if (bytes[open] == '>') {
        at = open;
      } else {
        const size_t close = bytes.find("]", open);
        const auto subset = bytes.substr(open, close == std::string_view::npos ? std::string_view::npos : close - open);
        if (subset.find("<!ENTITY") != std::string_view::npos) return true;
        if (close == std::string_view::npos) return false;
        at = close;
      }
    } else {
      return false;  // the root element
    }
    if (at == std::string_view::npos) return false;
    ++at;
  }
}

XmlDocPtr SafeXml::parseXml(std::string_view bytes, const std::string& shownName) {
  if (declaresEntities(bytes))
    throw ImportRefusedError(shownName + " declares entities of its own, which a document never needs; it is not read.");
  xmlSetGenericErrorFunc(nullptr, quiet);
  XmlDocPtr doc(xmlReadMemory(bytes.data(), sizeOf(bytes, shownName), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || !xmlDocGetRootElement(doc.get())) throw ImportRefusedError(shownName + " is damaged: its XML cannot be read.");
  // Whatever the scan missed, the parser saw: a declared entity is refused all the same.
  if (doc->intSubset && (doc->intSubset->entities || doc->intSubset->pentities))
    throw ImportRefusedError(shownName + " declares entities of its own, which a document never needs; it is not read.");
  return doc;
}

XmlDocPtr SafeXml::parseHtml(std::string_view bytes, const std::string& shownName, const char* encoding) {
  xmlSetGenericErrorFunc(nullptr, quiet);
  XmlDocPtr doc(htmlReadMemory(bytes.data(), sizeOf(bytes, shownName), nullptr, encoding,
                               HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
  if (!doc) throw ImportRefusedError(shownName + " cannot be read as HTML.");
  return doc;
}

bool SafeXml::is(const xmlNode* node, const char* ns, const char* local) {
  if (!node || node->type != XML_ELEMENT_NODE || std::strcmp(chars(node->name), local) != 0) return false;
  if (!ns) return true;
  return node->ns && node->ns->href && std::strcmp(chars(node->ns->href), ns) == 0;
}

std::string SafeXml::attribute(const xmlNode* node, const char* name, const char* ns) {
  xmlChar* value = ns ? xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(ns))
                      : xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return "";
  std::string text = chars(value);
  xmlFree(value);
  return text;
}

std::string SafeXml::textOf(const xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  if (!value) return "";
  std::string text = chars(value);
  xmlFree(value);
  return text;
}

xmlNode* SafeXml::child(const xmlNode* node, const char* ns, const char* local) {
  for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
    if (is(c, ns, local)) return c;
  return nullptr;
}

}  // namespace plotloom
