#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need, on Debian 12
# or 13 (and later releases where the names still hold).
# Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make pkg-config
  qt6-webengine-dev qt6-base-dev qt6-base-private-dev libxcb1-dev libx11-dev libnss3-dev libwayland-dev qt6-wayland
  qt6-l10n-tools qt6-tools-dev qt6-translations-l10n locales
  libgtest-dev
  xvfb xauth xdotool x11-utils imagemagick strace openbox xclip
  dbus-daemon at-spi2-core python3-pyatspi
  openssl libnss3-tools
  sway weston xwayland wl-clipboard wtype
  hunspell-en-us qt6-webengine-dev-tools
  libpipewire-0.3-dev pipewire pipewire-bin wireplumber qt6-websockets-dev libyuv-dev
  qt6-gtk-platformtheme
  gnuplot-nox iproute2 procps
  chromium
  dpkg-dev file lintian desktop-file-utils
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The fuzzers need clang and its fuzzing runtime, whose names carry the
# release's clang version (clang-14 on Debian 12, clang-19 on 13): the version
# the release's own "clang" stands for.
clang_version() { apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1; }
version=$(clang_version)
if [ -z "$version" ]; then
  # A fresh machine knows no packages yet.
  "${sudo_cmd[@]}" apt-get update -qq
  version=$(clang_version)
fi
[ -n "$version" ] || { echo "install-deps: this release's apt sources offer no clang" >&2; exit 1; }
packages+=("clang-$version" "libclang-rt-$version-dev")

# A machine may already carry Node.js from elsewhere, with npm inside it.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests run the shell under German as well as under C.
if ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# puppeteer-core brings no browser of its own: the shell is the browser.
if [ ! -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
