// Stamped: a value that takes a new stamp at every change, so that what was made from it can
// tell cheaply whether it is still current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace plotloom {

// A stamp never handed out before, from one counter for the whole process (defined in the
// library, so that the programs linking it share the counter).
uint64_t newStamp();

// A record's field that is read like the value it holds but changed only through its own
// operations (assignment, clear, push_back, +=), each of which takes a new stamp: there is no
// mutable access, so nothing changes the value unseen. A copy carries its stamp along, so two
// fields with the same stamp hold equal values; the default value has stamp 0.
template <typename T>
class Stamped {
 public:
  Stamped() = default;
  explicit Stamped(T value) : _value(std::move(value)), _stamp(newStamp()) {}
  Stamped(const Stamped&) = default;
  Stamped& operator=(const Stamped&) = default;
  // What is left behind holds another value than its stamp said.
  Stamped(Stamped&& other) noexcept
      : _value(std::move(other._value)), _stamp(std::exchange(other._stamp, newStamp())) {}
  Stamped& operator=(Stamped&& other) noexcept {
    if (this != &other) {
      _value = std::move(other._value);
      _stamp = std::exchange(other._stamp, newStamp());
    }
    return *this;
  }
  Stamped& operator=(T value) {
    _value = std::move(value);
    _stamp = newStamp();
    return *this;
  }

  uint64_t stamp() const { return _stamp; }
  const T& value() const { return _value; }
  operator const T&() const { return _value; }
  operator std::string_view() const requires std::is_convertible_v<const T&, std::string_view> {
    return _value;
  }

  // Reading, as on the value itself (anything else through value()).
  size_t size() const { return _value.size(); }
  bool empty() const { return _value.empty(); }
  auto begin() const { return _value.cbegin(); }
  auto end() const { return _value.cend(); }
  decltype(auto) operator[](size_t index) const { return _value[index]; }
  decltype(auto) at(size_t index) const { return _value.at(index); }
  decltype(auto) front() const { return _value.front(); }
  decltype(auto) back() const { return _value.back(); }
  auto data() const { return std::as_const(_value).data(); }
  auto c_str() const { return _value.c_str(); }

  // Changing, each with a new stamp.
  void clear() {
    _value.clear();
    _stamp = newStamp();
  }
  template <typename U>
  void push_back(U&& item) {
    _value.push_back(std::forward<U>(item));
    _stamp = newStamp();
  }
  template <typename U>
  Stamped& operator+=(U&& more) {
    _value += std::forward<U>(more);
    _stamp = newStamp();
    return *this;
  }

  friend bool operator==(const Stamped& a, const Stamped& b) { return a._value == b._value; }
  template <typename U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Stamped>) && requires(const T& value, const U& other) {
    value == other;
  }
  friend bool operator==(const Stamped& a, const U& b) { return a._value == b; }
  template <typename U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Stamped>) friend auto operator+(const Stamped& a, U&& b)
      -> decltype(std::declval<const T&>() + std::forward<U>(b)) {
    return a._value + std::forward<U>(b);
  }
  template <typename U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Stamped>) friend auto operator+(U&& a, const Stamped& b)
      -> decltype(std::forward<U>(a) + std::declval<const T&>()) {
    return std::forward<U>(a) + b._value;
  }
  template <typename Stream>
  friend auto operator<<(Stream& out, const Stamped& field) -> decltype(out << std::declval<const T&>()) {
    return out << field._value;
  }

 private:
  T _value{};
  uint64_t _stamp = 0;
};

}  // namespace plotloom
