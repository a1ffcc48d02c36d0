// Page: the unit of writing; its plain text lives in the record itself.
#pragma once

#include "core/date_time.hpp"
#include "core/kept_json.hpp"
#include "core/stamped.hpp"
#include "models/document_operation.hpp"
#include "models/page_comment.hpp"
#include "models/page_details.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class element;
class object;
}

namespace plotloom {

class JsonWriter;

class Page {
 public:
  std::string id;
  std::string title;
  // The two large fields are Stamped, so that the manifest can tell from the stamps alone that
  // the page's kept text is still current.
  Stamped<std::string> content;  // plain text, lines separated by "\n"
  int64_t wordCount = 0;
  DateTime lastModified;
  int64_t order = 0;  // position among the chapter's pages
  // The text with its formatting, as runs whose texts together are `content`; empty for a page
  // without any formatting. Written after "order" as "formatting" only when there is some.
  Stamped<std::vector<DocumentOperation>> formatting;
  // The synopsis, status, point of view and story time; written after "formatting" as "details"
  // only when some is set, so a page without any is written as it always was. Plain (not
  // Stamped): the kept text compares it whole, which costs little beside the text.
  PageDetails details;
  // The writer's notes on its words, in reading order; written after "details" as "comments" only
  // when there are some. Plain, like the details.
  std::vector<PageComment> comments;

  // Whether any run carries an attribute.
  static bool hasFormatting(const std::vector<DocumentOperation>& runs);
  // The runs' texts one after the other (embeds add nothing).
  static std::string textOf(const std::vector<DocumentOperation>& runs);
  // Whether the runs are formatting for `content`: some run carries an attribute and their
  // texts are `content`. A page keeps only such formatting.
  static bool isFormattingFor(const std::vector<DocumentOperation>& runs, std::string_view content);

  // Writes the page object, members in their fixed order, afresh.
  void toJson(JsonWriter& out) const;
  // Reads a page object; throws FormatError naming the member that breaks the rules.
  static std::shared_ptr<Page> fromJson(const simdjson::dom::object& object);

  bool operator==(const Page&) const = default;

 private:
  friend class NovelProject;
  friend class PlainManifestReading;

  // The text toJson writes, kept from the last call and written again only when a field has
  // changed since (or the time zone, `zone` from JsonWriter::timeZoneEpoch). With `read`, the
  // page was just read from that text, laid out as toJson writes it: that is the text kept.
  const KeptText& keptJson(uint64_t zone, KeptText* read = nullptr) const;
  // The text kept, when it is current; nullptr otherwise.
  const KeptText* currentJson(uint64_t zone) const;
  // The same text from now on taken from `text`, which holds the same bytes.
  void keepJsonIn(KeptText text) const {
    _json.moveTo(std::move(text));
    _readContent = {};
  }

  // A "formatting" member by the full rules: its runs, or nothing when it is to be left aside.
  static std::optional<std::vector<DocumentOperation>> runsFrom(simdjson::dom::element member);
  // A "details" member by the full rules: what is wrong in it is left aside, noted in the log.
  static PageDetails detailsFrom(simdjson::dom::element member, std::string_view pageId);
  // A "comments" member by the full rules: the comments that are not what they should be are
  // left aside, noted in the log; the others in reading order.
  static std::vector<PageComment> commentsFrom(simdjson::dom::element member, std::string_view pageId,
                                               std::string_view content);

  KeptJson<KeptText, std::string, std::string, uint64_t, int64_t, DateTime, int64_t, uint64_t, PageDetails,
           std::vector<PageComment>, uint64_t>
      _json;
  // The content's text as it stood, escaped as the writer escapes it, in the manifest the page
  // was read from, and the content's stamp then: while the content is that, writing the page
  // copies it rather than escaping the content again. Given up once the page's text is kept in
  // a manifest written since, which may then be all that holds the one read. No part of the
  // page's value.
  struct ReadContent {
    KeptText text;
    uint64_t stamp = 0;
    bool operator==(const ReadContent&) const { return true; }
  };
  mutable ReadContent _readContent;
};

}  // namespace plotloom
