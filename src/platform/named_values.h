#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrel {

// A word for one value of a setting: what the command line takes, and what plan lines and
// settings records write. A setting's words are listed once, beside its type.
template <typename T>
struct NamedValue {
  const char* name;
  T value;
};

// The word for `value` in `names`; "" when it has none.
template <typename T, std::size_t N>
constexpr const char* NameOf(const NamedValue<T> (&names)[N], T value) {
  for (const NamedValue<T>& named : names) {
    if (named.value == value) return named.name;
  }
  return "";
}

// The value `name` is the word for in `names`; empty when it is none's.
template <typename T, std::size_t N>
constexpr std::optional<T> ValueNamed(const NamedValue<T> (&names)[N], std::string_view name) {
  for (const NamedValue<T>& named : names) {
    if (name == named.name) return named.value;
  }
  return std::nullopt;
}

}  // namespace tavrel
