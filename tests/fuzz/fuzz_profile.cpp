// The host build's private-profile reader over any file, with the section, key, default and
// buffer size taken from the front of the input, as GetPrivateProfileStringW is asked.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/host/sim/profile.h"

using namespace dravik;
using namespace dravik::platform::host;
using fuzz::Check;

namespace {

std::u16string Text(FuzzedDataProvider& in) {
  const std::string narrow = in.ConsumeRandomLengthString(24);
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider in(bytes, size);
  const std::u16string section = Text(in);
  const std::u16string key = Text(in);
  const std::u16string defaultValue = Text(in);
  const std::uint32_t sizes[] = {0, 1, 2, in.ConsumeIntegralInRange<std::uint32_t>(0, 300), 260};
  const std::vector<std::uint8_t> content = in.ConsumeRemainingBytes<std::uint8_t>();
  const ProfileFile file = ProfileFile::Parse(content);

  static constexpr std::u16string_view kFixed[][2] = {
      {u"BIOS Strings", u"BrandName"}, {u"BIOS Strings", u"SKUOptionConfig"}, {u"", u""}};
  for (const std::uint32_t n : sizes) {
    const std::u16string value = ProfileString(&file, section, key, defaultValue, n);
    Check(n == 0 ? value.empty() : value.size() < n, "value fits the buffer");
    const std::u16string missing = ProfileString(nullptr, section, key, defaultValue, n);
    Check(n == 0 ? missing.empty() : missing.size() < n, "default fits the buffer");
    for (const auto& pair : kFixed) {
      const std::u16string fixed = ProfileString(&file, pair[0], pair[1], u"none", n);
      Check(n == 0 ? fixed.empty() : fixed.size() < n, "fixed query fits the buffer");
    }
  }
  return 0;
}
