#!/usr/bin/env bash
# Runs a command of another Debian release's root, for the benchmark's second
# engine (needs root):
#   bench/in-root.sh [--source DIR] ROOT COMMAND...
# COMMAND runs with this environment, in this network namespace, in ROOT made
# the root of a mount namespace of its own by pivot_root: a chroot would do
# for most programs, but the kernel refuses user namespaces to a chrooted
# process, and the engine's sandbox needs them. Inside, /tmp is this
# machine's /tmp (staged pages, profiles, the X server's socket), /dev (with
# the exit events in /dev/shm), /proc and /sys are this machine's, and with
# --source DIR is seen at /mnt. Nothing is written to ROOT: every mount
# goes with the namespace, and the process keeps its pid, so the benchmark
# measures it from outside as any other.
set -euo pipefail

source_dir=
if [[ ${1:-} == --source ]]; then source_dir=$(realpath "$2"); shift 2; fi
[[ $# -ge 2 ]] || { echo "usage: bench/in-root.sh [--source DIR] ROOT COMMAND..." >&2; exit 2; }
root=$(realpath "$1")
shift
[[ -x $root/usr/bin/env && -d $root/tmp && -d $root/mnt ]] || { echo "in-root: $root is not a Debian root" >&2; exit 2; }
[[ $(id -u) == 0 ]] || { echo "in-root: needs root (mounts, pivot_root)" >&2; exit 2; }

exec unshare --mount --propagation private -- bash -euo pipefail -c '
  root=$1 source_dir=$2; shift 2
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --rbind /tmp "$root/tmp"
  if [[ -n $source_dir ]]; then mount --bind "$source_dir" "$root/mnt"; fi
  cd "$root"
  # The old root is stacked on the new one and taken away at once: no
  # directory of ROOT is needed to hold it.
  pivot_root . .
  umount -l .
  cd /
  exec "$@"
' in-root "$root" "$source_dir" "$@"
