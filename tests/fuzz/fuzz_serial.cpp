// The serial-number decoders over any serial: the date code decoded directly, and the date,
// raw date code and country code answers over a System Information structure that carries the
// serial (cut at its first NUL, as a string set would).
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "smbios/identity.h"
#include "smbios_builder.h"

using namespace dravik;
using fuzz::Check;

namespace {

// "y/m/d" with a real month and a day inside it.
bool IsDate(const std::u16string& text) {
  int part[3] = {0, 0, 0};
  int n = 0;
  bool digits = false;
  for (const char16_t c : text) {
    if (c == u'/') {
      if (!digits || ++n > 2) return false;
      digits = false;
    } else if (c >= u'0' && c <= u'9') {
      part[n] = part[n] * 10 + (c - u'0');
      digits = true;
    } else {
      return false;
    }
  }
  return n == 2 && digits && part[1] >= 1 && part[1] <= 12 && part[2] >= 1 && part[2] <= 31;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string any(reinterpret_cast<const char*>(bytes), size);
  if (const auto d = smbios::DecodeSerialDate(any))
    Check(d->month >= 1 && d->month <= 12 && d->day >= 1 && d->day <= 31, "decoded date");

  const std::string serial = any.substr(0, any.find('\0'));
  testing::FakeLibrary f;
  testing::SmbiosBuilder b;
  b.biosInfo().systemInfo(serial, serial).endOfTable();
  testing::InstallSmbios(f.machine, 2, 4, b.table());
  Library& lib = *f.lib;

  std::u16string text;
  const int date = smbios::GetDate(lib, text);
  Check(date >= -1 && date <= 1, "GetDate result");
  if (date == 1) Check(text.size() < smbios::kDateChars && IsDate(text), "GetDate text");
  text.clear();
  const int raw = smbios::GetRawData(lib, text);
  Check(raw >= -1 && raw <= 1 && text.size() < smbios::kRawDataChars, "GetRawData");
  text.clear();
  const int country = smbios::GetCountryCode(lib, text);
  Check(country >= -1 && country <= 1 && text.size() <= smbios::kCountryCodeChars, "GetCountryCode");
  const int label = smbios::GetInstallLabelPrint(lib);
  Check(label >= -1 && label <= 1, "GetInstallLabelPrint");
  fuzz::CheckAllClosed(f.machine);
  return 0;
}
