#!/usr/bin/env bash
# A Debian root of another release (Debian 13 by default), to build and test
# the shell there from this machine. Needs root.
#
#   tools/debian-root.sh create ROOT [SUITE [MIRROR]]
#       debootstrap --variant=minbase, with SUITE-updates and SUITE-security
#       added, and this machine's name servers and certificate trust taken in.
#       A ROOT that is already complete is left as it is.
#   tools/debian-root.sh run [--net-of-its-own] ROOT DIR COMMAND...
#       COMMAND as root in DIR inside ROOT. ROOT becomes the root of a mount
#       namespace of its own through pivot_root, not a chroot: the kernel
#       refuses user namespaces to a chrooted process, and the engine's
#       sandbox needs them. With --net-of-its-own the command gets a network
#       namespace with only a loopback, so its ports and X displays never meet
#       this machine's.
set -euo pipefail

die() { echo "debian-root: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, mounts, pivot_root)"

create() {
  local root=$1 suite=${2:-trixie} mirror=${3:-http://deb.debian.org/debian}
  local security=${mirror%/debian}/debian-security
  if [ ! -f "$root/.vantrel-root-complete" ]; then
    command -v debootstrap >/dev/null || {
      # Another apt of this machine's (a package test) may be at work.
      apt-get -o DPkg::Lock::Timeout=300 update -qq
      DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends \
        debootstrap >/dev/null
    }
    # A half-made root from an interrupted run cannot be continued.
    rm -rf "$root"
    mkdir -p "$(dirname "$root")"
    debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
      die "debootstrap of $suite from $mirror failed; see $root.debootstrap.log"
    cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
    touch "$root/.vantrel-root-complete"
  fi
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  # The registry's certificate may come through a proxy that only this
  # machine's trust store knows.
  if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /etc/ssl/certs/ca-certificates.crt "$root/usr/local/share/ca-certificates/host-trust.crt"
  fi
}

run() {
  local net=()
  if [ "${1:-}" = --net-of-its-own ]; then net=(--net); shift; fi
  [ $# -ge 3 ] || die "usage: run [--net-of-its-own] ROOT DIR COMMAND..."
  local root dir=$2
  root=$(realpath "$1")
  shift 2
  [ -f "$root/.vantrel-root-complete" ] || [ -x "$root/usr/bin/apt-get" ] || die "$root is not a Debian root"
  # Everything mounted here lives in the new namespace only and goes with it.
  unshare --mount --propagation private "${net[@]}" -- bash -euo pipefail -c '
    root=$1 dir=$2 net=$3; shift 3
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    cd "$root"
    mkdir -p .host
    pivot_root . .host
    umount -l /.host
    rmdir /.host 2>/dev/null || true
    if [ "$net" = 1 ]; then ip link set lo up; fi
    trust=/usr/local/share/ca-certificates/host-trust.crt
    [ -f "$trust" ] || trust=
    cd "$dir"
    exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI="$CI"} \
      ${trust:+NODE_EXTRA_CA_CERTS="$trust"} "$@"
  ' debian-root "$root" "$dir" "$([ ${#net[@]} -gt 0 ] && echo 1 || echo 0)" "$@"
}

case "${1:-}" in
  create) shift; [ $# -ge 1 ] || die "usage: create ROOT [SUITE [MIRROR]]"; create "$@" ;;
  run) shift; run "$@" ;;
  *) die "usage: $0 create ROOT [SUITE [MIRROR]] | run [--net-of-its-own] ROOT DIR COMMAND..." ;;
esac
