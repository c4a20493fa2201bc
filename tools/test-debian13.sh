#!/usr/bin/env bash
# The test command once more on Debian 13 (Qt WebEngine 6.8), in a Debian 13
# root made from Debian's mirror: the build, unit tests, the page and signaling
# tests, the end-to-end suite, the package test and the benchmark's quick mode
# (sanitizers and fuzzing test the same browser-free code as on this machine,
# and are left out). Needs root.
#
#   tools/test-debian13.sh [prepare|test]     default: both
#
# prepare makes the root (kept in build-debian13/root, or VANTREL_DEBIAN13_ROOT,
# and reused while complete), copies this tree into it as it stands and
# installs what it needs there; test runs the tests inside it, in a network
# namespace of its own, so that its ports and displays never meet this
# machine's and both can run at once.
set -euo pipefail
cd "$(dirname "$0")/.."

root=${VANTREL_DEBIAN13_ROOT:-$PWD/build-debian13/root}
mirror=${VANTREL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
src=/src/vantrel
what=${1:-all}

prepare() {
  ./tools/debian-root.sh create "$root" trixie "$mirror"
  # The tree as it stands, committed or not, without what builds made here.
  rm -rf "${root:?}$src"
  mkdir -p "$root$src"
  git ls-files -co --exclude-standard -z | tar --null -T - -cf - | tar -xf - -C "$root$src"
  # The same lock file gives the same node_modules, and npm inside the root
  # may not trust the registry's certificate.
  if [ -d node_modules ]; then cp -a node_modules "$root$src/"; fi
  ./tools/debian-root.sh run "$root" "$src" ./tools/install-deps.sh
}

run_tests() {
  VANTREL_TEST_SKIP="sanitize fuzz ${VANTREL_TEST_SKIP:-}" \
    ./tools/debian-root.sh run --net-of-its-own "$root" "$src" env VANTREL_TEST_SKIP="sanitize fuzz ${VANTREL_TEST_SKIP:-}" ./tools/test.sh
}

case "$what" in
  prepare) prepare ;;
  test) run_tests ;;
  all) prepare; run_tests ;;
  *) echo "usage: $0 [prepare|test]" >&2; exit 2 ;;
esac
