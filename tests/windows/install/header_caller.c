/* A caller of the installed dravik.h, built as C and as C++ with mingw-w64 against
 * lib/libDravik.dll.a and for the MSVC ABI (clang, lld-link) against lib/Dravik.lib, without a C
 * runtime. GetCPCVersionFromBios(), declared with C linkage, must reach the export that the DLL
 * names ?GetCPCVersionFromBios@@YAHXZ: its answer is the one GetProcAddress finds under that
 * name. Every other export is called through the header too. Exit 7 when every call answered
 * as it should. */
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
  {
    /* Every other export, linked by its header name; the ones that change the machine with
     * arguments that make them fail before they touch anything. */
    DRAVIK_WCHAR wide[DRAVIK_BRAND_NAME_CHARS];
    char narrow[DRAVIK_PLATFORM_CHARS];
    DRAVIK_WCHAR letter[DRAVIK_LETTER_CHARS] = {L'X', 0};
    DRAVIK_WCHAR shown[DRAVIK_LETTER_CHARS] = {L'Q', 0};
    const int queries[] = {IsCreateDesktopIcon(), GetCNBInstallType(), GetBrandName(wide),
                           GetNPCVersion(), GetODDConfig(), GetCPCVersion(), GetCPCTVOut(),
                           GetBurnerType(), GetUUID(wide), GetCountryCode(wide), GetDate(wide),
                           GetRawData(wide), GetInstallLabelPrint(), GetKXPlatform(narrow)};
    unsigned i;
    for (i = 0; i < sizeof queries / sizeof queries[0]; ++i)
      if (queries[i] < -1) return 6;
    (void)GetKXModel(); /* an override may give any number */
    if (ChangeBootIni("C:\\no such folder\\boot.ini", 1) != 0) return 8;
    if (CreatePartition(99, 0, 1, 5000, letter) != 0) return 9;
    if (Format(L"1", 0) != 0) return 10;
    if (HideAndDismountKXDPartition(L"1") != 0) return 11;
    if (RecursiveDelDir("C:\\no such folder", 1) != 0) return 12;
    if (SetBootPartition(0) != 0) return 13;
    if (SetMBR(99, L"Probe", 0, 0) != 0) return 14;
    if (ShowKXDPartitionAndDelHiberFile(shown) != 0) return 15;
    if (UnMount(99, L"1") != 0) return 16;
  }
  return 7;
}
