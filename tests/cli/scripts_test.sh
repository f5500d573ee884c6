#!/usr/bin/env bash
# scripts/test and scripts/demo build with JOBS jobs: a stand-in cmake on PATH records what it is
# given and fails the first build, so nothing is built for real. A JOBS that is not a positive
# number is refused.
#
#   scripts_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "$*" >>"$CMAKE_LOG"
case "$*" in --build*) exit 1 ;; esac
STUB
chmod +x "$work/bin/cmake"
export CMAKE_LOG=$work/cmake.log

for script in test demo; do
  : >"$CMAKE_LOG"
  if JOBS=3 PATH="$work/bin:$PATH" "$source_dir/scripts/$script" >"$work/out" 2>&1; then
    echo "scripts/$script went on past a failed build"; exit 1
  fi
  grep -qx -- "--build --preset host -j 3" "$CMAKE_LOG" || { echo "scripts/$script:"; cat "$CMAKE_LOG"; exit 1; }
  for bad in 0 x -2; do
    status=0
    JOBS=$bad PATH="$work/bin:$PATH" "$source_dir/scripts/$script" >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 2 ] && grep -q "JOBS must be a positive number, not '$bad'" "$work/out" ||
      { echo "scripts/$script with JOBS=$bad: exit $status"; cat "$work/out"; exit 1; }
  done
done
# The demo says what it builds, step by step.
: >"$CMAKE_LOG"
JOBS=3 PATH="$work/bin:$PATH" "$source_dir/scripts/demo" >"$work/out" 2>&1 || true
grep -qx '== scripts/demo: building with 3 jobs (JOBS=N to change)' "$work/out"
grep -qxE '== configuring the host build \(build/host: libdravik.so, dravik\) \.\.\. done \([0-9]+ s\)' "$work/out"
grep -qx '== building the host build ... failed' "$work/out"
# scripts/test counts skipped tests apart, with their reasons, from ctest's own JUnit file: a
# project of one passing, one failing and one skipping test.
mkdir "$work/counts"
cat >"$work/counts/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.21)
project(counts NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "exit 0")
add_test(NAME fails COMMAND sh -c "exit 1")
add_test(NAME skips COMMAND sh -c "echo starting; echo 'no Wine here' >&2; exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
cmake -S "$work/counts" -B "$work/counts/build" >/dev/null
ctest --test-dir "$work/counts/build" --output-junit "$work/counts.xml" >/dev/null 2>&1 || true
counts=$("$source_dir/scripts/ctest-counts" "$work/counts.xml")
[ "$counts" = "$(printf '1 1 1\nskips: no Wine here')" ] ||
  { echo "ctest-counts:"; echo "$counts"; exit 1; }
echo "scripts: ok"
