// WordDiff: what changed between two versions of a text, word by word.
#include "core/word_diff.hpp"

#include <glib.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace plotloom {

namespace {

// What characterAt gives for a byte that is not UTF-8: a word character of its own, as the word
// count has it, so that every byte belongs to some token.
constexpr gunichar kNotUtf8 = static_cast<gunichar>(-1);

bool isWordCharacter(gunichar c) {
  return c == kNotUtf8 || g_unichar_isalnum(c) || g_unichar_ismark(c) || c == '_';
}

bool isApostrophe(gunichar c) {
  return c == '\'' || c == 0x2019;
}

// The character at `offset` and its length in bytes.
gunichar characterAt(std::string_view text, size_t offset, size_t& length) {
  const char* start = text.data() + offset;
  gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(text.size() - offset));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
    length = 1;
    return kNotUtf8;
  }
  length = static_cast<size_t>(g_utf8_next_char(start) - start);
  return c;
}

// A text cut into tokens: token i is text[starts[i], starts[i + 1]).
struct Tokens {
  std::string_view text;
  std::vector<size_t> starts;
  std::vector<bool> isWord;

  size_t size() const { return isWord.size(); }
  std::string_view at(size_t i) const { return text.substr(starts[i], starts[i + 1] - starts[i]); }
  std::string_view range(size_t from, size_t to) const {
    return text.substr(starts[from], starts[to] - starts[from]);
  }
};

Tokens tokenize(std::string_view text) {
  Tokens tokens;
  tokens.text = text;
  size_t offset = 0;
  bool inWord = false;
  while (offset < text.size()) {
    size_t length = 0;
    gunichar c = characterAt(text, offset, length);
    bool word = isWordCharacter(c);
    // An apostrophe between word characters belongs to the word ("don't", "Élise's").
    if (!word && inWord && isApostrophe(c) && offset + length < text.size()) {
      size_t nextLength = 0;
      word = isWordCharacter(characterAt(text, offset + length, nextLength));
    }
    if (tokens.starts.empty() || word != inWord) {
      tokens.starts.push_back(offset);
      tokens.isWord.push_back(word);
    }
    inWord = word;
    offset += length;
  }
  tokens.starts.push_back(text.size());
  return tokens;
}

// A run of equal tokens: before[a, a + length) is after[b, b + length).
struct Block {
  size_t a;
  size_t b;
  size_t length;
};

// The runs of equal tokens along a shortest edit script of a[0, n) into b[0, m), in order, by
// Myers' greedy algorithm; nothing when more than `maxEdits` edits are needed.
std::optional<std::vector<Block>> commonBlocks(const uint32_t* a, int n, const uint32_t* b, int m,
                                               int maxEdits) {
  const int limit = std::min(n + m, maxEdits);
  const int offset = limit + 1;
  std::vector<int> v(2 * static_cast<size_t>(limit) + 3, 0);
  // trace holds, for each d, v[-d..d] as it stood after round d: d * d values before round d's.
  std::vector<int> trace;
  int found = -1;
  for (int d = 0; d <= limit && found < 0; ++d) {
    for (int k = -d; k <= d; k += 2) {
      int x = k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1]
                                                                           : v[offset + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[offset + k] = x;
      if (x >= n && y >= m) found = d;
    }
    trace.insert(trace.end(), v.begin() + offset - d, v.begin() + offset + d + 1);
  }
  if (found < 0) return std::nullopt;

  // Back from the end, one edit per round; the diagonal steps between edits are the blocks.
  std::vector<Block> blocks;
  int x = n, y = m;
  auto addRun = [&](int fromX, int fromY) {
    if (x > fromX)
      blocks.push_back(
          Block{static_cast<size_t>(fromX), static_cast<size_t>(fromY), static_cast<size_t>(x - fromX)});
  };
  for (int d = found; d > 0; --d) {
    const int* previous =
        trace.data() + static_cast<size_t>(d - 1) * (d - 1) + (d - 1);  // v[0] of round d - 1
    int k = x - y;
    int previousK = k == -d || (k != d && previous[k - 1] < previous[k + 1]) ? k + 1 : k - 1;
    int previousX = previous[previousK];
    int previousY = previousX - previousK;
    // The edit ends at (startX, startY); the snake after it runs to (x, y).
    int startX = previousK == k + 1 ? previousX : previousX + 1;
    int startY = startX - k;
    addRun(startX, startY);
    x = previousX;
    y = previousY;
  }
  addRun(0, 0);
  std::reverse(blocks.begin(), blocks.end());
  return blocks;
}

bool onlySeparators(const Tokens& tokens, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (tokens.isWord[i]) return false;
  return true;
}

void append(std::vector<DiffSpan>& spans, DiffSpan::Kind kind, std::string_view text) {
  if (text.empty()) return;
  if (!spans.empty() && spans.back().kind == kind)
    spans.back().text += text;
  else
    spans.push_back(DiffSpan{kind, std::string(text)});
}

}  // namespace

std::vector<DiffSpan> WordDiff::compare(std::string_view before, std::string_view after) {
  const Tokens a = tokenize(before);
  const Tokens b = tokenize(after);

  // Tokens as numbers, equal for equal text, so that the search compares integers.
  std::unordered_map<std::string_view, uint32_t> numbers;
  auto numbered = [&](const Tokens& tokens) {
    std::vector<uint32_t> ids(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i)
      ids[i] = numbers.try_emplace(tokens.at(i), static_cast<uint32_t>(numbers.size())).first->second;
    return ids;
  };
  const std::vector<uint32_t> idsA = numbered(a);
  const std::vector<uint32_t> idsB = numbered(b);

  size_t prefix = 0;
  while (prefix < idsA.size() && prefix < idsB.size() && idsA[prefix] == idsB[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < idsA.size() - prefix && suffix < idsB.size() - prefix &&
         idsA[idsA.size() - 1 - suffix] == idsB[idsB.size() - 1 - suffix])
    ++suffix;
  const size_t middleA = idsA.size() - prefix - suffix;
  const size_t middleB = idsB.size() - prefix - suffix;

  std::vector<Block> blocks{Block{0, 0, prefix}};
  auto middle = commonBlocks(idsA.data() + prefix, static_cast<int>(middleA), idsB.data() + prefix,
                             static_cast<int>(middleB), kMaxEdits);
  if (middle)
    for (const auto& block : *middle)
      blocks.push_back(Block{block.a + prefix, block.b + prefix, block.length});
  blocks.push_back(Block{idsA.size() - suffix, idsB.size() - suffix, suffix});

  // A run of spaces and punctuation between two changes reads as part of one change ("big red"
  // replaced by "small blue"), not as two word swaps around a kept space.
  std::vector<Block> kept{blocks.front()};
  for (size_t i = 1; i + 1 < blocks.size(); ++i) {
    const Block& block = blocks[i];
    const Block& last = kept.back();
    const Block& next = blocks[i + 1];
    bool changedBefore = block.a > last.a + last.length || block.b > last.b + last.length;
    bool changedAfter = next.a > block.a + block.length || next.b > block.b + block.length;
    if (changedBefore && changedAfter && onlySeparators(a, block.a, block.a + block.length)) continue;
    kept.push_back(block);
  }
  kept.push_back(blocks.back());

  std::vector<DiffSpan> spans;
  for (size_t i = 0; i < kept.size(); ++i) {
    const Block& block = kept[i];
    if (i > 0) {
      const Block& last = kept[i - 1];
      append(spans, DiffSpan::Kind::kRemoved, a.range(last.a + last.length, block.a));
      append(spans, DiffSpan::Kind::kAdded, b.range(last.b + last.length, block.b));
    }
    append(spans, DiffSpan::Kind::kSame, a.range(block.a, block.a + block.length));
  }
  return spans;
}

WordDiff::Counts WordDiff::countWords(const std::vector<DiffSpan>& spans) {
  Counts counts;
  for (const auto& span : spans) {
    if (span.kind == DiffSpan::Kind::kSame) continue;
    const Tokens tokens = tokenize(span.text);
    auto words = std::count(tokens.isWord.begin(), tokens.isWord.end(), true);
    (span.kind == DiffSpan::Kind::kAdded ? counts.added : counts.removed) += words;
  }
  return counts;
}

}  // namespace plotloom
