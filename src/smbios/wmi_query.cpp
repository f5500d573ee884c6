#include "smbios/wmi_query.h"

#include <memory>
#include <string>

namespace dravik::smbios {

namespace {

// The process's turn for one query, held across COM's initialisation and its undoing.
class QueryTurn {
 public:
  explicit QueryTurn(platform::Wmi& wmi) : wmi_(wmi) { wmi_.beginQuery(); }
  ~QueryTurn() { wmi_.endQuery(); }
  QueryTurn(const QueryTurn&) = delete;
  QueryTurn& operator=(const QueryTurn&) = delete;

 private:
  platform::Wmi& wmi_;
};

// COM on the caller's thread for the length of one query. S_FALSE counts as success.
// RPC_E_CHANGED_MODE says the thread is already in the multithreaded apartment: COM is there, so
// the query runs in it, and the initialisation that was not ours is not undone.
class ComInitialisation {
 public:
  explicit ComInitialisation(platform::Wmi& wmi) : wmi_(wmi), result_(wmi.coInitialize()) {}
  ~ComInitialisation() {
    if (owned()) wmi_.coUninitialize();
  }
  ComInitialisation(const ComInitialisation&) = delete;
  ComInitialisation& operator=(const ComInitialisation&) = delete;

  [[nodiscard]] bool usable() const { return owned() || result_ == kRpcEChangedMode; }

 private:
  [[nodiscard]] bool owned() const { return result_ >= 0; }

  platform::Wmi& wmi_;
  std::int32_t result_;
};

// Every interface one query obtains, released in the one documented order whichever way the
// query ends (a failed step, the end of the enumeration, a visitor that stops or throws):
// services, locator, enumerator, the last class object.
struct QueryInterfaces {
  QueryInterfaces() = default;
  ~QueryInterfaces() {
    services.reset();
    locator.reset();
    enumerator.reset();
    object.reset();
  }
  QueryInterfaces(const QueryInterfaces&) = delete;
  QueryInterfaces& operator=(const QueryInterfaces&) = delete;

  std::unique_ptr<platform::WmiLocator> locator;
  std::unique_ptr<platform::WmiServices> services;
  std::unique_ptr<platform::WmiEnumerator> enumerator;
  std::unique_ptr<platform::WmiObject> object;
};

WmiStep Enumerate(QueryInterfaces& q, const WmiVisitor& visit) {
  for (;;) {
    q.object = q.enumerator->next();
    if (!q.object || !visit(*q.object)) return WmiStep::None;
    q.object.reset();  // each object goes before the next one is asked for
  }
}

}  // namespace

WmiStep RunWmiQuery(Library& lib, std::u16string_view nameSpace, std::u16string_view query,
                    const WmiVisitor& visit) {
  platform::Wmi& wmi = lib.os().wmi;
  const QueryTurn turn(wmi);
  const ComInitialisation com(wmi);
  if (!com.usable()) return WmiStep::CoInitialize;
  // Declared after COM, so released before it.
  QueryInterfaces q;
  q.locator = wmi.createLocator();
  if (!q.locator) return WmiStep::CreateLocator;
  q.services = q.locator->connectServer(std::u16string(nameSpace));
  if (!q.services) return WmiStep::ConnectServer;
  if (!q.services->setProxyBlanket()) return WmiStep::SetProxyBlanket;
  q.enumerator = q.services->execQuery(std::u16string(query));
  if (!q.enumerator) return WmiStep::ExecQuery;
  return Enumerate(q, visit);
}

}  // namespace dravik::smbios
