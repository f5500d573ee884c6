#include "sysinfo/country.h"

#include <array>
#include <cstring>

namespace dravik::sysinfo {

std::string GetCountryAbbrName(Library& lib) {
  std::array<char, 40> buffer{};
  std::memcpy(buffer.data(), "ENU", 3);
  const std::optional<std::int32_t> nation =
      lib.os().system.userGeoId(platform::win::kGeoClassNation);
  const std::int32_t id = nation.value_or(platform::win::kGeoIdNotAvailable);
  if (id != platform::win::kGeoIdNotAvailable) {
    // A failed call leaves the buffer as it was: "ENU".
    static_cast<void>(lib.os().system.geoInfoA(id, platform::win::kGeoIso3,
                                               std::span<char>(buffer.data(), kCountryAbbrChars), 0));
  }
  // The caller's buffer holds 20 characters: a code that filled all of them is cut to 19.
  return std::string(buffer.data(), strnlen(buffer.data(), kCountryAbbrChars - 1));
}

}  // namespace dravik::sysinfo
