#!/usr/bin/env bash
# The Windows build's install layout: `cmake --install` into a fresh prefix, the files a caller
# needs in their places, Dravik.dll and dravik.exe importing only Windows system DLLs, and both
# import libraries linked by a caller of their own kind and run under Wine.
#
#   install_layout_test.sh BUILD_DIR SOURCE_DIR C_COMPILER
set -euo pipefail

build=$1
source=$2
cc=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$(mktemp -d "$build/install-test.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/Dravik.dll bin/dravik.exe include/dravik/dravik.h lib/libDravik.dll.a lib/Dravik.lib \
         lib/Dravik.def; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
echo "installed: bin/Dravik.dll bin/dravik.exe include/dravik/dravik.h lib/libDravik.dll.a lib/Dravik.lib lib/Dravik.def"

# The debug files are for support, installed only on request, beside the stripped modules.
for f in bin/Dravik.dll.debug bin/dravik.exe.debug; do
  [ ! -e "$prefix/$f" ] || fail "$f is installed without --component debug"
done
cmake --install "$build" --prefix "$prefix" --component debug >/dev/null
"$source/tests/windows/stripped_test.sh" "$prefix/bin" || fail "the installed modules"

# Windows' own DLLs only: the runtime is linked statically (no libstdc++, libgcc or winpthread).
system_dlls=" advapi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll \
user32.dll version.dll "
for module in bin/Dravik.dll bin/dravik.exe; do
  imports=$(i686-w64-mingw32-objdump -p "$prefix/$module" | sed -n 's/^\tDLL Name: //p')
  [ -n "$imports" ] || fail "$module: no import table read"
  for dll in $imports; do
    lower=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
    case "$system_dlls" in
      *" $lower "*) ;;
      *) fail "$module imports $dll, which is not a Windows system DLL" ;;
    esac
  done
  echo "$module imports:" $imports
done

# The installed .def names what Dravik.dll exports, no internal names.
exported=$(i686-w64-mingw32-objdump -p "$prefix/bin/Dravik.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' | sort)
listed=$(sed -n '/^EXPORTS/,$p' "$prefix/lib/Dravik.def" | sed '1d;s/^[ \t]*//;s/[ \t]*$//;/^$/d' | sort)
[ "$exported" = "$listed" ] || fail "lib/Dravik.def does not list the DLL's exports:
$(diff <(echo "$exported") <(echo "$listed"))"
grep -q '=' "$prefix/lib/Dravik.def" && fail "lib/Dravik.def holds an internal name"

# Dravik.lib: an import for every export, under the names an MSVC caller's objects use.
symbols=$(llvm-nm "$prefix/lib/Dravik.lib" 2>/dev/null)
for name in $listed; do
  case "$name" in
    \?*) imp="__imp_$name" ;;
    *) imp="__imp__$name" ;;
  esac
  grep -qxF "00000000 T $imp" <<<"$symbols" || fail "lib/Dravik.lib has no $imp"
done

work=$prefix/callers
mkdir -p "$work"
cp "$prefix/bin/Dravik.dll" "$work/"
"$cc" -std=c99 -Wall -Werror -o "$work/c_caller.exe" "$source/tests/windows/install/c_caller.c" \
  -I "$prefix/include" -L "$prefix/lib" -lDravik
clang --target=i686-pc-windows-msvc -O2 -c -o "$work/msvc_caller.obj" \
  "$source/tests/windows/install/msvc_caller.cpp"
lld-link /nologo /nodefaultlib /subsystem:console /entry:Start /out:"$work/msvc_caller.exe" \
  "$work/msvc_caller.obj" "$prefix/lib/Dravik.lib"

# The header's callers, C and C++, with both import libraries: GetCPCVersionFromBios() of
# dravik.h must reach the decorated export. The MSVC links take KERNEL32 from an import library
# made here (no Windows SDK for the MSVC ABI).
printf 'LIBRARY kernel32.dll\nEXPORTS\n  GetModuleHandleW@4\n  GetProcAddress@8\n' >"$work/kernel32.def"
llvm-dlltool -m i386 -k -D kernel32.dll -d "$work/kernel32.def" -l "$work/kernel32.lib"
header_callers=()
for lang in c c++; do
  name=header_caller_${lang//+/x}
  "$cc" -x "$lang" -Wall -Wextra -Werror -nostartfiles -e _Start@0 -o "$work/mingw_$name.exe" \
    "$source/tests/windows/install/header_caller.c" -I "$prefix/include" -L "$prefix/lib" -lDravik \
    -lkernel32
  clang --target=i686-pc-windows-msvc -O2 -Wall -Werror -x "$lang" -c -o "$work/msvc_$name.obj" \
    -I "$prefix/include" -isystem /usr/i686-w64-mingw32/include \
    "$source/tests/windows/install/header_caller.c"
  lld-link /nologo /nodefaultlib /subsystem:console /entry:Start /out:"$work/msvc_$name.exe" \
    "$work/msvc_$name.obj" "$prefix/lib/Dravik.lib" "$work/kernel32.lib"
  header_callers+=("mingw_$name" "msvc_$name")
done

for caller in c_caller msvc_caller "${header_callers[@]}"; do
  set +e
  DRAVIK_WINEPREFIX=$build/wineprefix "$source/scripts/wine-run" "$work/$caller.exe"
  status=$?
  set -e
  [ "$status" = 7 ] || fail "$caller.exe, linked against the installed import library, exited $status"
  echo "$caller.exe: linked, loaded Dravik.dll and called it"
done
echo "install layout: ok"
