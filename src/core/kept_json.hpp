// KeptJson: JSON text kept together with the values it was written from.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace plotloom {

// Bytes of JSON text that stay put, and what keeps them: the text's own string, or a whole
// manifest that holds it among the texts of other records (there neighbours lie side by side
// and are copied on together).
struct KeptText {
  std::shared_ptr<const std::string> owner;
  std::string_view text;

  static KeptText of(std::string written) {
    auto owner = std::make_shared<const std::string>(std::move(written));
    return KeptText{owner, *owner};
  }
};

// A record's JSON text (or parts of it) kept with the values it was written from: asked again
// with equal values it gives the kept text, with others it writes and keeps a new one. It is no
// part of the record's value: every KeptJson equals every other. Like the records, it belongs to
// one thread at a time.
template <typename Text, typename... Values>
class KeptJson {
 public:
  template <typename Write>
  const Text& get(const std::tuple<const Values&...>& values, Write&& write) const {
    if (!_kept || !(_kept->values == values)) _kept = std::make_shared<Entry>(values, write());
    return _kept->text;
  }

  // The text kept for these values, or nullptr when it is not theirs (or there is none).
  const Text* current(const std::tuple<const Values&...>& values) const {
    return _kept && _kept->values == values ? &_kept->text : nullptr;
  }

  // The text last given, from now on taken from another place holding the same bytes. Copies of
  // the record share the entry, and the bytes are the same for them too.
  void moveTo(Text text) const {
    if (_kept) _kept->text = std::move(text);
  }

  bool operator==(const KeptJson&) const { return true; }

 private:
  struct Entry {
    Entry(const std::tuple<const Values&...>& values, Text text) : values(values), text(std::move(text)) {}
    std::tuple<Values...> values;
    Text text;
  };
  mutable std::shared_ptr<Entry> _kept;
};

}  // namespace plotloom
