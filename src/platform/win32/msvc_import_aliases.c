/* Part of lib/Dravik.lib, never of Dravik.dll: dravik.h declares GetCPCVersionFromBios with C
 * linkage, while the DLL exports it only as ?GetCPCVersionFromBios@@YAHXZ. The plain name
 * (and its __imp_ pointer, for callers that declare it dllimport) forwards to the decorated
 * import. An object of its own, compiled for the MSVC ABI, because llvm-dlltool's weak aliases
 * are not SAFESEH-compatible and an x86 link with /SAFESEH refuses them. */
__declspec(dllimport) int __cdecl DecoratedGetCPCVersionFromBios(void) __asm__(
    "?GetCPCVersionFromBios@@YAHXZ");

int __cdecl GetCPCVersionFromBios(void) { return DecoratedGetCPCVersionFromBios(); }

int(__cdecl *const ImportedGetCPCVersionFromBios)(void) __asm__(
    "__imp__GetCPCVersionFromBios") = GetCPCVersionFromBios;
