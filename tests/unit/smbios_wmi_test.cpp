// The WMI query sequence: the step that fails, the release order, and COM uninitialised exactly
// when it was initialised.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_platform.h"
#include "smbios/wmi_query.h"

namespace dravik {
namespace {

using smbios::WmiStep;
using Releases = std::vector<std::string>;

testing::WmiInstance Named(const std::u16string& model) {
  return {{u"Model", platform::Variant{platform::win::kVtBstr, model, {}, 0}}};
}

TEST(WmiQuery, StepsReleaseWhatExistsInOrder) {
  struct Case {
    const char* fault;
    WmiStep step;
    Releases releases;
  };
  const std::vector<Case> cases = {
      {"wmi.coInitialize", WmiStep::CoInitialize, {}},
      {"wmi.createLocator", WmiStep::CreateLocator, {"CoUninitialize"}},
      {"wmi.connectServer", WmiStep::ConnectServer, {"locator", "CoUninitialize"}},
      {"wmi.setProxyBlanket", WmiStep::SetProxyBlanket, {"services", "locator", "CoUninitialize"}},
      {"wmi.execQuery", WmiStep::ExecQuery, {"services", "locator", "CoUninitialize"}},
  };
  for (const auto& c : cases) {
    testing::FakeLibrary f;
    f.machine.wmiClass(u"ROOT\\cimv2", u"Win32_ComputerSystem") = {Named(u"A")};
    f.machine.faults.fail(c.fault);
    int seen = 0;
    EXPECT_EQ(smbios::RunWmiQuery(*f.lib, u"ROOT\\cimv2", u"SELECT * FROM Win32_ComputerSystem",
                                  [&](platform::WmiObject&) { return ++seen, true; }),
              c.step)
        << c.fault;
    EXPECT_EQ(seen, 0) << c.fault;
    EXPECT_EQ(f.machine.wmiReleases, c.releases) << c.fault;
    EXPECT_TRUE(f.machine.open.allClosed()) << c.fault;
  }
}

TEST(WmiQuery, EachObjectGoesBeforeTheNextAndAStoppedOneGoesLast) {
  testing::FakeLibrary f;
  f.machine.wmiClass(u"ROOT\\cimv2", u"Win32_ComputerSystem") = {Named(u"A"), Named(u"B"),
                                                                  Named(u"C")};
  std::vector<std::u16string> models;
  auto collect = [&](bool stopAtB) {
    return [&models, stopAtB](platform::WmiObject& o) {
      platform::Variant v;
      o.get(u"Model", v);
      models.push_back(v.text);
      return !(stopAtB && v.text == u"B");
    };
  };
  EXPECT_EQ(smbios::RunWmiQuery(*f.lib, u"ROOT\\cimv2", u"SELECT * FROM Win32_ComputerSystem",
                                collect(false)),
            WmiStep::None);
  EXPECT_EQ(models, (std::vector<std::u16string>{u"A", u"B", u"C"}));
  EXPECT_EQ(f.machine.wmiReleases, (Releases{"object", "object", "object", "services", "locator",
                                             "enumerator", "CoUninitialize"}));

  f.machine.wmiReleases.clear();
  models.clear();
  EXPECT_EQ(smbios::RunWmiQuery(*f.lib, u"ROOT\\cimv2", u"SELECT * FROM Win32_ComputerSystem",
                                collect(true)),
            WmiStep::None);
  EXPECT_EQ(models, (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(f.machine.wmiReleases,
            (Releases{"object", "services", "locator", "enumerator", "object", "CoUninitialize"}));
  EXPECT_TRUE(f.machine.open.allClosed());
}

// A visitor that throws at the first, second or third object: the exception reaches the caller,
// the objects before it went each before the next, and the rest goes in the documented order,
// COM last.
TEST(WmiQuery, AVisitorThatThrowsStillReleasesInOrder) {
  for (int at = 1; at <= 3; ++at) {
    SCOPED_TRACE("throws at object " + std::to_string(at));
    testing::FakeLibrary f;
    f.machine.wmiClass(u"ROOT\\cimv2", u"Win32_ComputerSystem") = {Named(u"A"), Named(u"B"),
                                                                    Named(u"C")};
    int seen = 0;
    EXPECT_THROW(static_cast<void>(smbios::RunWmiQuery(
                     *f.lib, u"ROOT\\cimv2", u"SELECT * FROM Win32_ComputerSystem",
                     [&](platform::WmiObject&) {
                       if (++seen == at) throw std::runtime_error("visitor");
                       return true;
                     })),
                 std::runtime_error);
    Releases expected(static_cast<std::size_t>(at - 1), "object");
    for (const char* r : {"services", "locator", "enumerator", "object", "CoUninitialize"})
      expected.push_back(r);
    EXPECT_EQ(f.machine.wmiReleases, expected);
    EXPECT_EQ(f.machine.open.comInitialized, 0);
    EXPECT_TRUE(f.machine.open.allClosed());
  }
}

TEST(WmiQuery, AlreadyInitialisedComStillCountsAsSuccess) {
  testing::FakeLibrary f;
  ASSERT_EQ(f.machine.ports().wmi.coInitialize(), 0);  // the caller's own initialisation
  EXPECT_EQ(smbios::RunWmiQuery(*f.lib, u"ROOT\\WMI", u"SELECT * FROM Nothing",
                                [](platform::WmiObject&) { return true; }),
            WmiStep::None);
  EXPECT_EQ(f.machine.open.comInitialized, 1);  // ours matched, the caller's left alone
  f.machine.ports().wmi.coUninitialize();
}

TEST(WmiQuery, RunsInTheMultithreadedApartmentTheCallerEntered) {
  // COM answers RPC_E_CHANGED_MODE there: the query runs, and whatever happens the apartment,
  // not ours, is never left.
  struct Case {
    const char* fault;
    WmiStep step;
    Releases releases;
  };
  const std::vector<Case> cases = {
      {"", WmiStep::None, {"object", "services", "locator", "enumerator"}},
      {"wmi.createLocator", WmiStep::CreateLocator, {}},
      {"wmi.execQuery", WmiStep::ExecQuery, {"services", "locator"}},
  };
  for (const auto& c : cases) {
    testing::FakeLibrary f;
    f.machine.callerInMultithreadedApartment = true;
    f.machine.wmiClass(u"ROOT\\cimv2", u"Win32_ComputerSystem") = {Named(u"A")};
    if (*c.fault != '\0') f.machine.faults.fail(c.fault);
    std::vector<std::u16string> models;
    EXPECT_EQ(smbios::RunWmiQuery(*f.lib, u"ROOT\\cimv2", u"SELECT * FROM Win32_ComputerSystem",
                                  [&](platform::WmiObject& o) {
                                    platform::Variant v;
                                    o.get(u"Model", v);
                                    models.push_back(v.text);
                                    return true;
                                  }),
              c.step)
        << c.fault;
    EXPECT_EQ(models.size(), c.step == WmiStep::None ? 1u : 0u) << c.fault;
    EXPECT_EQ(f.machine.wmiReleases, c.releases) << c.fault;
    EXPECT_TRUE(f.machine.open.allClosed()) << c.fault;
  }
}

}  // namespace
}  // namespace dravik
