// Fuzz target: what the completion client makes of an answer. The input is the status line,
// the Content-Type line (empty: no such header) and then the body, each line ended by "\n".
#include "services/ai_service.hpp"

#include "core/text.hpp"
#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>

using namespace plotloom;

namespace {

// Accepts every input, however short: "200\ntext/plain\nhi" becomes status 200, that content type
// and the body "hi".
AICompletionService::Exchange exchangeOf(std::string_view input) {
  AICompletionService::Exchange exchange;
  // Without a line break find() gives npos, which min() turns into the input's size: the whole
  // input is then the status line.
  size_t statusEnd = std::min(input.find('\n'), input.size());
  // Characters other than digits are skipped, so "HTTP 200" reads as 200. Stopping after nine
  // characters keeps the number to 999,999,999, within 32 bits.
  for (char c : input.substr(0, std::min<size_t>(statusEnd, 9)))
    if (c >= '0' && c <= '9') exchange.status = exchange.status * 10 + unsigned(c - '0');
  // substr() throws when it starts past the end, so the step over the line break is clamped to the
  // size.
  std::string_view rest = input.substr(std::min(statusEnd + 1, input.size()));
  size_t typeEnd = std::min(rest.find('\n'), rest.size());
  // An empty line leaves both the content type and the header list untouched.
  if (typeEnd > 0) {
    exchange.contentType = std::string(rest.substr(0, typeEnd));
    exchange.headers.emplace_back("content-type", *exchange.contentType);
  }
  exchange.body = std::string(rest.substr(std::min(typeEnd + 1, rest.size())));
  return exchange;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto exchange = exchangeOf(input);
  auto& lines = fuzz::logLines();
  // The collected lines outlive a run, so they are emptied first; otherwise lines[0] would belong
  // to an earlier input.
  lines.clear();
  std::optional<std::string> word;
  try {
    word = AICompletionService::_completionFromExchange(exchange);
  } catch (const std::exception& e) {
    fuzz::fail(std::string("the answer's handling threw: ") + e.what(), input);
  }
  // As fail() does not return, passing this check also guarantees a last line for the lines.back()
  // calls below.
  if (lines.empty() || lines[0] != "[AI] Response status: " + std::to_string(exchange.status))
    fuzz::fail("the log does not start with the status", input);
  if (word) {
    if (word->empty()) fuzz::fail("an empty word", input);
    for (char c : *word)
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') fuzz::fail("a word with white space: " + *word, input);
    if (lines.back() != "[AI] Processed completion: \"" + *word + "\"")
      fuzz::fail("the word was not logged last: " + lines.back(), input);
  } else if (lines.back() != "[AI] ========== getCompletion END (null) ==========" &&
             lines.back() != "[AI] Processed completion: \"null\"") {
    fuzz::fail("no word, and the log does not say so: " + lines.back(), input);
  }

  // The connection test reads answers by the same rules.
  std::optional<std::string> tested;
  try {
    tested = AICompletionService::_testAnswerFromExchange(exchange);
  } catch (const std::exception& e) {
    fuzz::fail(std::string("the test answer's handling threw: ") + e.what(), input);
  }
  // Equal means both gave no word or both gave the same one. The lines were not cleared in
  // between, so the report holds the log of both readings.
  if (tested != word) {
    std::string log;
    for (const auto& line : lines) log += "\n  " + line;
    fuzz::fail("the connection test reads the answer as " + tested.value_or("none") + ", not " +
                   word.value_or("none") + log,
               input);
  }
  return 0;
}
