// Small text helpers shared by the subsystems.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravik {

inline constexpr std::size_t kMaxPath = 260;  // MAX_PATH: characters, terminator included

// Upper-cases a to z only, as the C locale does.
template <class Char>
[[nodiscard]] std::basic_string<Char> AsciiUpper(std::basic_string_view<Char> text) {
  std::basic_string<Char> out(text);
  for (auto& c : out)
    if (c >= Char('a') && c <= Char('z')) c = static_cast<Char>(c - Char('a') + Char('A'));
  return out;
}

template <class Char>
[[nodiscard]] bool Contains(std::basic_string_view<Char> text, std::basic_string_view<Char> word) {
  return text.find(word) != std::basic_string_view<Char>::npos;
}

// Widens plain ASCII (the library's own literals and numbers).
[[nodiscard]] std::u16string WidenAscii(std::string_view ascii);

// Whether a composed path or command line fits a MAX_PATH buffer with its terminator.
[[nodiscard]] inline bool FitsMaxPath(std::u16string_view text) { return text.size() < kMaxPath; }
[[nodiscard]] inline bool FitsMaxPath(std::string_view text) { return text.size() < kMaxPath; }

}  // namespace dravik
