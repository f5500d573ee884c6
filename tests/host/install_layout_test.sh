#!/usr/bin/env bash
# The host build's install layout: `cmake --install` into a fresh prefix lays out bin/dravik,
# lib/libdravik.so, include/dravik/dravik.h, the man page and the bash completion; the installed
# command finds the installed library and calls it; `dravik --help`, `man dravik` and the
# completion work from the prefix; the library exports C names only, every one of the export
# table.
#
#   install_layout_test.sh BUILD_DIR
set -euo pipefail

build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

installed="bin/dravik lib/libdravik.so include/dravik/dravik.h share/man/man1/dravik.1
  share/bash-completion/completions/dravik lib/dravik/stand-ins/Velbrix.dll"
for f in $installed; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
echo "installed:" $installed

# The installed command, moved away from the build tree, loads the installed library.
machine=$prefix/machine
mkdir -p "$machine/dosdevices"
out=$("$prefix/bin/dravik" --machine "$machine" GetCountryAbbrName) ||
  fail "the installed dravik did not run: $out"
grep -qx 'result=1' <<<"$out" || fail "GetCountryAbbrName through the installed command: $out"
# No Geo key on the empty machine: GetUserGeoID answers the world, whose code is "XX".
grep -qx 'pAbbrName=XX' <<<"$out" || fail "GetCountryAbbrName on an empty machine: $out"

# A capture's vendor texts (system32/Velbrix.cfg, no Velbrix.dll) replay through the installed
# stand-in, as through a stand-in put beside them by hand; inspect names the one it used.
capture=$prefix/capture
mkdir -p "$capture/system32"
printf 'type1=Velbrix CDS_D HDRBDRW\noptions=tvout ntsc pal\n' >"$capture/system32/Velbrix.cfg"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"CurrentVersion"="6.0"\n' \
  >"$capture/registry.reg"
cp -r "$capture" "$prefix/by-hand"
cp "$prefix/lib/dravik/stand-ins/Velbrix.dll" "$prefix/by-hand/system32/"
for e in GetCPCVersion GetCPCTVOut; do
  got=$("$prefix/bin/dravik" --machine "$capture" "$e") || fail "$e on the capture"
  [ "$got" = "$("$prefix/bin/dravik" --machine "$prefix/by-hand" "$e")" ] || fail "$e through the installed stand-in: $got"
done
[ "$("$prefix/bin/dravik" --machine "$capture" GetCPCVersion)" = result=1 ] || fail "GetCPCVersion on the capture"
"$prefix/bin/dravik" --machine "$capture" inspect | grep -qF "vendor_library_file:     \"the stand-in $prefix/bin/../lib/dravik/stand-ins/Velbrix.dll, for system32/Velbrix.cfg\"" ||
  fail "inspect does not name the installed stand-in: $("$prefix/bin/dravik" --machine "$capture" inspect | grep vendor_library)"
echo "the installed stand-in: ok"

exported=$(nm -D --defined-only "$prefix/lib/libdravik.so" | awk '$2 == "T" { print $3 }' | sort)
[ -n "$exported" ] || fail "no exported functions read from lib/libdravik.so"
grep -q '^_Z' <<<"$exported" && fail "lib/libdravik.so exports C++ symbols:
$(grep '^_Z' <<<"$exported" | head -5)"
listed=$("$prefix/bin/dravik" --list | sed 's/(.*//' | sort)
missing=$(comm -23 <(echo "$listed") <(echo "$exported"))
[ -z "$missing" ] || fail "lib/libdravik.so does not export: $missing"
echo "lib/libdravik.so exports:" $exported

# --help, man dravik and the completion, from the prefix.
help=$("$prefix/bin/dravik" --help) || fail "dravik --help"
for word in --machine --trace --json DRAVIK_MACHINE DRAVIK_TRACE DRAVIK_TIME_SCALE DRAVIK_MODULE_DIR \
            DRAVIK_WMI_FAIL DRAVIK_NOTICES "exit status" "0x prefix"; do
  grep -qF -- "$word" <<<"$help" || fail "dravik --help does not name $word"
done
page=$(MANPATH=$prefix/share/man MANWIDTH=200 man dravik 2>&1) || fail "man dravik: $page"
for name in $listed DRAVIK_MACHINE DRAVIK_NOTICES "EXIT STATUS" "0x prefix"; do
  grep -qF -- "$name" <<<"$page" || fail "man dravik does not name $name"
done
# The page is made from plain text: no Markdown marks show in it.
! grep -n '`' <<<"$page" || fail "man dravik shows Markdown backticks"
grep -qF -- "1 with the text; -1 without SMBIOS data or without a System Information structure." \
  <<<"$page" || fail "man dravik lacks GetUUID's results"
complete_words() {  # the words the completion offers for the command line "$@" (last word: current)
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _dravik; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$prefix/share/bash-completion/completions/dravik" dravik "$@"
}
[ "$(complete_words GetUU)" = GetUUID ] || fail "completion of GetUU: $(complete_words GetUU)"
[ "$(complete_words --ma)" = --machine ] || fail "completion of --ma: $(complete_words --ma)"
[ "$(complete_words --machine "$prefix/mach")" = "$prefix/machine" ] ||
  fail "completion of a --machine folder: $(complete_words --machine "$prefix/mach")"
[ "$(complete_words --machine "$prefix/machine" help GetKXM)" = GetKXModel ] ||
  fail "completion after help: $(complete_words --machine "$prefix/machine" help GetKXM)"
[ "$(complete_words inspect --j)" = --json ] || fail "completion after inspect"
# A folder with blanks is one word; no option is offered twice.
mkdir -p "$prefix/two words/machine"
[ "$(complete_words --machine "$prefix/two")" = "$prefix/two words" ] ||
  fail "completion of a folder with a blank: $(complete_words --machine "$prefix/two" | cat -A)"
[ "$(complete_words --machine "$prefix/two\ w")" = "$prefix/two words" ] ||
  fail "completion of a folder typed with an escaped blank: $(complete_words --machine "$prefix/two\ w")"
[ -z "$(complete_words inspect --json --j)" ] || fail "inspect --json offers: $(complete_words inspect --json --j)"
[ "$(complete_words --trace --t)" = "" ] || fail "--trace offered again: $(complete_words --trace --t)"
[ "$(complete_words --trace --j)" = --json ] || fail "completion of --j after --trace: $(complete_words --trace --j)"
[ "$(complete_words inspect --json --co)" = --color ] || fail "completion of inspect --co: $(complete_words inspect --json --co)"
[ "$(complete_words inspect --color = a | tr '\n' ' ')" = "always auto " ] ||
  fail "completion of inspect --color=a: $(complete_words inspect --color = a)"
[ "$(complete_words inspect --color = | tr '\n' ' ')" = "always never auto " ] ||
  fail "completion of inspect --color=: $(complete_words inspect --color =)"
[ "$(complete_words rep)" = report ] || fail "completion of rep: $(complete_words rep)"
[ "$(complete_words report --o)" = --out ] || fail "completion after report: $(complete_words report --o)"
# capture's folder and ChangeBootIni's path: folders and files there, an option only when asked for.
mkdir -p "$prefix/out-folder"
: >"$prefix/boot.ini"
[ "$(complete_words capture "$prefix/out-")" = "$prefix/out-folder" ] ||
  fail "completion of capture's folder: $(complete_words capture "$prefix/out-")"
[ -z "$(complete_words capture "")" ] || [ "$(complete_words capture "" | grep -c -- '^-')" = 0 ] ||
  fail "completion after capture offers an option: $(complete_words capture "")"
[ "$(complete_words capture --h)" = --help ] || fail "completion of capture --h: $(complete_words capture --h)"
[ -z "$(complete_words capture "$prefix/out-folder" "$prefix/out-")" ] || fail "completion of a second capture folder"
[ "$(complete_words ChangeBootIni "$prefix/boot.")" = "$prefix/boot.ini" ] ||
  fail "completion of ChangeBootIni's path: $(complete_words ChangeBootIni "$prefix/boot.")"
echo "--help, man dravik and the completion: ok"
echo "install layout: ok"
