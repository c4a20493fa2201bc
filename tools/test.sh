#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, the page
# script under Node, the end-to-end tests against the real shell under Xvfb, the
# Debian package's life on this machine, and the benchmark once in its quick mode.
# VANTREL_TEST_SKIP="sanitize fuzz" leaves those parts out (names as in the
# summary); the time each part took is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
times=()
current=""
started=$SECONDS
finish() {
  if [ -n "$current" ]; then times+=("$(printf '%-10s %5d s  %s' "$current" $((SECONDS - started)) "$1")"); fi
  current=""
}
# part NAME TITLE: true when the part is to run.
part() {
  case " ${VANTREL_TEST_SKIP:-} " in *" $1 "*) echo; echo "==== $2: left out"; return 1 ;; esac
  current=$1
  started=$SECONDS
  # Each part says when it starts, so a slow one shows in the log.
  echo; echo "==== $2 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"
}
run() { if "$@"; then finish ok; else finish FAILED; status=1; fi; }

part build "install and build" && { ./tools/install-deps.sh && ./tools/build.sh && finish ok || { finish FAILED; exit 1; }; }

part unit "unit tests" && run ctest --test-dir build --output-on-failure -j"$(nproc)"
part sanitize "unit tests under ASan and UBSan" && run ./tools/sanitize.sh
part fuzz "fuzzing (bounded)" && run ./tools/fuzz.sh
part page "page script (node:test)" && run node --test tests/page/
part translations "translations (node:test)" && run node --test tests/translations/
part signaling "signaling server (node:test)" && run node --test tests/signaling/
part e2e "end-to-end (real shell under Xvfb)" && run node --test --test-concurrency=1 tests/e2e/
part package "Debian package (built into build-package/, installed, run, removed)" && run node --test tests/package/
part bench "benchmark, quick mode with one 2-party call per contender (proves it runs; figures are not checked)" &&
  run ./bench/run.sh --quick

echo
echo "==== time by part ($(. /etc/os-release && echo "$PRETTY_NAME"), $(nproc) cores)"
printf '%s\n' "${times[@]}"
exit $status
