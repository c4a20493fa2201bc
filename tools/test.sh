#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, the page
# script under Node, the end-to-end tests against the real shell under Xvfb, the
# Debian package's life on this machine, and the benchmark once in its quick mode.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
./tools/build.sh

status=0
# Each part says when it starts, so a slow one shows in the log.
section() { echo; echo "==== $1 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }

section "unit tests"
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1

section "unit tests under ASan and UBSan"
./tools/sanitize.sh || status=1

section "fuzzing (bounded)"
./tools/fuzz.sh || status=1

section "page script (node:test)"
node --test tests/page/ || status=1

section "translations (node:test)"
node --test tests/translations/ || status=1

section "signaling server (node:test)"
node --test tests/signaling/ || status=1

section "end-to-end (real shell under Xvfb)"
node --test --test-concurrency=1 tests/e2e/ || status=1

section "Debian package (built into build-package/, installed, run, removed)"
node --test tests/package/ || status=1

section "benchmark, quick mode with one 2-party call per contender (proves it runs; figures are not checked)"
./bench/run.sh --quick || status=1

section "done"
exit $status
