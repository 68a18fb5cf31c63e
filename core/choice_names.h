// A setting that takes one of a few named values (the CW filter's shape, the AGC...) is an enum
// with one table of names, in the enum's order: the names set-up files and reports hold, the
// renderer's options take and the companion window lists. The table is written once, beside its
// enum, as a specialisation of ChoiceNames.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace pelqor {

// Specialised beside each choice's enum: `static constexpr std::array<std::string_view, N> names`.
template <typename Choice>
struct ChoiceNames;

template <typename Choice>
constexpr std::span<const std::string_view> NamesOf() {
  return ChoiceNames<Choice>::names;
}

template <typename Choice>
constexpr std::string_view NameOf(Choice choice) {
  return ChoiceNames<Choice>::names[static_cast<size_t>(choice)];
}

// The value of a name, exactly as the table writes it; none for any other text.
template <typename Choice>
constexpr std::optional<Choice> ChoiceNamed(std::string_view name) {
  const auto& names = ChoiceNames<Choice>::names;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<Choice>(i);
  return std::nullopt;
}

// The names as a window's list takes them, for tables of literals (each ends in a null character).
template <size_t N>
constexpr std::array<const char*, N> NameLiterals(const std::array<std::string_view, N>& names) {
  std::array<const char*, N> literals{};
  for (size_t i = 0; i < N; ++i) literals[i] = names[i].data();
  return literals;
}

}  // namespace pelqor
