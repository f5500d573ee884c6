// The vendor DMI option decoding over any firmware texts: the OEM strings (any number, any
// bytes) and the vendor library's type-1 version and all-options texts with any sizes it reports
// and any result it gives (it keeps to writing no more than it reported), on Windows 6.0 and 6.1.
// The CPC version, TV-out and burner answers stay in their ranges, and nothing stays loaded.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "dmi/cpc_options.h"
#include "fuzz_support.h"
#include "smbios_builder.h"

using namespace dravik;
using fuzz::Check;

namespace {

struct Vendor {
  std::string type1, options;
  std::uint32_t type1Size = 0, optionsSize = 0;
  std::uint8_t optionsResult = 1;
};
Vendor g_vendor;

std::uint32_t Type1Size() { return g_vendor.type1Size; }
std::uint32_t OptionsSize() { return g_vendor.optionsSize; }
int Type1(char* buffer) {
  std::memcpy(buffer, g_vendor.type1.c_str(),
              std::min<std::size_t>(g_vendor.type1.size() + 1, g_vendor.type1Size));
  return 0;
}
std::uint8_t Options(char* buffer, std::uint32_t size) {
  std::memcpy(buffer, g_vendor.options.c_str(),
              std::min<std::size_t>(g_vendor.options.size() + 1, size));
  return g_vendor.optionsResult;
}

template <class Fn>
void* Address(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

void CheckFbyte(const std::string& text) {
  const std::string_view field = dmi::FbyteField(text);
  if (field.empty()) return;
  Check(field.substr(0, 5) == "FBYTE", "the field starts with FBYTE");
  Check(field.find('.') == std::string_view::npos, "the field ends before the dot");
  Check(field.data() >= text.data() && field.data() + field.size() <= text.data() + text.size(),
        "the field lies inside the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider in(bytes, size);
  const bool vista = in.ConsumeBool();
  g_vendor = Vendor{};
  g_vendor.type1Size = in.ConsumeIntegralInRange<std::uint32_t>(0, 600);
  g_vendor.optionsSize = in.ConsumeIntegralInRange<std::uint32_t>(0, 600);
  g_vendor.optionsResult = in.ConsumeIntegral<std::uint8_t>();
  g_vendor.type1 = in.ConsumeRandomLengthString(300);
  g_vendor.options = in.ConsumeRandomLengthString(300);
  std::vector<std::string> strings;
  while (in.remaining_bytes() > 0 && strings.size() < 40) {
    std::string s = in.ConsumeRandomLengthString(200);
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    if (!s.empty()) strings.push_back(std::move(s));
  }

  testing::FakeLibrary f(false);
  f.machine.osVersion = platform::OsVersion{6, vista ? 0u : 1u, 6002};
  f.machine.addFile(u"C:\\Program Files\\Vendor\\Velbrix.dll", {'M', 'Z'});
  f.machine.libraryFiles[u"C:\\Program Files\\Vendor\\Velbrix.dll"] = {
      {"DLL_GETBUFFERSIZETYPE1_11", Address(&OptionsSize)},
      {"DLL_GETBUFFERSIZETYPE1", Address(&Type1Size)},
      {"DLL_GetType1Version", Address(&Type1)},
      {"DLL_GETALLOPTIONS", Address(&Options)},
  };
  testing::SmbiosBuilder b;
  b.biosInfo().oemStrings(strings).endOfTable();
  testing::InstallSmbios(f.machine, 2, 7, b.table());
  Library& lib = *f.lib;

  const int cpc = dmi::GetCPCVersion(lib);
  Check(cpc >= -1 && cpc <= 4, "GetCPCVersion range");
  const int tv = dmi::GetCPCTVOut(lib);
  Check(tv >= -1 && tv <= 1, "GetCPCTVOut range");
  const int burner = dmi::GetBurnerType(lib);
  Check(burner >= -1 && burner <= 3, "GetBurnerType range");

  if (const auto text = dmi::GetOEMStringsText(lib)) CheckFbyte(*text);
  CheckFbyte(g_vendor.options);
  const std::string upper = AsciiUpper<char>(g_vendor.type1);
  Check(upper.size() == g_vendor.type1.size(), "upper-casing keeps the length");
  fuzz::CheckAllClosed(f.machine);
  return 0;
}
