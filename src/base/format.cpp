#include "base/format.h"

#include <vector>

namespace dravik {

long long FormatArg::asSigned() const {
  switch (kind_) {
    case Kind::Signed: return signed_;
    case Kind::Unsigned:
    case Kind::Char: return static_cast<long long>(unsigned_);
    default: return 0;
  }
}

unsigned long long FormatArg::asUnsigned() const {
  switch (kind_) {
    case Kind::Signed: return static_cast<unsigned long long>(signed_);
    case Kind::Unsigned:
    case Kind::Char: return unsigned_;
    default: return 0;
  }
}

namespace {

struct Directive {
  bool alternate = false;
  bool zeroPad = false;
  bool leftAlign = false;
  std::size_t width = 0;
  char conversion = 0;
};

// Both builds store the result as UTF-16 units; the narrow formatter narrows at the end.
class Writer {
 public:
  explicit Writer(std::size_t limit) : limit_(limit) {}
  void put(char16_t c) {
    if (out_.size() < limit_) out_.push_back(c);
  }
  void put(std::u16string_view s) {
    for (char16_t c : s) put(c);
  }
  void putAscii(std::string_view s) {
    for (char c : s) put(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  std::u16string take() { return std::move(out_); }

 private:
  std::size_t limit_;
  std::u16string out_;
};

std::string Digits(unsigned long long v, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string d;
  do {
    d.insert(d.begin(), set[v % base]);
    v /= base;
  } while (v != 0);
  return d;
}

void Pad(Writer& w, std::size_t n, char16_t c) {
  for (std::size_t i = 0; i < n; ++i) w.put(c);
}

void EmitNumber(Writer& w, const Directive& directive, const FormatArg& arg) {
  std::string sign;
  std::string prefix;
  std::string digits;
  switch (directive.conversion) {
    case 'd':
    case 'i': {
      // %d reads a 32-bit int, as the C runtime does.
      const long long v = static_cast<std::int32_t>(static_cast<std::uint32_t>(arg.asUnsigned()));
      unsigned long long magnitude =
          v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
      if (v < 0) sign = "-";
      digits = Digits(magnitude, 10, false);
      break;
    }
    case 'u': digits = Digits(arg.asUnsigned() & 0xFFFFFFFFULL, 10, false); break;
    default: {
      const unsigned long long v = arg.asUnsigned() & 0xFFFFFFFFULL;
      digits = Digits(v, 16, directive.conversion == 'X');
      if (directive.alternate && v != 0) prefix = directive.conversion == 'X' ? "0X" : "0x";
      break;
    }
  }
  const std::size_t length = sign.size() + prefix.size() + digits.size();
  const std::size_t fill = directive.width > length ? directive.width - length : 0;
  if (directive.leftAlign) {
    w.putAscii(sign + prefix + digits);
    Pad(w, fill, u' ');
  } else if (directive.zeroPad) {
    w.putAscii(sign + prefix);
    Pad(w, fill, u'0');
    w.putAscii(digits);
  } else {
    Pad(w, fill, u' ');
    w.putAscii(sign + prefix + digits);
  }
}

void EmitText(Writer& w, const Directive& directive, const FormatArg& arg, const NarrowWidener& widen) {
  std::u16string text;
  if (arg.kind() == FormatArg::Kind::Wide) {
    text = arg.wide();
  } else if (arg.kind() == FormatArg::Kind::Narrow && widen) {
    text = widen(arg.narrow());
  } else if (arg.kind() == FormatArg::Kind::Narrow) {
    // A narrow format's text is narrowed back unit by unit, so its bytes pass unchanged.
    for (char c : arg.narrow()) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  } else if (directive.conversion == 'c') {
    text.push_back(static_cast<char16_t>(arg.asUnsigned()));
  }
  if (directive.conversion == 'c' && text.size() > 1) text.resize(1);
  const std::size_t fill = directive.width > text.size() ? directive.width - text.size() : 0;
  if (!directive.leftAlign) Pad(w, fill, u' ');
  w.put(text);
  if (directive.leftAlign) Pad(w, fill, u' ');
}

// The flags and the width of the directive from `j` into `directive`; where its conversion is.
template <class Char>
std::size_t ReadFlagsAndWidth(std::basic_string_view<Char> format, std::size_t j,
                              Directive& directive) {
  for (; j < format.size(); ++j) {
    const auto f = format[j];
    if (f == '#') directive.alternate = true;
    else if (f == '0') directive.zeroPad = true;
    else if (f == '-') directive.leftAlign = true;
    else break;
  }
  for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j) {
    directive.width = directive.width * 10 + static_cast<std::size_t>(format[j] - '0');
    if (directive.width > 1024) directive.width = 1024;
  }
  return j;
}

template <class Char>
std::u16string Format(std::basic_string_view<Char> format, std::initializer_list<FormatArg> args,
                      std::size_t limit, const NarrowWidener& widen) {
  Writer w(limit);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const auto c = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(format[i]));
    if (c != u'%') {
      w.put(c);
      continue;
    }
    Directive directive;
    const std::size_t j = ReadFlagsAndWidth(format, i + 1, directive);
    if (j >= format.size()) {  // a lone '%' at the end is printed as it stands
      for (; i < format.size(); ++i)
        w.put(static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(format[i])));
      break;
    }
    directive.conversion = static_cast<char>(format[j]);
    i = j;
    if (directive.conversion == '%') {
      w.put(u'%');
      continue;
    }
    if (next == args.end()) continue;
    const FormatArg& arg = *next++;
    switch (directive.conversion) {
      case 'd': case 'i': case 'u': case 'x': case 'X': EmitNumber(w, directive, arg); break;
      case 's': case 'S': case 'c': case 'C': EmitText(w, directive, arg, widen); break;
      default: break;
    }
  }
  return w.take();
}

}  // namespace

std::u16string FormatWide(std::u16string_view format, std::initializer_list<FormatArg> args,
                          std::size_t limit, const NarrowWidener& widen) {
  return Format(format, args, limit, widen);
}

std::string FormatNarrow(std::string_view format, std::initializer_list<FormatArg> args,
                         std::size_t limit) {
  const std::u16string wide = Format(format, args, limit, {});
  std::string out;
  out.reserve(wide.size());
  for (char16_t c : wide) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

}  // namespace dravik
