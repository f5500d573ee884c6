// Every SMBIOS answer over a table the firmware could hand WMI: the OEM record (NPC version,
// optical drive configuration), the OEM strings keyword decisions, and the identity fields with
// their serial-number decoders. The first two bytes are the SMBIOS version, the third picks
// whether the "Software\KXFlag" key exists; the rest is the table.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "smbios/identity.h"
#include "smbios/oem_record.h"
#include "smbios_builder.h"

using namespace dravik;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return 0;
  testing::FakeLibrary f;
  if ((bytes[2] & 1) != 0) f.machine.createKey(platform::Hive::LocalMachine, u"Software\\KXFlag");
  const std::vector<std::uint8_t> table(bytes + 3, bytes + size);
  testing::InstallSmbios(f.machine, bytes[0], bytes[1], table);
  Library& lib = *f.lib;

  const int npc = smbios::GetNPCVersion(lib);
  Check(npc >= -1 && npc <= 2, "GetNPCVersion range");
  const int odd = smbios::GetODDConfig(lib);
  Check(odd >= -1 && odd <= 5, "GetODDConfig range");
  const int cpc = smbios::GetCPCVersionFromBios(lib);
  Check(cpc >= -1 && cpc <= 4, "GetCPCVersionFromBios range");
  const int label = smbios::GetInstallLabelPrint(lib);
  Check(label >= -1 && label <= 1, "GetInstallLabelPrint range");

  std::u16string text;
  if (smbios::GetUUID(lib, text) == 1) Check(text.size() == smbios::kUuidChars - 1, "UUID length");
  text.clear();
  const int country = smbios::GetCountryCode(lib, text);
  Check(country >= -1 && country <= 1 && text.size() <= smbios::kCountryCodeChars, "country code");
  text.clear();
  const int date = smbios::GetDate(lib, text);
  Check(date >= -1 && date <= 1 && text.size() < smbios::kDateChars, "date fits its buffer");
  text.clear();
  const int raw = smbios::GetRawData(lib, text);
  Check(raw >= -1 && raw <= 1 && text.size() < smbios::kRawDataChars, "raw data fits its buffer");

  fuzz::CheckAllClosed(f.machine);
  return 0;
}
