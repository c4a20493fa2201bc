#!/usr/bin/env bash
# Builds the browser-free code and its unit tests with ASan and UBSan into
# build-asan/ and runs the tests there. The shell stays out: Qt and Chromium are
# not built with the sanitizers, so their reports would not be ours.
#
#   tools/sanitize.sh [CMAKE-ARG...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-asan
start=$SECONDS

# _GLIBCXX_ASSERTIONS bounds-checks string and string_view indexing, which ASan
# misses while the index stays inside the allocation (a string's terminator).
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_SHELL=OFF -DVANTREL_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target vantrel_unit_tests

# A green run means nothing if the sanitizers never reached the code.
for f in libvantrel_core.a libvantrel_platform.a libvantrel_process.a vantrel_unit_tests; do
  symbols=$(nm "$dir/$f" 2>/dev/null || true)
  for runtime in __asan_report __ubsan_handle; do
    if ! grep -q "$runtime" <<<"$symbols"; then
      echo "sanitize: $dir/$f has no $runtime* calls: the sanitizer flags did not reach it" >&2
      exit 1
    fi
  done
done

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
echo "sanitize: unit tests clean under ASan and UBSan in $((SECONDS - start)) s"
