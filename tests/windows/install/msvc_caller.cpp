// A caller as MSVC builds one: compiled for the MSVC ABI (clang, i686-pc-windows-msvc) and linked
// by lld-link, MSVC's drop-in linker, against lib/Dravik.lib alone, without a C runtime. The
// decorated export is named as the MSVC compiler names `int GetCPCVersionFromBios()`. Exit 7
// when every import resolved and answered within its range.
extern "C" __declspec(dllimport) int __cdecl IsBrymPlatform(void);
extern "C" __declspec(dllimport) int __cdecl GetCountryAbbrName(char* pAbbrName);
__declspec(dllimport) int GetCPCVersionFromBios();

extern "C" int __stdcall Start() {
  char abbr[20] = {};
  if (GetCountryAbbrName(abbr) != 1 || abbr[3] != 0) return 1;
  if (IsBrymPlatform() < -1) return 2;
  if (GetCPCVersionFromBios() < -1) return 3;
  return 7;
}
