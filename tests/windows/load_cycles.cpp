// Dravik.dll loaded and unloaded as a set-up program does it (NSIS's "?u" unloads it after every
// call): LoadLibraryW, one query export, FreeLibrary, over and over. After cycle 10 (whatever a
// first load sets up once is set up by then) and after the last cycle the process must have as
// many free TLS indexes, as many private bytes (to within a page) and the same next handle value
// as before.
//
//   dravik_load_cycles [CYCLES]   (10000 when not given)
// Exit 0 when nothing grew, 1 when something did or the library misbehaved.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "loaded_dll.h"

namespace {

struct Figures {
  unsigned freeTlsIndexes;
  SIZE_T privateBytes;
  ULONG_PTR nextHandle;
};

// How many TlsAlloc still gives, every one of them given back.
unsigned FreeTlsIndexes() {
  std::vector<DWORD> taken;
  for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
  for (DWORD index : taken) TlsFree(index);
  return static_cast<unsigned>(taken.size());
}

// The commit charge: PrivateUsage, which Wine leaves 0; PagefileUsage is the same figure on
// Windows and the one Wine fills.
SIZE_T PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(),
                            reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
    return 0;
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

// The value a new handle gets: the lowest free slot, so it climbs when handles are kept.
ULONG_PTR NextHandle() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(event);
  return reinterpret_cast<ULONG_PTR>(event);
}

Figures Measure() { return {FreeTlsIndexes(), PrivateBytes(), NextHandle()}; }

void Show(const char* when, const Figures& f) {
  std::printf("%s: %u free TLS indexes, %lu private bytes, next handle %#lx\n", when,
              f.freeTlsIndexes, static_cast<unsigned long>(f.privateBytes),
              static_cast<unsigned long>(f.nextHandle));
}

}  // namespace

int main(int argc, char** argv) {
  const long cycles = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  if (cycles < 10) {
    std::fprintf(stderr, "usage: dravik_load_cycles [CYCLES >= 10]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // a process that dies mid-way still shows the rest
  const std::wstring path = DllPath();
  Figures early{};
  const DWORD start = GetTickCount();
  for (long cycle = 1; cycle <= cycles; ++cycle) {
    const HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
      std::printf("cycle %ld: LoadLibraryW failed, error %lu\n", cycle, GetLastError());
      return 1;
    }
    using QueryFn = int(__cdecl*)(void);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "GetCNBInstallType")));
    const int answer = query != nullptr ? query() : -100;
    FreeLibrary(module);
    if (answer < -1 || answer > 3 || GetModuleHandleW(L"Dravik.dll") != nullptr) {
      std::printf("cycle %ld: GetCNBInstallType %d, library %s after FreeLibrary\n", cycle,
                  answer, GetModuleHandleW(L"Dravik.dll") != nullptr ? "still loaded" : "gone");
      return 1;
    }
    if (cycle == 10) {
      early = Measure();
      Show("after cycle 10", early);
    }
  }
  const Figures late = Measure();
  char when[64];
  std::snprintf(when, sizeof when, "after cycle %ld", cycles);
  Show(when, late);
  std::printf("%ld cycles in %lu ms\n", cycles, static_cast<unsigned long>(GetTickCount() - start));
  bool kept = false;
  if (late.freeTlsIndexes != early.freeTlsIndexes) {
    std::printf("FAIL: %d TLS indexes kept\n",
                static_cast<int>(early.freeTlsIndexes) - static_cast<int>(late.freeTlsIndexes));
    kept = true;
  }
  // One page is allowed for the heap's own rounding, seen once in a run beside a busy ring;
  // anything a load kept, even a few bytes, would be thousands of bytes after these cycles.
  if (late.privateBytes > early.privateBytes + 4096 || late.privateBytes < early.privateBytes) {
    std::printf("FAIL: %ld private bytes kept\n",
                static_cast<long>(late.privateBytes) - static_cast<long>(early.privateBytes));
    kept = true;
  }
  if (late.nextHandle != early.nextHandle) {
    std::printf("FAIL: handles kept (the next handle went from %#lx to %#lx)\n",
                static_cast<unsigned long>(early.nextHandle),
                static_cast<unsigned long>(late.nextHandle));
    kept = true;
  }
  return kept ? 1 : 0;
}
