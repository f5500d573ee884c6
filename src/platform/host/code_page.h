// A Windows ANSI code page as the host build converts with it: glibc's iconv for the characters,
// with what Windows does differently taken from Windows itself under Wine
// (tools/code-pages/make-code-pages): the best-fit characters of WideCharToMultiByte(cp, 0, ...),
// which writes 'O' for Ω in 1252 where iconv has no byte, the bytes iconv leaves undefined, and
// the lead bytes and default characters of the double-byte code pages.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::platform::host {

class CodePage {
 public:
  // The code pages the host build converts with: 874, 1250 to 1258, 932, 936, 949, 950.
  static bool Known(std::uint32_t number);
  // The one for `number`, made once per process; 1252 for a number that is not Known.
  static const CodePage& Get(std::uint32_t number);

  // iconv alone, without what was taken from Windows beyond lead bytes and default
  // characters: what make-code-pages compares with Windows.
  enum class Source { Windows, IconvOnly };
  CodePage(std::uint32_t number, Source source);

  std::uint32_t number() const { return number_; }
  bool isLeadByte(std::uint8_t byte) const { return leads_[byte]; }
  // MultiByteToWideChar(cp, 0, ...): a lead byte and the byte after it are one character,
  // unless that byte is the text's last zero or there is none, where the lead byte alone is the
  // default character.
  std::u16string toWide(std::string_view text) const;
  // WideCharToMultiByte(cp, 0, ...): unit by unit, best fit where there is no exact byte, else
  // the default character.
  std::string toAnsi(std::u16string_view text) const;
  // WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, ...) with '?' as the default character: a
  // unit whose bytes do not read back as itself becomes '?'.
  std::string toAnsiNoBestFit(std::u16string_view text) const;

 private:
  void setWindows(char kind, std::uint32_t from, std::uint32_t to);

  std::uint32_t number_;
  std::array<std::uint16_t, 0x10000> ansi_{};  // one byte, or a lead byte << 8 and its trail
  std::array<char16_t, 256> single_{};
  std::bitset<256> leads_;
  std::array<std::uint8_t, 256> leadRow_{};     // a lead byte's row of pairs_
  std::vector<std::array<char16_t, 256>> pairs_;
};

}  // namespace dravik::platform::host
