#include "platform/host/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <span>

namespace dravik::platform::host {

namespace {

struct CodePageData {
  std::uint16_t codePage;
  char kind;  // 'I' default bytes, default unit; 'L' lead bytes from, to; 'W' unit, bytes; 'M' bytes, unit
  std::uint16_t a;
  std::uint16_t b;
  std::uint16_t count;  // a run: a + i gives b + i
};

// Sorted by code page (tools/code-pages/make-code-pages).
constexpr CodePageData kData[] = {
#include "platform/host/code_pages.inc"
};

constexpr std::uint32_t kNumbers[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258,
                                      932, 936, 949, 950};

// One iconv conversion of a short input; nothing when iconv has no answer for it. A stateful
// code page (1255, 1258 compose) is flushed, so a base character comes out on its own.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  bool convert(const char* in, std::size_t size, std::string& out) {
    char buffer[16];
    char* input = const_cast<char*>(in);
    char* output = buffer;
    std::size_t inLeft = size, outLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    const bool ok = iconv(cd_, &input, &inLeft, &output, &outLeft) != static_cast<std::size_t>(-1) &&
                    inLeft == 0 && iconv(cd_, nullptr, nullptr, &output, &outLeft) != static_cast<std::size_t>(-1);
    out.assign(buffer, static_cast<std::size_t>(output - buffer));
    return ok;
  }

 private:
  iconv_t cd_;
};

// The UTF-16 unit of a conversion that gave exactly one.
bool OneUnit(const std::string& utf16, char16_t& unit) {
  if (utf16.size() != 2) return false;
  unit = static_cast<char16_t>(static_cast<unsigned char>(utf16[0]) |
                               (static_cast<unsigned char>(utf16[1]) << 8));
  return true;
}

}  // namespace

bool CodePage::Known(std::uint32_t number) {
  return std::find(std::begin(kNumbers), std::end(kNumbers), number) != std::end(kNumbers);
}

const CodePage& CodePage::Get(std::uint32_t number) {
  static std::mutex lock;
  static std::map<std::uint32_t, std::unique_ptr<CodePage>> made;
  if (!Known(number)) number = 1252;
  const std::lock_guard<std::mutex> hold(lock);
  auto& page = made[number];
  if (!page) page = std::make_unique<CodePage>(number, Source::Windows);
  return *page;
}

namespace {

// A code page's rows of kData.
std::span<const CodePageData> RowsOf(std::uint32_t number) {
  const auto first = std::lower_bound(std::begin(kData), std::end(kData), number,
                                      [](const CodePageData& d, std::uint32_t n) { return d.codePage < n; });
  const auto last = std::upper_bound(first, std::end(kData), number,
                                     [](std::uint32_t n, const CodePageData& d) { return n < d.codePage; });
  return {first, last};
}

struct Defaults {
  std::uint16_t bytes = '?';
  char16_t unit = u'?';
};

// The default characters of the rows, and their lead bytes into `leads`.
Defaults ReadDefaults(std::span<const CodePageData> rows, std::bitset<256>& leads) {
  Defaults defaults;
  for (const CodePageData& d : rows) {
    if (d.kind == 'I') {
      defaults.bytes = d.a;
      defaults.unit = static_cast<char16_t>(d.b);
    } else if (d.kind == 'L') {
      for (unsigned b = d.a; b <= d.b && b < 256; ++b) leads.set(b);
    }
  }
  return defaults;
}

// The bytes iconv gives for each UTF-16 unit (none without `toAnsi`): one byte, or a lead byte
// << 8 and its trail.
std::array<std::uint16_t, 0x10000> AnsiBytes(Iconv* toAnsi, std::uint16_t defaultBytes) {
  std::array<std::uint16_t, 0x10000> ansi{};
  std::string out;
  for (std::uint32_t u = 0; u < 0x10000; ++u) {
    const char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    std::uint16_t bytes = defaultBytes;
    if (u < 0x80) {
      bytes = static_cast<std::uint16_t>(u);
    } else if (toAnsi && toAnsi->convert(in, 2, out) && (out.size() == 1 || out.size() == 2)) {
      const auto b0 = static_cast<unsigned char>(out[0]);
      bytes = out.size() == 1 ? b0 : static_cast<std::uint16_t>(b0 << 8 | static_cast<unsigned char>(out[1]));
    }
    ansi[u] = bytes;
  }
  return ansi;
}

// The units iconv gives for lead byte `lead` and each trail byte (none without `toWide`).
std::array<char16_t, 256> PairRow(Iconv* toWide, unsigned lead, char16_t defaultUnit) {
  std::array<char16_t, 256> row{};
  std::string out;
  for (unsigned t = 0; t < 256; ++t) {
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(t)};
    char16_t u = defaultUnit;
    if (!(toWide && toWide->convert(pair, 2, out) && OneUnit(out, u))) u = defaultUnit;
    row[t] = u;
  }
  return row;
}

}  // namespace

CodePage::CodePage(std::uint32_t number, Source source) : number_(number) {
  const auto rows = RowsOf(number);
  const Defaults defaults = ReadDefaults(rows, leads_);
  const std::string name = "CP" + std::to_string(number);
  Iconv toAnsi(name, "UTF-16LE"), toWide("UTF-16LE", name);
  const bool usable = toAnsi.open() && toWide.open();
  ansi_ = AnsiBytes(usable ? &toAnsi : nullptr, defaults.bytes);
  std::string out;
  for (unsigned b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    char16_t unit = static_cast<char16_t>(b);
    if (leads_[b]) unit = defaults.unit;
    else if (b >= 0x80 && usable && toWide.convert(&in, 1, out) && OneUnit(out, unit)) {}
    else if (b >= 0x80) unit = static_cast<char16_t>(b);
    single_[b] = unit;
    if (!leads_[b]) continue;
    leadRow_[b] = static_cast<std::uint8_t>(pairs_.size());
    pairs_.push_back(PairRow(usable ? &toWide : nullptr, b, defaults.unit));
  }
  if (source == Source::IconvOnly) return;
  for (const CodePageData& d : rows) {
    for (std::uint32_t i = 0; i < d.count; ++i) {
      const std::uint32_t from = d.a + i, to = d.b + i;
      if (from > 0xFFFF || to > 0xFFFF) break;
      setWindows(d.kind, from, to);
    }
  }
}

// One of Windows' own answers: 'W' unit `from` is bytes `to`, 'M' bytes `from` are unit `to`.
void CodePage::setWindows(char kind, std::uint32_t from, std::uint32_t to) {
  if (kind == 'W') {
    ansi_[from] = static_cast<std::uint16_t>(to);
  } else if (kind == 'M' && from < 0x100) {
    single_[from] = static_cast<char16_t>(to);
  } else if (kind == 'M' && leads_[from >> 8]) {
    pairs_[leadRow_[from >> 8]][from & 0xFF] = static_cast<char16_t>(to);
  }
}

std::u16string CodePage::toWide(std::string_view text) const {
  std::u16string wide;
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (leads_[b] && i + 1 < text.size() && text[i + 1] != '\0') {
      wide.push_back(pairs_[leadRow_[b]][static_cast<unsigned char>(text[++i])]);
    } else {
      wide.push_back(single_[b]);
    }
  }
  return wide;
}

std::string CodePage::toAnsi(std::u16string_view text) const {
  std::string ansi;
  ansi.reserve(text.size());
  for (char16_t c : text) {
    const std::uint16_t bytes = ansi_[c];
    if (bytes > 0xFF) ansi.push_back(static_cast<char>(bytes >> 8));
    ansi.push_back(static_cast<char>(bytes & 0xFF));
  }
  return ansi;
}

std::string CodePage::toAnsiNoBestFit(std::u16string_view text) const {
  std::string ansi;
  ansi.reserve(text.size());
  for (char16_t c : text) {
    const std::uint16_t bytes = ansi_[c];
    const bool pair = bytes > 0xFF;
    const bool readsBack = pair ? leads_[bytes >> 8] && pairs_[leadRow_[bytes >> 8]][bytes & 0xFF] == c
                                : single_[bytes] == c;
    if (!readsBack) {
      ansi.push_back('?');
      continue;
    }
    if (pair) ansi.push_back(static_cast<char>(bytes >> 8));
    ansi.push_back(static_cast<char>(bytes & 0xFF));
  }
  return ansi;
}

}  // namespace dravik::platform::host
