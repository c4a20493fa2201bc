#!/usr/bin/env bash
# Builds what the benchmark needs and runs it:
#   bench/run.sh [--quick] [--root ROOT] [other options of bench/bench.js]
# The shell comes from build/ (cmake --build), the bare Qt WebEngine program
# and the subreaper from build-bench/. With --root ROOT (another Debian
# release's root with cmake, g++, qt6-webengine-dev and chromium, e.g. Debian
# 13's), the shell and the bare program are also built there, from this
# tree, into build-bench-root/, and every contender runs on both engines. Results: bench/results/results.md,
# bench/results/chart.png, raw JSON in bench/results/raw/; with --quick, the
# same under bench/results/quick/. Exits non-zero when any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

missing=()
for tool in cmake g++ gcc node Xvfb gnuplot /usr/bin/chromium; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "bench: missing ${missing[*]}: install with" >&2
  echo "  apt-get install -y cmake g++ nodejs xvfb gnuplot-nox chromium qt6-webengine-dev" >&2
  exit 1
fi

# Configured as tools/build.sh does, so that the two never disagree.
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j"$jobs" --target vantrel vantrel-launch

cmake -S bench/bare -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench -j"$jobs"
gcc -O2 -Wall -Wextra -o build-bench/subreaper bench/subreaper.c

root=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [[ ${args[i]} == --root ]]; then root=${args[i + 1]:-}; fi
done
if [[ -n $root ]]; then
  # Built inside the root, where this tree is seen at /mnt.
  bench/in-root.sh --source . "$root" bash -euo pipefail -c '
    cmake -S /mnt -B /mnt/build-bench-root/shell -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_TESTS=OFF >/dev/null
    cmake --build /mnt/build-bench-root/shell -j"$1" --target vantrel vantrel-launch
    cmake -S /mnt/bench/bare -B /mnt/build-bench-root/bare -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build /mnt/build-bench-root/bare -j"$1"' build "$jobs"
fi

# Calls go over loopback only: in a network namespace of its own, where 127.0.0.1
# is the only address there is, no engine can bind or announce anything
# elsewhere (needs root, as on CI; elsewhere the pages offer 127.0.0.1 alone).
if [[ $(id -u) == 0 && -z "${VANTREL_BENCH_SHARED_NETWORK:-}" ]] && command -v unshare >/dev/null && command -v ip >/dev/null; then
  exec unshare -n -- bash -c 'ip link set lo up && exec node bench/bench.js "$@"' bench "$@"
fi
exec node bench/bench.js "$@"
