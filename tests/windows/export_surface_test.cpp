// The export surface of Dravik.dll as a caller sees it: the names in the file's PE export table
// against the library's export table (src/exports/export_table.cpp), and the calling convention of
// every export, checked on the stack pointer around a call through GetProcAddress.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "exports/export_table.h"
#include "loaded_dll.h"

// Calls `fn` with `count` 32-bit arguments pushed as a C caller pushes them (the first lowest),
// from a 16-byte aligned block, and stores in *moved how far the callee moved ESP: 0 for a
// caller-cleans (cdecl) function, 4 * count for one that pops its own arguments (stdcall).
// Written out in assembly so that no compiler-made stack adjustment sits between the two
// readings of ESP.
extern "C" std::int32_t CallChecked(const void* fn, const std::uint32_t* args,
                                    std::uint32_t count, std::int32_t* moved);
asm(R"(
    .text
    .globl _CallChecked
    .def _CallChecked; .scl 2; .type 32; .endef
_CallChecked:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    subl $4, %esp               # -16(%ebp): ESP just before the call
    movl 16(%ebp), %ecx         # count
    leal 0(,%ecx,4), %eax
    movl %esp, %esi
    subl %eax, %esi
    andl $-16, %esi
    movl %esi, %esp             # the arguments' block
    movl 12(%ebp), %edx         # args
    xorl %ebx, %ebx
1:  cmpl %ecx, %ebx
    jae 2f
    movl (%edx,%ebx,4), %eax
    movl %eax, (%esp,%ebx,4)
    incl %ebx
    jmp 1b
2:  movl %esp, -16(%ebp)
    call *8(%ebp)
    movl %esp, %ecx
    subl -16(%ebp), %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

namespace {

using dravik::ExportInfo;
using dravik::ParamKind;

// ---------------------------------------------------------------------------------------------
// The PE export table, read from the file as any tool reads it: every read bounds-checked.

struct PeExports {
  std::string error;  // empty when the table was read
  WORD machine = 0;
  WORD magic = 0;
  WORD characteristics = 0;
  std::string dllName;
  DWORD functionCount = 0;
  std::vector<std::string> names;
};

PeExports Failed(const char* why) {
  PeExports failed;
  failed.error = why;
  return failed;
}

class PeFile {
 public:
  explicit PeFile(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  template <class T>
  bool load(std::size_t offset, T& out) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes_.data() + offset, sizeof(T));
    return true;
  }

  bool cString(std::size_t offset, std::string& out) const {
    out.clear();
    for (std::size_t i = offset; i < bytes_.size(); ++i) {
      if (bytes_[i] == 0) return true;
      out += static_cast<char>(bytes_[i]);
    }
    return false;
  }

  std::vector<IMAGE_SECTION_HEADER> sections;

  // The file offset of a relative virtual address; 0 when no section holds it.
  std::size_t offsetOf(DWORD rva) const {
    for (const auto& s : sections) {
      const DWORD size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size)
        return std::size_t{s.PointerToRawData} + (rva - s.VirtualAddress);
    }
    return 0;
  }

 private:
  std::vector<unsigned char> bytes_;
};

PeExports ReadPeExports(const std::wstring& path) {
  PeExports out;
  std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
  if (!in) {
    out.error = "cannot open the DLL";
    return out;
  }
  PeFile pe(std::vector<unsigned char>{std::istreambuf_iterator<char>(in), {}});
  IMAGE_DOS_HEADER dos{};
  DWORD signature = 0;
  IMAGE_FILE_HEADER file{};
  IMAGE_OPTIONAL_HEADER32 optional{};
  if (!pe.load(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return Failed("no MZ header");
  const auto peOffset = static_cast<std::size_t>(dos.e_lfanew);
  if (!pe.load(peOffset, signature) || signature != IMAGE_NT_SIGNATURE) return Failed("no PE header");
  if (!pe.load(peOffset + 4, file)) return Failed("short file header");
  out.machine = file.Machine;
  out.characteristics = file.Characteristics;
  const std::size_t optionalOffset = peOffset + 4 + sizeof file;
  if (file.SizeOfOptionalHeader < sizeof optional || !pe.load(optionalOffset, optional))
    return Failed("no PE32 optional header");
  out.magic = optional.Magic;
  for (WORD i = 0; i < file.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section{};
    if (!pe.load(optionalOffset + file.SizeOfOptionalHeader + i * sizeof section, section))
      return Failed("short section table");
    pe.sections.push_back(section);
  }
  if (optional.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return Failed("no data directories");
  const IMAGE_DATA_DIRECTORY dir = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  IMAGE_EXPORT_DIRECTORY exports{};
  if (dir.VirtualAddress == 0 || !pe.load(pe.offsetOf(dir.VirtualAddress), exports))
    return Failed("no export directory");
  if (!pe.cString(pe.offsetOf(exports.Name), out.dllName)) return Failed("bad DLL name");
  out.functionCount = exports.NumberOfFunctions;
  const std::size_t names = pe.offsetOf(exports.AddressOfNames);
  for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
    DWORD rva = 0;
    std::string name;
    if (names == 0 || !pe.load(names + 4 * i, rva) || !pe.cString(pe.offsetOf(rva), name))
      return Failed("bad name table");
    out.names.push_back(name);
  }
  return out;
}

std::set<std::string> TableSymbols() {
  std::set<std::string> symbols;
  for (const ExportInfo& e : dravik::Exports()) symbols.insert(std::string(e.windowsSymbol));
  return symbols;
}

const char kDecorated[] = "?GetCPCVersionFromBios@@YAHXZ";

TEST(ExportSurface, DllIsPe32ForI386) {
  const PeExports pe = ReadPeExports(DllPath());
  ASSERT_EQ(pe.error, "");
  EXPECT_EQ(pe.machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(pe.magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_NE(pe.characteristics & IMAGE_FILE_DLL, 0);
  EXPECT_EQ(pe.dllName, "Dravik.dll");
}

TEST(ExportSurface, NamesAreExactlyTheExportTable) {
  const PeExports pe = ReadPeExports(DllPath());
  ASSERT_EQ(pe.error, "");
  const std::set<std::string> exported(pe.names.begin(), pe.names.end());
  EXPECT_EQ(exported.size(), pe.names.size()) << "a name is exported twice";
  EXPECT_EQ(exported, TableSymbols());
  // Every function has its name: nothing is exported by ordinal only.
  EXPECT_EQ(pe.functionCount, pe.names.size());
  // The loader finds each by that name.
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr) << GetLastError();
  for (const auto& name : pe.names) EXPECT_NE(dll.proc(name.c_str()), nullptr) << name;
}

TEST(ExportSurface, OnlyGetCPCVersionFromBiosIsDecorated) {
  const PeExports pe = ReadPeExports(DllPath());
  ASSERT_EQ(pe.error, "");
  for (const auto& name : pe.names) {
    if (name == kDecorated) continue;
    // No C++ decoration, no stdcall "@n", no leading underscore.
    EXPECT_EQ(name.find_first_of("?@"), std::string::npos) << name;
    EXPECT_NE(name.front(), '_') << name;
  }
  const ExportInfo* row = dravik::FindExport("GetCPCVersionFromBios");
  ASSERT_NE(row, nullptr) << "GetCPCVersionFromBios is not in the export table";
  EXPECT_EQ(row->windowsSymbol, kDecorated);
  EXPECT_NE(std::find(pe.names.begin(), pe.names.end(), kDecorated), pe.names.end());
  LoadedDll dll;
  EXPECT_EQ(dll.proc("GetCPCVersionFromBios"), nullptr) << "exported undecorated as well";
}

// ---------------------------------------------------------------------------------------------
// The calling convention: each export called with the caller removing the arguments.

int __cdecl CdeclSum(int a, int b) { return a + b; }
int __stdcall StdcallSum(int a, int b) { return a + b; }

TEST(Cdecl, CheckerTellsTheConventionsApart) {
  const std::uint32_t args[] = {40, 2};
  std::int32_t moved = -1;
  EXPECT_EQ(CallChecked(reinterpret_cast<const void*>(&CdeclSum), args, 2, &moved), 42);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(CallChecked(reinterpret_cast<const void*>(&StdcallSum), args, 2, &moved), 42);
  EXPECT_EQ(moved, 8);
}

// One argument of a call: an integer, or a narrow or wide string in a buffer of its own.
struct Arg {
  enum Kind { Int, Narrow, Wide } kind;
  int value = 0;
  std::string narrow;
  std::wstring wide;
};
Arg I(int v) { return {Arg::Int, v, {}, {}}; }
Arg N(const char* s) { return {Arg::Narrow, 0, s, {}}; }
Arg W(const wchar_t* s) { return {Arg::Wide, 0, {}, s}; }

// The exports that change disks, volumes or files, called so that they fail before they touch
// anything: a disk or partition that does not exist, a path that is not there, a letter that
// is no drive.
struct FailEarly {
  const char* name;
  std::vector<Arg> args;
  int result;
};
const FailEarly kFailEarly[] = {
    {"ChangeBootIni", {N("C:\\no such folder\\boot.ini"), I(1)}, 0},
    // No partition of disk 99 holds the settings file and Type 0 writes no script, so Diskpart
    // is not started.
    {"CreatePartition", {I(99), I(0), I(1), I(5000), W(L"X")}, 0},
    {"Format", {W(L"1"), I(0)}, 0},
    {"HideAndDismountKXDPartition", {W(L"1")}, 0},
    {"RecursiveDelDir", {N("C:\\no such folder"), I(1)}, 0},
    {"SetBootPartition", {I(0)}, 0},
    {"SetMBR", {I(99), W(L"Probe"), I(0), I(0)}, 0},
    // No Letrim.exe beside the library, or no partition of disk 0 with the settings file.
    {"ShowKXDPartitionAndDelHiberFile", {W(L"Q")}, 0},
    {"UnMount", {I(99), W(L"1")}, 0},
};

const FailEarly* FindFailEarly(std::string_view name) {
  for (const auto& f : kFailEarly)
    if (name == f.name) return &f;
  return nullptr;
}

bool IsInteger(ParamKind kind) { return kind == ParamKind::Int || kind == ParamKind::Unsigned; }
bool IsNarrow(ParamKind kind) { return kind == ParamKind::InNarrow || kind == ParamKind::OutNarrow; }

constexpr unsigned char kGuard = 0xCC;
constexpr std::size_t kGuardBytes = 16;

// The buffers of one call: each holds the argument's text (or zeros) in the documented size (260
// characters for a string the export only reads), then guard bytes that the export must leave
// alone.
class CallFrame {
 public:
  std::uint32_t add(const dravik::ParamInfo& p, const Arg* arg) {
    if (IsInteger(p.kind)) return static_cast<std::uint32_t>(arg == nullptr ? 0 : arg->value);
    const std::size_t unit = IsNarrow(p.kind) ? 1 : sizeof(wchar_t);
    const std::size_t chars = p.size > 0 ? p.size : 260;
    auto buffer = std::make_unique<std::vector<unsigned char>>(chars * unit + kGuardBytes, 0);
    std::fill(buffer->begin() + static_cast<std::ptrdiff_t>(chars * unit), buffer->end(), kGuard);
    if (arg != nullptr && arg->kind == Arg::Narrow)
      std::memcpy(buffer->data(), arg->narrow.c_str(), arg->narrow.size() + 1);
    if (arg != nullptr && arg->kind == Arg::Wide)
      std::memcpy(buffer->data(), arg->wide.c_str(), (arg->wide.size() + 1) * sizeof(wchar_t));
    guards_.push_back({buffer.get(), chars * unit});
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer->data()));
    buffers_.push_back(std::move(buffer));
    return address;
  }

  bool guardsIntact() const {
    for (const auto& [buffer, end] : guards_)
      if (std::any_of(buffer->begin() + static_cast<std::ptrdiff_t>(end), buffer->end(),
                      [](unsigned char b) { return b != kGuard; }))
        return false;
    return true;
  }

 private:
  std::vector<std::unique_ptr<std::vector<unsigned char>>> buffers_;
  std::vector<std::pair<const std::vector<unsigned char>*, std::size_t>> guards_;
};

TEST(Cdecl, EveryExportLeavesTheArgumentsToTheCaller) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr) << GetLastError();
  for (const ExportInfo& e : dravik::Exports()) {
    const std::string symbol(e.windowsSymbol);
    SCOPED_TRACE(symbol);
    const FARPROC proc = dll.proc(symbol.c_str());
    ASSERT_NE(proc, nullptr);
    const FailEarly* failEarly = FindFailEarly(e.name);
    if (e.changesMachine && failEarly == nullptr) {
      ADD_FAILURE() << "changes the machine: add arguments that make it fail early";
      continue;
    }
    if (failEarly != nullptr) { ASSERT_EQ(failEarly->args.size(), e.params.size()); }
    CallFrame frame;
    std::vector<std::uint32_t> args;
    for (std::size_t i = 0; i < e.params.size(); ++i) {
      const Arg* arg = failEarly == nullptr ? nullptr : &failEarly->args[i];
      if (arg != nullptr) {
        ASSERT_EQ(arg->kind == Arg::Int, IsInteger(e.params[i].kind)) << e.params[i].name;
      }
      args.push_back(frame.add(e.params[i], arg));
    }
    std::int32_t moved = -1;
    const std::int32_t result = CallChecked(reinterpret_cast<const void*>(proc), args.data(),
                                            static_cast<std::uint32_t>(args.size()), &moved);
    EXPECT_EQ(moved, 0) << "the export removed " << moved << " bytes of arguments itself";
    EXPECT_TRUE(frame.guardsIntact()) << "written past a buffer's documented size";
    if (failEarly != nullptr) { EXPECT_EQ(result, failEarly->result); }
  }
}

}  // namespace
