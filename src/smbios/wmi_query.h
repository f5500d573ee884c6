// The one WMI query sequence every WMI user runs: COM initialised on the caller's thread, the
// locator, the connection, the proxy security, the query, the enumeration, and the release in a
// fixed order, all within one call.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/library.h"

namespace dravik::smbios {

// The step that failed. The callers' trace lines number these steps themselves.
enum class WmiStep {
  None,             // the query ran (it may still have yielded no object)
  CoInitialize,
  CreateLocator,
  ConnectServer,
  SetProxyBlanket,
  ExecQuery,
};

// The step as the Win32 calls name it, for reports.
[[nodiscard]] constexpr std::string_view WmiStepName(WmiStep step) {
  switch (step) {
    case WmiStep::None: return "none";
    case WmiStep::CoInitialize: return "CoInitialize";
    case WmiStep::CreateLocator: return "CoCreateInstance(WbemLocator)";
    case WmiStep::ConnectServer: return "ConnectServer";
    case WmiStep::SetProxyBlanket: return "CoSetProxyBlanket";
    case WmiStep::ExecQuery: return "ExecQuery";
  }
  return "?";
}

// Sees each object the enumeration returns, in order. Returning false ends the enumeration;
// that object is then released last, after the services, the locator and the enumerator.
using WmiVisitor = std::function<bool(platform::WmiObject& object)>;

// CoInitialize's answer on a thread that is already in the multithreaded apartment.
inline constexpr std::int32_t kRpcEChangedMode = static_cast<std::int32_t>(0x80010106u);

// Runs "WQL" `query` on `nameSpace`, in the thread's apartment: the single-threaded one this call
// initialises, or the multithreaded one the caller already entered. COM is uninitialised before
// the return exactly when this call's initialisation succeeded.
[[nodiscard]] WmiStep RunWmiQuery(Library& lib, std::u16string_view nameSpace, std::u16string_view query,
                    const WmiVisitor& visit);

}  // namespace dravik::smbios
