// MentionFinder: where the prose names an entry of the story notes.
#include "core/mention_finder.hpp"

#include "core/text.hpp"

#include <glib.h>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace plotloom {

namespace {

// A word (a maximal run of letters, digits and marks) or one other character that is not white
// space. Names and texts are cut the same way and compared token by token, so "Mare" never
// meets the inside of "Maren" and "O'Brien" stays three tokens in both.
struct Token {
  size_t start = 0;
  size_t end = 0;
  std::string key;  // casefolded and composed; every apostrophe as "'"
  bool word = false;
  bool spaceBefore = false;  // white space between this token and the one before
  bool breakBefore = false;  // a line end in it
  bool upper = false;        // holds a capital (or title-case) letter
  bool lower = false;        // holds a lower-case letter
};

constexpr gunichar kInvalid = static_cast<gunichar>(-1);

bool isWordCharacter(gunichar c) {
  return g_unichar_isalnum(c) || g_unichar_ismark(c);
}

bool isLineEnd(gunichar c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x2028 || c == 0x2029;
}

bool isApostrophe(gunichar c) {
  return c == '\'' || c == 0x2019 || c == 0x02BC;
}

// The character at `offset` and its length in bytes; an invalid byte is kInvalid, one byte long.
gunichar characterAt(std::string_view text, size_t offset, size_t& length) {
  const unsigned char byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) {
    length = 1;
    return byte;
  }
  const gunichar c =
      g_utf8_get_char_validated(text.data() + offset, static_cast<gssize>(text.size() - offset));
  if (c == kInvalid || c == static_cast<gunichar>(-2)) {
    length = 1;
    return kInvalid;
  }
  length = static_cast<size_t>(g_utf8_next_char(text.data() + offset) - (text.data() + offset));
  return c;
}

void setWordKey(Token& token, std::string_view word) {
  const bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    token.key.resize(word.size());
    for (size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      token.upper |= c >= 'A' && c <= 'Z';
      token.lower |= c >= 'a' && c <= 'z';
      token.key[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return;
  }
  for (const char* p = word.data(); p < word.data() + word.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    token.upper |= g_unichar_isupper(c) || g_unichar_istitle(c);
    token.lower |= g_unichar_islower(c);
  }
  // Decomposed first, so that "Zoe" with a combining diaeresis folds like "Zoë"; composed after,
  // so that both spellings give one key.
  gchar* decomposed = g_utf8_normalize(word.data(), static_cast<gssize>(word.size()), G_NORMALIZE_DEFAULT);
  gchar* folded = g_utf8_casefold(decomposed, -1);
  gchar* composed = g_utf8_normalize(folded, -1, G_NORMALIZE_DEFAULT_COMPOSE);
  token.key = composed;
  g_free(composed);
  g_free(folded);
  g_free(decomposed);
}

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  tokens.reserve(text.size() / 5 + 1);
  bool space = false, lineEnd = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 0;
    gunichar c = characterAt(text, i, length);
    if (c != kInvalid && isWhiteSpace(static_cast<char32_t>(c))) {
      space = true;
      lineEnd |= isLineEnd(c);
      i += length;
      continue;
    }
    Token token;
    token.start = i;
    token.spaceBefore = space;
    token.breakBefore = lineEnd;
    space = lineEnd = false;
    if (c != kInvalid && isWordCharacter(c)) {
      size_t end = i + length;
      while (end < text.size()) {
        c = characterAt(text, end, length);
        if (c == kInvalid || !isWordCharacter(c)) break;
        end += length;
      }
      token.end = end;
      token.word = true;
      setWordKey(token, text.substr(i, end - i));
    } else {
      token.end = i + length;
      token.key = c != kInvalid && isApostrophe(c) ? std::string("'") : std::string(text.substr(i, length));
    }
    i = token.end;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace

struct MentionFinder::Index {
  struct Pattern {
    std::vector<Token> tokens;
    std::string noteId;
  };
  std::vector<Pattern> patterns;  // in the order given: the first of equal names wins
  std::unordered_map<std::string, std::vector<size_t>> byFirstToken;
};

MentionFinder::MentionFinder(std::vector<Name> names) {
  auto index = std::make_shared<Index>();
  for (auto& name : names) {
    auto tokens = tokenize(name.text);
    if (tokens.empty()) continue;
    index->byFirstToken[tokens.front().key].push_back(index->patterns.size());
    index->patterns.push_back({std::move(tokens), std::move(name.noteId)});
  }
  _index = std::move(index);
}

bool MentionFinder::empty() const {
  return !_index || _index->patterns.empty();
}

std::vector<NameMention> MentionFinder::find(std::string_view text) const {
  std::vector<NameMention> found;
  if (empty() || text.empty()) return found;
  const auto tokens = tokenize(text);

  struct Candidate {
    size_t start, end, fullEnd, pattern;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < tokens.size(); ++i) {
    auto hit = _index->byFirstToken.find(tokens[i].key);
    if (hit == _index->byFirstToken.end()) continue;
    for (size_t p : hit->second) {
      const auto& pattern = _index->patterns[p].tokens;
      const size_t n = pattern.size();
      if (i + n > tokens.size()) continue;
      bool matches = true;
      for (size_t j = 0; j < n && matches; ++j) {
        const Token& word = tokens[i + j];
        const Token& want = pattern[j];
        matches = word.key == want.key &&
                  (j == 0 || (word.spaceBefore == want.spaceBefore && !word.breakBefore)) &&
                  !(want.upper && word.lower && !word.upper);
      }
      if (!matches) continue;
      size_t fullEnd = tokens[i + n - 1].end;
      // A possessive belongs to the name: "Maren's", "Maren’s".
      if (i + n + 1 < tokens.size() && tokens[i + n].key == "'" && !tokens[i + n].spaceBefore &&
          tokens[i + n + 1].word && tokens[i + n + 1].key == "s" && !tokens[i + n + 1].spaceBefore)
        fullEnd = tokens[i + n + 1].end;
      candidates.push_back({tokens[i].start, tokens[i + n - 1].end, fullEnd, p});
    }
  }
  if (candidates.empty()) return found;

  // Where names overlap, the longest wins, then the one that starts first, then the one given
  // first. Most pages have no overlaps at all, and keep the candidates as found.
  bool overlaps = false;
  for (size_t k = 1; k < candidates.size() && !overlaps; ++k)
    overlaps = candidates[k].start < candidates[k - 1].fullEnd;
  if (overlaps) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      const size_t lengthA = a.end - a.start, lengthB = b.end - b.start;
      if (lengthA != lengthB) return lengthA > lengthB;
      if (a.start != b.start) return a.start < b.start;
      return a.pattern < b.pattern;
    });
    std::map<size_t, size_t> taken;  // start -> end of what is kept
    std::vector<Candidate> kept;
    for (const auto& candidate : candidates) {
      auto after = taken.lower_bound(candidate.start);
      if (after != taken.end() && after->first < candidate.fullEnd) continue;
      if (after != taken.begin() && std::prev(after)->second > candidate.start) continue;
      taken.emplace(candidate.start, candidate.fullEnd);
      kept.push_back(candidate);
    }
    std::sort(kept.begin(), kept.end(),
              [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
    candidates = std::move(kept);
  }
  found.reserve(candidates.size());
  for (const auto& candidate : candidates)
    found.push_back(
        {candidate.start, candidate.fullEnd - candidate.start, _index->patterns[candidate.pattern].noteId});
  return found;
}

}  // namespace plotloom
