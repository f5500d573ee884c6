// The library's own printf-style formatter for trace lines and composed texts. It is the same on
// both builds, so "%s" in a wide format always takes a string argument whatever the C runtime
// would read it as. Conversions: %d %u %x %X (flags '#' '0' '-', a width), %s, %c and %%.
// A string argument may be wide or narrow; in a wide format a narrow one is widened through the
// ANSI code page the caller hands in (byte by byte without one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace dravik {

class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Wide, Narrow, Char };

  FormatArg(int v) : kind_(Kind::Signed), signed_(v) {}                        // NOLINT
  FormatArg(long v) : kind_(Kind::Signed), signed_(v) {}                       // NOLINT
  FormatArg(long long v) : kind_(Kind::Signed), signed_(v) {}                  // NOLINT
  FormatArg(unsigned v) : kind_(Kind::Unsigned), unsigned_(v) {}               // NOLINT
  FormatArg(unsigned long v) : kind_(Kind::Unsigned), unsigned_(v) {}          // NOLINT
  FormatArg(unsigned long long v) : kind_(Kind::Unsigned), unsigned_(v) {}     // NOLINT
  FormatArg(char16_t c) : kind_(Kind::Char), unsigned_(c) {}                   // NOLINT
  FormatArg(std::u16string_view s) : kind_(Kind::Wide), wide_(s) {}            // NOLINT
  FormatArg(const std::u16string& s) : kind_(Kind::Wide), wide_(s) {}          // NOLINT
  FormatArg(const char16_t* s)                                                 // NOLINT
      : kind_(Kind::Wide), wide_(s ? std::u16string_view(s) : std::u16string_view(u"(null)")) {}
  FormatArg(std::string_view s) : kind_(Kind::Narrow), narrow_(s) {}           // NOLINT
  FormatArg(const std::string& s) : kind_(Kind::Narrow), narrow_(s) {}         // NOLINT
  FormatArg(const char* s)                                                     // NOLINT
      : kind_(Kind::Narrow), narrow_(s ? std::string_view(s) : std::string_view("(null)")) {}

  Kind kind() const { return kind_; }
  long long asSigned() const;
  unsigned long long asUnsigned() const;
  std::u16string_view wide() const { return wide_; }
  std::string_view narrow() const { return narrow_; }

 private:
  Kind kind_;
  long long signed_ = 0;
  unsigned long long unsigned_ = 0;
  std::u16string_view wide_;
  std::string_view narrow_;
};

// Formats into at most `limit` characters (the rest is cut). A conversion without an argument
// prints nothing; an argument of the wrong kind is converted as sensibly as it can be.
using NarrowWidener = std::function<std::u16string(std::string_view)>;
[[nodiscard]] std::u16string FormatWide(std::u16string_view format, std::initializer_list<FormatArg> args,
                          std::size_t limit = SIZE_MAX, const NarrowWidener& widen = {});
[[nodiscard]] std::string FormatNarrow(std::string_view format, std::initializer_list<FormatArg> args,
                         std::size_t limit = SIZE_MAX);

}  // namespace dravik
