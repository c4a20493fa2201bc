#!/usr/bin/env bash
# Builds the Debian package vantrel_<version>_<arch>.deb into build-package/
# with the project's install rules and CPack, and prints its path last.
# Extra arguments go to CMake, e.g. -DVANTREL_START_PAGE_DIR=/path/to/page.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh >&2

dir=build-package
# Debian's own compiler and linker flags (hardening), and a changelog date that
# stays the same from one build of a commit to the next.
DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_BUILD_MAINT_OPTIONS
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS CFLAGS LDFLAGS
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
  export SOURCE_DATE_EPOCH
fi

# A fresh configuration each time: flags and settings of an earlier run stay out.
rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles" "$dir"/*.deb "$dir/_CPack_Packages"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DVANTREL_BUILD_TESTS=OFF "$@" >&2
cmake --build "$dir" -j"$(nproc)" >&2
(cd "$dir" && cpack -G DEB >&2)

debs=("$dir"/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package: expected one .deb in $dir, found: ${debs[*]}" >&2
  exit 1
fi
echo "$(pwd)/${debs[0]}"
