#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time:
#   tests/fuzz/run.sh [--seconds N] [--jobs J] [--build DIR] [TARGET...]
# Seeds come from make_seeds (the unit tests' fixtures) and tests/fuzz/corpus/<target>/ (inputs
# that once found a fault, kept as regressions). The working corpus stays in the build dir, so a
# later run goes on from where the last one stopped. A finding is written to DIR/findings/ and
# makes the script exit non-zero. The last line counts the targets like ctest does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# Every target, by the name of its tests/fuzz/fuzz_<name>.cpp.
targets=(
  smbios_table     # the SMBIOS structure walk, string sets, structure readers, "CNB1 " search
  smbios_exports   # OEM record, OEM strings keywords, identity fields over the fake's WMI
  serial           # the serial-number decoders (GetDate, GetRawData, GetCountryCode)
  boot_ini         # the boot.ini patcher
  drive_layout     # the host build's drive-layout computation
  reg_file         # the host build's .reg reader
  profile          # the host build's private-profile reader
  ntfs_disk        # the raw NTFS reader over a whole disk
  ntfs_record      # FILE records, update sequences, index nodes
  dmi_options      # the vendor DMI option decoding: OEM strings, FBYTE, the vendor library's texts
  vhd_image        # the virtual hard disk reader of captured disks
  smbios_dump      # the host build's smbios.bin reader and the problems it names
  wmi_ini          # the host build's wmi.ini reader and the problems it names
  windows_path     # the host build's Windows path resolver (the text part)
  utf8             # the UTF-8 codec and the JSON string literal
)

seconds=60
jobs=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))
build="$root/build/fuzz"
only=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) only+=("$1"); shift ;;
  esac
done
[ ${#only[@]} -eq 0 ] || targets=("${only[@]}")

# A fuzz_*.cpp that is not listed would build but never run.
for source in "$here"/fuzz_*.cpp; do
  name=$(basename "$source" .cpp); name=${name#fuzz_}
  listed=0
  for t in "${targets[@]}"; do [ "$t" = "$name" ] && listed=1; done
  if [ $listed -eq 0 ] && [ ${#only[@]} -eq 0 ]; then
    echo "run.sh: $source is not in the targets list" >&2; exit 2
  fi
done

cxx=${CXX_FUZZ:-$(command -v clang++ || true)}
[ -n "$cxx" ] || { echo "run.sh: clang++ is needed for libFuzzer" >&2; exit 2; }
# A build dir configured from another source tree (another checkout, or tests/fuzz alone) is
# configured afresh; its corpus stays.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# The fuzz preset: the project's own libraries, built with clang and the fuzzer's coverage.
(cd "$root" && cmake --preset fuzz -B "$build" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null)
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

rm -rf "$build/seeds"
"$build/bin/make_seeds" "$build/seeds" "$root"
mkdir -p "$build/findings" "$build/logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {  # name
  local name=$1 corpus="$build/corpus/$1"
  mkdir -p "$corpus"
  local inputs=("$corpus")
  [ -d "$build/seeds/$name" ] && inputs+=("$build/seeds/$name")
  [ -d "$here/corpus/$name" ] && inputs+=("$here/corpus/$name")
  # -timeout: one input that takes this long is a finding (a loop the data can make endless).
  "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "${inputs[@]}" \
    >"$build/logs/$name.log" 2>&1
}

declare -A pids
for name in "${targets[@]}"; do
  [ -f "$here/fuzz_$name.cpp" ] || { echo "run.sh: no fuzz_$name.cpp" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$name" &
  pids[$name]=$!
done

failed=0
for name in "${targets[@]}"; do
  if wait "${pids[$name]}"; then
    runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$build/logs/$name.log" | grep -Eo '[0-9]+$' || echo '?')
    echo "fuzz $name: passed ($runs runs in ${seconds}s)"
  else
    failed=$((failed + 1))
    echo "fuzz $name: FAILED (log $build/logs/$name.log, input in $build/findings/)"
    tail -n 40 "$build/logs/$name.log"
  fi
done

total=${#targets[@]}
echo "$(( (total - failed) * 100 / total ))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
