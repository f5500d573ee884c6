// System facts of the simulated machine: the Windows version and the user's nation come from
// registry.reg where Windows keeps them; the ANSI code page is Windows-1252.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/host/environment.h"
#include "platform/host/sim/encoding.h"
#include "platform/host/code_page.h"
#include "platform/host/host_ports.h"
#include "platform/host/notices.h"

namespace dravik::platform::host {

namespace {

struct Nation {
  std::int32_t geoId;
  const char* iso3;
};

// Every id Windows' GetGeoInfoA(GEO_ISO3) knows (nations and regions), with its code, sorted by
// id (taken under Wine by tools/nations/make-nations).
constexpr Nation kNations[] = {
#include "platform/host/nations.inc"
};

const char* Iso3(std::int32_t geoId) {
  const auto it = std::lower_bound(std::begin(kNations), std::end(kNations), geoId,
                                   [](const Nation& n, std::int32_t id) { return n.geoId < id; });
  return it != std::end(kNations) && it->geoId == geoId ? it->iso3 : nullptr;
}

struct GeoTextUnit {
  char16_t unit;
  char kind;  // ' ' a blank, '+' or '-' a sign, '0' the first of ten digits
};

// The units GetUserGeoID's reading of the "Nation" text takes, sorted (tools/nations/make-nations).
constexpr GeoTextUnit kGeoText[] = {
#include "platform/host/geo_text.inc"
};

// What the unit is to that reading, and for a digit its value; kind 0 for anything else.
std::pair<char, int> GeoTextKind(char16_t c) {
  const auto it = std::upper_bound(std::begin(kGeoText), std::end(kGeoText), c,
                                   [](char16_t u, const GeoTextUnit& g) { return u < g.unit; });
  if (it == std::begin(kGeoText)) return {0, 0};
  const GeoTextUnit& g = *std::prev(it);
  if (g.unit == c && g.kind != '0') return {g.kind, 0};
  if (g.kind == '0' && c - g.unit < 10) return {'0', c - g.unit};
  return {0, 0};
}

// The number as wcstol reads it: blanks, one sign, the digits up to the first other unit, held
// at the ends of the 32-bit range; 0 where no digit comes.
std::int32_t Wcstol(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && GeoTextKind(text[i]).first == ' ') ++i;
  bool negative = false;
  if (i < text.size()) {
    const char kind = GeoTextKind(text[i]).first;
    if (kind == '+' || kind == '-') {
      negative = kind == '-';
      ++i;
    }
  }
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const auto [kind, digit] = GeoTextKind(text[i]);
    if (kind != '0') break;
    value = std::min<std::int64_t>(value * 10 + digit, std::int64_t{INT32_MAX} + 1);
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
}

// GetUserGeoID's answer where no nation is kept: "World", a region whose code is "XX".
constexpr std::int32_t kGeoIdWorld = 39070;

std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

std::optional<std::uint32_t> Dword(RegistryKey& key, const std::u16string& name) {
  const RegistryValue v = key.query(name, 4);
  if (v.status != QueryStatus::Ok || v.type != win::kRegDword || v.data.size() != 4) return std::nullopt;
  return v.dword();
}

std::optional<std::u16string> String(RegistryKey& key, const std::u16string& name) {
  const RegistryValue v = key.query(name, 512);
  if (v.status != QueryStatus::Ok || (v.type != win::kRegSz && v.type != win::kRegExpandSz))
    return std::nullopt;
  return v.text();
}

// A decimal number that fills the whole text; nothing otherwise.
template <class Int>
std::optional<Int> Number(std::u16string_view text) {
  const std::string ascii = WideToCp1252(text);
  Int n{};
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), n);
  if (ec != std::errc() || end != ascii.data() + ascii.size() || ascii.empty()) return std::nullopt;
  return n;
}

class HostSystem final : public System {
 public:
  HostSystem(const Machine& machine, Registry& registry) : machine_(machine), registry_(registry) {}

  std::u16string moduleFileName(std::uintptr_t module) override {
    return Utf8ToWide(ModuleFilePath(module));
  }

  void sleep(std::uint32_t milliseconds) override {
    const std::uint32_t scaled = ScaledMilliseconds(milliseconds);
    // The library's one long pause lets Windows take in a new partition layout.
    const WaitNotice notice("pausing " + Seconds(scaled) +
                                " for Windows to take in the new partition layout",
                            scaled);
    std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
  }

  // Windows 10 and later keep the version as two numbers; earlier ones as "major.minor".
  std::optional<OsVersion> version() override {
    auto key = registry_.open(Hive::LocalMachine, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                              win::kKeyRead);
    if (!key) return std::nullopt;
    OsVersion v;
    if (auto build = String(*key, u"CurrentBuildNumber"))
      v.build = Number<std::uint32_t>(*build).value_or(0);
    if (auto major = Dword(*key, u"CurrentMajorVersionNumber")) {
      v.major = *major;
      v.minor = Dword(*key, u"CurrentMinorVersionNumber").value_or(0);
      return v;
    }
    const auto text = String(*key, u"CurrentVersion");
    if (!text) return std::nullopt;
    const std::size_t dot = text->find(u'.');
    if (dot == std::u16string::npos) return std::nullopt;
    const auto major = Number<std::uint32_t>(std::u16string_view(*text).substr(0, dot));
    const auto minor = Number<std::uint32_t>(std::u16string_view(*text).substr(dot + 1));
    if (!major || !minor) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    return v;
  }

  // The function is always there. It reads the "Nation" value into a buffer of 40 characters
  // whatever the value's type (a REG_DWORD's bytes become one or two characters) and the text
  // as wcstol does; without the key or the value, or where the value does not fit, the world.
  std::optional<std::int32_t> userGeoId(int geoClass) override {
    if (geoClass != win::kGeoClassNation) return win::kGeoIdNotAvailable;
    auto key = registry_.open(Hive::CurrentUser, u"Control Panel\\International\\Geo", win::kKeyRead);
    if (!key) return kGeoIdWorld;
    const RegistryValue v = key->query(u"Nation", 80);
    if (v.status != QueryStatus::Ok) return kGeoIdWorld;
    return Wcstol(v.text());
  }

  // GetGeoInfoA: the code and its zero when they fit; an unknown nation or a short buffer
  // fails the call and leaves the buffer alone.
  bool geoInfoA(std::int32_t geoId, int geoType, std::span<char> buffer,
                std::uint16_t /*language*/) override {
    if (geoType != win::kGeoIso3) return true;
    const char* code = Iso3(geoId);
    if (code == nullptr) return true;
    const std::size_t length = std::strlen(code);
    if (buffer.size() < length + 1) return true;
    std::memcpy(buffer.data(), code, length + 1);
    return true;
  }

  std::u16string ansiToWide(std::string_view text) override {
    return AnsiCodePage(machine_).toWide(text);
  }
  std::string wideToAnsi(std::u16string_view text) override {
    return AnsiCodePage(machine_).toAnsi(text);
  }
  std::string wideToAnsiNoBestFit(std::u16string_view text) override {
    return AnsiCodePage(machine_).toAnsiNoBestFit(text);
  }
  std::uint32_t ansiCodePage() override { return AnsiCodePage(machine_).number(); }
  std::uint32_t oemCodePage() override { return OemCodePage(machine_); }

  std::u16string systemDirectory() override { return std::u16string(kSystemDirectory); }
  std::u16string windowsDirectory() override { return std::u16string(kWindowsDirectory); }
  std::u16string librarySystemDirectory() override { return std::u16string(kSystemDirectory); }

 private:
  const Machine& machine_;
  Registry& registry_;
};

}  // namespace

std::string ModuleFilePath(std::uintptr_t address) {
  if (const auto dir = environment::ModuleDirectory()) {
    std::string path = *dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path + "/libdravik.so";
  }
  Dl_info info{};
  if (address == 0 || dladdr(reinterpret_cast<const void*>(address), &info) == 0 ||
      info.dli_fname == nullptr || *info.dli_fname == '\0')
    return ProgramPath();  // GetModuleFileNameW(NULL): the program itself
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

std::uint32_t ScaledMilliseconds(std::uint32_t milliseconds) {
  if (milliseconds == win::kInfinite) return win::kInfinite;
  const double scaled = std::round(static_cast<double>(milliseconds) * environment::TimeScale());
  constexpr double kLongest = static_cast<double>(win::kInfinite - 1);
  return scaled >= kLongest ? win::kInfinite - 1 : static_cast<std::uint32_t>(scaled);
}

std::string Seconds(std::uint32_t milliseconds) {
  const std::uint64_t tenths = (std::uint64_t{milliseconds} + 50) / 100;  // no wrap at the longest
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " s";
}

std::unique_ptr<System> MakeSystem(const Machine& machine, Registry& registry) {
  return std::make_unique<HostSystem>(machine, registry);
}

}  // namespace dravik::platform::host
