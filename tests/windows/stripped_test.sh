#!/usr/bin/env bash
# The shipped modules are stripped: no DWARF sections and no COFF symbol table; their debug
# information is in MODULE.debug beside each, named by the module's .gnu_debuglink, and gdb,
# given only the stripped module, turns an address inside a known function into that function
# and its source line through that file.
#
#   stripped_test.sh DIR [README]   checks DIR/Dravik.dll and DIR/dravik.exe; with README, also
#                                   its gdb and addr2line command lines, run in DIR as written
set -euo pipefail
dir=$1
readme=${2:-}
objdump=i686-w64-mingw32-objdump
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# address NAME MODULE: the load address of export NAME, from the module's own export table.
export_address() {
  local name=$2 module=$1 base index rva
  base=$("$objdump" -p "$module" | awk '/^ImageBase/{print $2}')
  index=$("$objdump" -p "$module" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n "s/^\t\[ *\([0-9]*\)\] $name\$/\1/p")
  [ -n "$index" ] || return 1
  rva=$("$objdump" -p "$module" | sed -n '/Export Address Table --/,/^$/p' |
    sed -n "s/^\t\[ *$index\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA/\1/p")
  printf '0x%x' $((0x$base + 0x$rva))
}

# symbolises MODULE ADDRESS FUNCTION SOURCE: gdb on the stripped module alone names the function
# at ADDRESS and a line of SOURCE (a file name pattern).
symbolises() {
  local module=$1 address=$2 function=$3 source=$4 out
  out=$(gdb -nx -batch -ex "info symbol $address" -ex "info line *$address" "$module" 2>&1)
  grep -q "^$function + 4 in section \.text" <<<"$out" &&
    grep -Eq "^Line [0-9]+ of \".*$source\"" <<<"$out" ||
    fail "$(basename "$module"): $address not symbolised as $function in $source:
$out"
}

for name in Dravik.dll dravik.exe; do
  module=$dir/$name
  [ -f "$module" ] || { fail "$module is missing"; continue; }
  sections=$("$objdump" -h "$module" | awk '$1 ~ /^[0-9]+$/ {print $2}')
  debug_sections=$(grep -E '^\.z?debug' <<<"$sections" || true)
  [ -z "$debug_sections" ] || fail "$name carries debug sections:" $debug_sections
  symbols=$("$objdump" -t "$module" | grep -c '^\[' || true)
  [ "$symbols" = 0 ] || fail "$name has a symbol table of $symbols entries"
  grep -qx '.gnu_debuglink' <<<"$sections" || fail "$name has no .gnu_debuglink"
  link=$("$objdump" -s -j .gnu_debuglink "$module" | sed -n 's/^ [0-9a-f]* .\{35\} *//p' | tr -d '\n')
  [[ "$link" == "$name.debug"* ]] || fail "$name's debug link names '$link', not $name.debug"
  [ -f "$module.debug" ] || { fail "$module.debug is missing"; continue; }
  "$objdump" -h "$module.debug" | grep -q ' \.debug_info ' || fail "$name.debug holds no DWARF"
  echo "$name: $(stat -c %s "$module") bytes, no debug sections, no symbols; $name.debug beside it"
done

dll=$dir/Dravik.dll
for name in GetCPCVersion SetBootPartition; do
  address=$(export_address "$dll" "$name") || { fail "Dravik.dll does not export $name"; continue; }
  symbolises "$dll" "$(printf '0x%x' $((address + 4)))" "$name" 'src/exports/[a-z]*\.cpp'
done
if [ -n "$readme" ]; then
  # ADDRESS as the README makes it: ImageBase plus an offset within the module.
  command=$(grep -o "gdb -batch [^\`]*Dravik\.dll" "$readme" || true)
  address=$(printf '0x%x' $(($(export_address "$dll" GetCPCVersion) + 4)))
  [ -n "$command" ] || fail "README.md gives no gdb command for Dravik.dll"
  out=$(cd "$dir" && eval "${command//0xADDRESS/$address}" 2>&1)
  grep -q "^GetCPCVersion + 4 in section \.text" <<<"$out" &&
    grep -Eq '^Line [0-9]+ of ".*src/exports/[a-z]*\.cpp"' <<<"$out" ||
    fail "README.md's '$command' did not give GetCPCVersion and its line at $address:
$out"
fi
if [ -n "$readme" ]; then
  # The README's addr2line line: every inlined level from the export's own first line outwards,
  # the export among the functions it names.
  command=$(grep -o "i686-w64-mingw32-addr2line -i [^\`]*Dravik\.dll\.debug 0xADDRESS" "$readme" || true)
  address=$(printf '0x%x' $(($(export_address "$dll" GetCPCVersion) + 4)))
  [ -n "$command" ] || fail "README.md gives no addr2line command for Dravik.dll.debug"
  out=$(cd "$dir" && eval "${command//0xADDRESS/$address}" 2>&1)
  grep -qx "GetCPCVersion" <<<"$out" && grep -Eq 'src/exports/[a-z]*\.cpp:[0-9]+' <<<"$out" ||
    fail "README.md's '$command' did not name GetCPCVersion and its line at $address:
$out"
fi
exe=$dir/dravik.exe
entry=$("$objdump" -f "$exe" | awk '/^start address/{print $3}')
symbolises "$exe" "$(printf '0x%x' $((entry + 4)))" mainCRTStartup 'crtexe\.c'
[ "$failures" = 0 ] && echo "stripped, and symbolised through the debug files"
