#!/usr/bin/env bash
# Runs, as root, inside a mount and network namespace of its own (started by
# `unshare -m -n`): a compositor for ACCOUNT, headless, drawing with pixman,
# with Xwayland. The compositor hands Xwayland the first display whose socket
# it does not see; a private /tmp/.X11-unix and a private network namespace
# (abstract sockets are per namespace) keep that display away from every
# other X server on the machine.
#   wayland-session.sh sway|weston ACCOUNT RUNTIME_DIR WORK_DIR
# Prints one line of JSON once the compositor answers, then stays as long as
# the compositor runs. Started with a parent-death signal, it ends with the
# test that started it, whatever way that ends.
set -euo pipefail
compositor=$1 account=$2 runtime=$3 work=$4
install -o "$account" -m 644 /dev/null "$work/compositor.log"

ip link set lo up
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix

# setpriv, unlike runuser, runs the program itself: $! is the compositor,
# and the compositor ends when this script does.
as_account() {
  setpriv --reuid="$account" --regid="$account" --init-groups --pdeathsig=KILL \
    env -i PATH=/usr/bin:/bin HOME="$(getent passwd "$account" | cut -d: -f6)" XDG_RUNTIME_DIR="$runtime" "$@"
}

case "$compositor" in
  sway)
    cat >"$work/sway.conf" <<'EOF'
output HEADLESS-1 resolution 1280x1024 position 0 0
xwayland enable
default_border normal
EOF
    as_account WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
      sway -c "$work/sway.conf" >"$work/compositor.log" 2>&1 &
    ;;
  weston)
    cat >"$work/weston.ini" <<'EOF'
[core]
idle-time=0
[shell]
background-color=0xff203040
panel-position=none
locking=false
EOF
    as_account weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 --xwayland \
      --socket=wayland-1 -c "$work/weston.ini" --debug --log="$work/compositor.log" &
    ;;
  *) echo "unknown compositor $compositor" >&2; exit 2 ;;
esac
compositor_pid=$!

# The Wayland socket comes first; Xwayland's socket once the compositor has
# loaded its X module (both compositors start Xwayland itself on demand).
for _ in $(seq 200); do
  if ! kill -0 "$compositor_pid" 2>/dev/null; then
    echo "the compositor ended: $(tail -5 "$work/compositor.log")" >&2; exit 1
  fi
  wayland=$(cd "$runtime" && ls -1 wayland-* 2>/dev/null | grep -v '\.lock$' | head -1 || true)
  xsock=$(ls -1 /tmp/.X11-unix 2>/dev/null | head -1 || true)
  swaysock=$(ls -1 "$runtime"/sway-ipc.*.sock 2>/dev/null | head -1 || true)
  if [ -n "$wayland" ] && [ -n "$xsock" ] && { [ "$compositor" != sway ] || [ -n "$swaysock" ]; }; then break; fi
  sleep 0.05
done
[ -n "$wayland" ] && [ -n "$xsock" ] || { echo "the compositor did not come up: $(tail -5 "$work/compositor.log")" >&2; exit 1; }

printf '{"ready":true,"compositorPid":%d,"WAYLAND_DISPLAY":"%s","DISPLAY":":%s","SWAYSOCK":"%s"}\n' \
  "$compositor_pid" "$wayland" "${xsock#X}" "$swaysock"
wait "$compositor_pid" || true
