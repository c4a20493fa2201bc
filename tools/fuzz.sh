#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ with clang into build-fuzz/ (apart
# from the g++ build in build/) and runs each for FUZZ_SECONDS (default 60),
# FUZZ_JOBS of them at a time (default: all). Exits non-zero when any target
# crashes, leaks, hangs or breaks one of its invariants; the input that did it
# is kept in build-fuzz/artifacts/.
#
#   tools/fuzz.sh [TARGET...]      default: every tests/fuzz/*.cpp
#
# The committed seeds are copied into build-fuzz/corpus/, which libFuzzer grows;
# tests/fuzz/corpus/ itself is only read.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
# The newest versioned clang++ installed (install-deps.sh brings the release's own).
cxx="${FUZZ_CXX:-$(compgen -c clang++- | grep -E '^clang\+\+-[0-9]+$' | sort -t- -k2 -n | tail -n 1)}"
cxx="${cxx:-clang++}"
out=build-fuzz

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz: $cxx not found (tools/install-deps.sh installs the release's clang and its fuzzing runtime)" >&2
  exit 1
fi

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in tests/fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# The browser-free library's sources, read from its add_library so the two
# cannot drift apart.
mapfile -t core_sources < <(sed -n '/^add_library(vantrel_core STATIC/,/)/s/^ *\([^ )]*\.cpp\).*/\1/p' CMakeLists.txt)
if [ "${#core_sources[@]}" -eq 0 ]; then
  echo "fuzz: no vantrel_core sources found in CMakeLists.txt" >&2
  exit 1
fi
# _GLIBCXX_ASSERTIONS bounds-checks string and string_view indexing, which ASan
# misses while the index stays inside the allocation (a string's terminator).
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -Wall -Wextra -I. -D_GLIBCXX_ASSERTIONS
       -fsanitize=address,undefined -fno-sanitize-recover=undefined)

build_start=$SECONDS
rm -rf "$out/obj"
mkdir -p "$out/obj/core" "$out/obj/targets"
pids=()
for src in "${core_sources[@]}"; do
  obj="$out/obj/core/$(echo "${src%.cpp}" | tr / _).o"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj" &
  pids+=($!)
done
for t in "${targets[@]}"; do
  [ -f "tests/fuzz/$t.cpp" ] || { echo "fuzz: no target tests/fuzz/$t.cpp" >&2; exit 1; }
  "$cxx" "${flags[@]}" -fsanitize=fuzzer -c "tests/fuzz/$t.cpp" -o "$out/obj/targets/$t.o" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || { echo "fuzz: compilation failed" >&2; exit 1; }
rm -f "$out/libvantrel_core_fuzz.a"
ar qc "$out/libvantrel_core_fuzz.a" "$out"/obj/core/*.o
for t in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$out/obj/targets/$t.o" "$out/libvantrel_core_fuzz.a" -o "$out/$t"
done
echo "fuzz: built ${#targets[@]} targets in $((SECONDS - build_start)) s; running each for $seconds s"

export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
declare -A run_pid

start_target() {
  local t=$1
  mkdir -p "$out/corpus/$t"
  if [ -d "tests/fuzz/corpus/$t" ]; then cp -R "tests/fuzz/corpus/$t/." "$out/corpus/$t/"; fi
  rm -rf "$out/artifacts/$t"
  mkdir -p "$out/artifacts/$t"
  "./$out/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$t/" "$out/corpus/$t" >"$out/$t.log" 2>&1 &
  run_pid[$t]=$!
}

status=0
finish_target() {
  local t=$1 rc=0 runs a
  wait "${run_pid[$t]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz $t: ${runs:-?} runs, no crash"
    return
  fi
  status=1
  echo "fuzz $t: FAILED (exit $rc) after ${runs:-?} runs; log $out/$t.log"
  grep -E 'invariant broken|Assertion|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|SUMMARY' \
    "$out/$t.log" | head -n 10 | sed 's/^/    /'
  for a in "$out/artifacts/$t"/*; do
    [ -e "$a" ] || continue
    echo "    input: $a   (replay: $out/$t $a)"
  done
}

# Each run takes about 0.5 GB; FUZZ_JOBS caps how many share the machine.
jobs="${FUZZ_JOBS:-${#targets[@]}}"
running=()
for t in "${targets[@]}"; do
  if [ "${#running[@]}" -ge "$jobs" ]; then
    finish_target "${running[0]}"
    running=("${running[@]:1}")
  fi
  start_target "$t"
  running+=("$t")
done
for t in "${running[@]}"; do finish_target "$t"; done
exit $status
