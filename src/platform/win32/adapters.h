// The Win32 implementation of every port: a plain mapping onto the Win32 calls, with the flags,
// sizes and order the exports' results and trace lines depend on. It is the reference the host adapter and the fake
// imitate, so it stays free of policy.
#pragma once

#include <windows.h>

#include "platform/ports.h"

namespace dravik::platform::win32 {

// SetFilePointerEx, looked up at run time (Windows 2000 and later only).
using SetFilePointerExFn = BOOL(WINAPI*)(HANDLE file, LARGE_INTEGER distance,
                                         PLARGE_INTEGER newPosition, DWORD method);

// A function found with GetProcAddress, as the type it has. The detour through void (*)() is the
// one function-pointer cast the compiler accepts without complaint.
template <class Fn>
Fn ProcAs(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

class Win32Devices final : public Devices {
 public:
  std::unique_ptr<Device> openA(const std::string& path, std::uint32_t access,
                                std::uint32_t share, std::uint32_t flagsAndAttributes) override;
  std::unique_ptr<Device> openW(const std::u16string& path, std::uint32_t access,
                                std::uint32_t share, std::uint32_t flagsAndAttributes) override;
  bool lookUpPositioning() override;

 private:
  SetFilePointerExFn setFilePointerEx_ = nullptr;  // lives as long as the process
};

class Win32Files final : public Files {
 public:
  bool existsW(const std::u16string& path) override;
  bool existsA(const std::string& path) override;
  std::uint32_t getAttributesW(const std::u16string& path) override;
  bool setAttributesW(const std::u16string& path, std::uint32_t attributes) override;
  bool deleteW(const std::u16string& path) override;
  bool removeDirectoryW(const std::u16string& path) override;
  std::unique_ptr<File> openW(const std::u16string& path, std::uint32_t access,
                              std::uint32_t share, std::uint32_t creation,
                              std::uint32_t attributes, FileSecurity security) override;
  OpenedDirectory openDirectoryW(const std::u16string& path) override;
  bool replaceW(const std::u16string& from, const std::u16string& to) override;
  std::uint32_t driveTypeW(const std::u16string& root) override;
};

class Win32Processes final : public Processes {
 public:
  std::unique_ptr<Process> shellExecute(const LaunchRecord& record) override;
};

class Win32Registry final : public Registry {
 public:
  std::unique_ptr<RegistryKey> open(Hive hive, const std::u16string& subkey,
                                    std::uint32_t access) override;
};

class Win32Debugger final : public Debugger {
 public:
  void outputW(std::u16string_view text) override;
  void outputA(std::string_view text) override;
};

// Queries take turns: a WMI provider that runs inside the caller's process (Wine's) refills one
// table per class on every query, so two queries of a class at once read each other's rows.
// The mutex is made at the first query, so that the object stays constant-initialised.
class Win32Wmi final : public Wmi {
 public:
  constexpr Win32Wmi() = default;
  ~Win32Wmi() override;
  Win32Wmi(const Win32Wmi&) = delete;
  Win32Wmi& operator=(const Win32Wmi&) = delete;

  std::int32_t coInitialize() override;
  void coUninitialize() override;
  std::unique_ptr<WmiLocator> createLocator() override;
  void beginQuery() override;
  void endQuery() override;

 private:
  void* turn_ = nullptr;  // the mutex's HANDLE
};

class Win32System final : public System {
 public:
  std::u16string moduleFileName(std::uintptr_t module) override;
  void sleep(std::uint32_t milliseconds) override;
  std::optional<OsVersion> version() override;
  std::optional<std::int32_t> userGeoId(int geoClass) override;
  bool geoInfoA(std::int32_t geoId, int geoType, std::span<char> buffer,
                std::uint16_t language) override;
  std::u16string ansiToWide(std::string_view text) override;
  std::string wideToAnsi(std::u16string_view text) override;
  std::uint32_t ansiCodePage() override;
  std::uint32_t oemCodePage() override;
  std::string wideToAnsiNoBestFit(std::u16string_view text) override;
  std::u16string systemDirectory() override;
  std::u16string windowsDirectory() override;
  std::u16string librarySystemDirectory() override;
};

class Win32Profiles final : public Profiles {
 public:
  std::u16string getString(const std::u16string& section, const std::u16string& key,
                           const std::u16string& defaultValue, std::uint32_t size,
                           const std::u16string& file) override;
};

class Win32Libraries final : public Libraries {
 public:
  std::unique_ptr<DynamicLibrary> load(const std::u16string& path) override;
};

}  // namespace dravik::platform::win32
