// COM and WMI, one step per call, each interface released by its object's destructor.
#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "platform/win32/adapters.h"
#include "platform/win32/variant.h"
#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

namespace {

// A BSTR for the length of one call.
class OwnedBstr {
 public:
  explicit OwnedBstr(const std::u16string& text) : bstr_(SysAllocString(Wide(text))) {}
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  ~OwnedBstr() { SysFreeString(bstr_); }
  BSTR get() const { return bstr_; }

 private:
  BSTR bstr_;
};

template <class Interface>
class ComObject {
 public:
  explicit ComObject(Interface* object) : object_(object) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  ~ComObject() {
    if (object_ != nullptr) object_->Release();
  }

 protected:
  Interface* object_;
};

class Win32WmiObject final : public WmiObject, ComObject<IWbemClassObject> {
 public:
  using ComObject::ComObject;

  bool get(const std::u16string& property, Variant& out) override {
    VARIANT value;
    VariantInit(&value);
    const std::u16string name = property;
    if (FAILED(object_->Get(Wide(name), 0, &value, nullptr, nullptr))) return false;
    out = FromVariant(value);
    VariantClear(&value);
    return true;
  }
};

class Win32WmiEnumerator final : public WmiEnumerator, ComObject<IEnumWbemClassObject> {
 public:
  using ComObject::ComObject;

  std::unique_ptr<WmiObject> next() override {
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    object_->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned);
    if (returned == 0 || object == nullptr) return nullptr;
    return std::make_unique<Win32WmiObject>(object);
  }
};

class Win32WmiServices final : public WmiServices, ComObject<IWbemServices> {
 public:
  using ComObject::ComObject;

  bool setProxyBlanket() override {
    return SUCCEEDED(CoSetProxyBlanket(object_, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                       RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE,
                                       nullptr, EOAC_NONE));
  }

  std::unique_ptr<WmiEnumerator> execQuery(const std::u16string& query) override {
    const OwnedBstr language(u"WQL");
    const OwnedBstr text(query);
    IEnumWbemClassObject* enumerator = nullptr;
    const HRESULT hr = object_->ExecQuery(
        language.get(), text.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
        nullptr, &enumerator);
    if (FAILED(hr) || enumerator == nullptr) return nullptr;
    return std::make_unique<Win32WmiEnumerator>(enumerator);
  }
};

class Win32WmiLocator final : public WmiLocator, ComObject<IWbemLocator> {
 public:
  using ComObject::ComObject;

  std::unique_ptr<WmiServices> connectServer(const std::u16string& nameSpace) override {
    const OwnedBstr ns(nameSpace);
    IWbemServices* services = nullptr;
    const HRESULT hr =
        object_->ConnectServer(ns.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    if (FAILED(hr) || services == nullptr) return nullptr;
    return std::make_unique<Win32WmiServices>(services);
  }
};

}  // namespace

Win32Wmi::~Win32Wmi() {
  if (turn_ != nullptr) CloseHandle(turn_);
}

void Win32Wmi::beginQuery() {
  void* turn = InterlockedCompareExchangePointer(&turn_, nullptr, nullptr);
  if (turn == nullptr) {
    HANDLE made = CreateMutexW(nullptr, FALSE, nullptr);
    if (made == nullptr) return;  // the query then runs as it would alone
    turn = InterlockedCompareExchangePointer(&turn_, made, nullptr);
    if (turn == nullptr) {
      turn = made;
    } else {
      CloseHandle(made);  // another thread's came first
    }
  }
  WaitForSingleObject(turn, INFINITE);
}

// A thread that did not get the turn (no mutex could be made) is refused here, harmlessly.
void Win32Wmi::endQuery() {
  if (turn_ != nullptr) ReleaseMutex(turn_);
}

std::int32_t Win32Wmi::coInitialize() { return CoInitialize(nullptr); }

void Win32Wmi::coUninitialize() { CoUninitialize(); }

std::unique_ptr<WmiLocator> Win32Wmi::createLocator() {
  IWbemLocator* locator = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWbemLocator, reinterpret_cast<void**>(&locator));
  if (FAILED(hr) || locator == nullptr) return nullptr;
  return std::make_unique<Win32WmiLocator>(locator);
}

}  // namespace dravik::platform::win32
