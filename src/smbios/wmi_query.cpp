#include "smbios/wmi_query.h"

#include <memory>
#include <string>

namespace dravik::smbios {

WmiStep RunWmiQuery(Library& lib, std::u16string_view nameSpace, std::u16string_view query,
                    const WmiVisitor& visit) {
  platform::Wmi& wmi = lib.os().wmi;
  // S_FALSE counts as success. RPC_E_CHANGED_MODE says the thread is already in the
  // multithreaded apartment: COM is there, so the query runs in it, and the initialisation that
  // was not ours is not undone.
  const std::int32_t init = wmi.coInitialize();
  const bool ownInitialisation = init >= 0;
  if (!ownInitialisation && init != kRpcEChangedMode) return WmiStep::CoInitialize;

  std::unique_ptr<platform::WmiLocator> locator;
  std::unique_ptr<platform::WmiServices> services;
  std::unique_ptr<platform::WmiEnumerator> enumerator;
  std::unique_ptr<platform::WmiObject> object;

  // Services, locator, enumerator and the last class object, in that order, then COM.
  auto releaseAll = [&] {
    services.reset();
    locator.reset();
    enumerator.reset();
    object.reset();
    if (ownInitialisation) wmi.coUninitialize();
  };

  locator = wmi.createLocator();
  if (!locator) {
    releaseAll();
    return WmiStep::CreateLocator;
  }
  services = locator->connectServer(std::u16string(nameSpace));
  if (!services) {
    releaseAll();
    return WmiStep::ConnectServer;
  }
  if (!services->setProxyBlanket()) {
    releaseAll();
    return WmiStep::SetProxyBlanket;
  }
  enumerator = services->execQuery(std::u16string(query));
  if (!enumerator) {
    releaseAll();
    return WmiStep::ExecQuery;
  }
  for (;;) {
    object = enumerator->next();
    if (!object) break;
    if (!visit(*object)) break;
    object.reset();  // each object goes before the next one is asked for
  }
  releaseAll();
  return WmiStep::None;
}

}  // namespace dravik::smbios
