/* A caller of the installed dravik.h, built as C and as C++ with mingw-w64 against
 * lib/libDravik.dll.a and for the MSVC ABI (clang, lld-link) against lib/Dravik.lib, without a C
 * runtime. GetCPCVersionFromBios(), declared with C linkage, must reach the export that the DLL
 * names ?GetCPCVersionFromBios@@YAHXZ: its answer is the one GetProcAddress finds under that
 * name. Exit 7 when every call answered as it should. */
#include <dravik/dravik.h>

/* The two KERNEL32 functions it needs, declared here: no Windows SDK headers for the MSVC ABI. */
#ifdef __cplusplus
extern "C" {
#endif
typedef struct Module *ModuleHandle;
__declspec(dllimport) ModuleHandle __stdcall GetModuleHandleW(const wchar_t *name);
__declspec(dllimport) void *__stdcall GetProcAddress(ModuleHandle module, const char *name);
#ifdef __cplusplus
}
#endif
typedef int(__cdecl *CpcFn)(void);

#ifdef __cplusplus
extern "C"
#endif
    int __stdcall Start(void) {
  char abbr[DRAVIK_COUNTRY_ABBR_CHARS] = "";
  ModuleHandle dll = GetModuleHandleW(L"Dravik.dll");
  CpcFn decorated = (CpcFn)GetProcAddress(dll, "?GetCPCVersionFromBios@@YAHXZ");
  if (dll == NULL || decorated == NULL) return 1;
  if (GetProcAddress(dll, "GetCPCVersionFromBios") != NULL) return 2; /* exported decorated only */
  if (GetCPCVersionFromBios() != decorated()) return 3;
  if (GetCountryAbbrName(abbr) != 1 || abbr[3] != 0) return 4;
  if (IsBrymPlatform() < -1 || IsBrymPlatform() > 1) return 5;
  return 7;
}
