#!/usr/bin/env bash
# Installs what is missing, builds, and shows what the shell is for: a video
# call. It starts the loopback signaling server and three shells in one room
# through the reference launcher (separate user ids and debugging ports, a fake
# camera and microphone each), every shell showing the other two, placed side
# by side where the screen allows.
#
# With a display the shells stay until you close them (Leave call, the close
# button or Ctrl-C here). Without one it runs them under Xvfb, leaves one
# screenshot of all three in build/demo.png, hangs them up with "Leave call"
# and checks that each ended cleanly.
#
# Settings: ROOM (demo-room), USER_ID (prefix of the three user ids),
# DEMO_PORTS (the three remote-debugging ports, "8080 8081 8082"), DEMO_SECONDS
# (how long to wait for the call before giving up, 60).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
./tools/build.sh

room=${ROOM:-demo-room}
prefix=${USER_ID:-demo-user-$$}
read -r -a ports <<<"${DEMO_PORTS:-8080 8081 8082}"
wait_seconds=${DEMO_SECONDS:-60}
parties=3
[ "${#ports[@]}" = "$parties" ] || { echo "demo: DEMO_PORTS needs $parties ports" >&2; exit 2; }
# The window's outer size with room for a window manager's frame, whose
# title bar goes above the position given.
cell_w=1060
cell_h=772
frame_top=24

tmp=$(mktemp -d /tmp/vantrel-demo.XXXXXX)
server_pid=""
xvfb_pid=""
bus_pid=""
launchers=()
echoes=()
cleanup() {
  local pid
  for pid in "${launchers[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${launchers[@]}"; do wait "$pid" 2>/dev/null || true; done
  sleep 0.2  # the last lines of the launchers' logs
  for pid in "${echoes[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  if [ -n "$bus_pid" ]; then kill -TERM "$bus_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill -TERM "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  # One wide screen, so that the three windows lie side by side.
  Xvfb -displayfd 5 -noreset -screen 0 3200x800x24 -nolisten tcp 5>"$tmp/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
  [ -s "$tmp/display" ] || { echo "demo: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(cat "$tmp/display")"
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$tmp/runtime"
    export XDG_RUNTIME_DIR="$tmp/runtime"
  fi
  # A session bus, as a desktop has, where the machine has one to offer.
  if command -v dbus-daemon >/dev/null 2>&1; then
    dbus-daemon --session --fork --nosyslog --print-address=6 --print-pid=7 6>"$tmp/bus-address" 7>"$tmp/bus-pid"
    bus_pid=$(cat "$tmp/bus-pid")
    export DBUS_SESSION_BUS_ADDRESS=$(cat "$tmp/bus-address")
  fi
fi

# The key only the demo's pages get: a join without it is refused.
signaling_key=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
VANTREL_SIGNALING_KEY="$signaling_key" node tools/signaling-server.js --host 127.0.0.1 --port 0 >"$tmp/signaling.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q '^listening on ' "$tmp/signaling.log" && break; sleep 0.05; done
signaling_url=$(sed -n '1s/^listening on //p' "$tmp/signaling.log")
[ -n "$signaling_url" ] || { echo "demo: the signaling server did not start:" >&2; cat "$tmp/signaling.log" >&2; exit 1; }
echo "demo: signaling server on $signaling_url"
tail -n +2 -F "$tmp/signaling.log" 2>/dev/null | sed -u 's/^/[signaling] /' &
echoes+=($!)

# The page finds the call server in a file beside it, so it goes into a staged
# copy of the shell and its page; the build folder stays a call of one.
mkdir "$tmp/shell"
cp build/vantrel "$tmp/shell/vantrel"
cp -r build/Multi-partyVideo "$tmp/shell/Multi-partyVideo"
printf 'window.vantrelCallConfig = {"signalingUrl": "%s", "key": "%s", "loopbackOnly": true};\n' \
  "$signaling_url" "$signaling_key" >"$tmp/shell/Multi-partyVideo/call-config.js"

for i in $(seq 1 $parties); do
  user="$prefix-$i"
  port=${ports[$((i - 1))]}
  timeout=86400
  [ "$headless" = 1 ] && timeout=$((wait_seconds + 60))
  ./build/vantrel-launch --shell "$tmp/shell/vantrel" --timeout "$timeout" "$room" "$user" \
    --webEngineArgs --remote-debugging-port="$port" \
    --use-fake-device-for-media-stream --allow-loopback-in-peer-connection \
    --disable-features=WebRtcHideLocalIpsWithMdns \
    >"$tmp/launch-$i.log" 2>&1 &
  launchers+=($!)
  # Echoed from the file: a pipe's reader would be the launcher's child and
  # count as left behind by the shell.
  tail -n +1 -F "$tmp/launch-$i.log" 2>/dev/null | sed -u "s/^/[$user] /" &
  echoes+=($!)
done

# Where window i goes: a grid where the screen holds all of them, else spread
# evenly along the diagonal so that they overlap as little as it allows.
read -r screen_w screen_h < <(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
cols=$((screen_w / cell_w)); rows=$((screen_h / cell_h))
[ "$cols" -gt "$parties" ] && cols=$parties
place() {
  local i=$1
  if [ $((cols * rows)) -ge "$parties" ]; then
    local used_rows=$(((parties + cols - 1) / cols))
    local x0=$(((screen_w - cols * cell_w) / 2)) y0=$(((screen_h - used_rows * cell_h) / 2))
    echo $((x0 + (i % cols) * cell_w)) $((y0 + (i / cols) * cell_h + frame_top))
  else
    local dx=$(((screen_w - cell_w) / (parties - 1))) dy=$(((screen_h - cell_h) / (parties - 1)))
    [ "$dx" -lt 0 ] && dx=0
    [ "$dy" -lt 0 ] && dy=0
    echo $((i * dx)) $((i * dy + frame_top))
  fi
}

main_window() {  # the shell's visible 1050-pixel-wide window
  local id pid
  # The process the launcher names keeps a child that shows the window.
  for pid in "$1" $(pgrep -P "$1"); do
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Width: 1050$'; then echo "$id"; return 0; fi
    done
  done
  return 1
}

for i in $(seq 1 $parties); do
  shell_pid=""
  for _ in $(seq 200); do
    shell_pid=$(sed -n 's/.*shell pid \([0-9]*\).*/\1/p' "$tmp/launch-$i.log" | head -1)
    [ -n "$shell_pid" ] && break; sleep 0.05
  done
  win=""
  for _ in $(seq 300); do
    [ -n "$shell_pid" ] && win=$(main_window "$shell_pid") && break; sleep 0.05
  done
  if [ -z "$win" ]; then echo "demo: shell $i showed no window" >&2; exit 1; fi
  read -r x y < <(place $((i - 1)))
  xdotool windowmove "$win" "$x" "$y"
done

# Until every shell decodes both others (or the wait runs out).
in_call=0
node - "$wait_seconds" "${ports[@]}" <<'EOF' && in_call=1
const puppeteer = require('puppeteer-core');
const [seconds, ...ports] = process.argv.slice(2).map(Number);
const parties = ports.length;
const until = Date.now() + seconds * 1000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function inCall(port) {
  while (Date.now() < until) {
    try {
      const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
      try {
        for (const page of await browser.pages()) {
          const frames = () => page.evaluate(() => [...document.querySelectorAll('.tile video')]
            .map((v) => (v.videoWidth > 0 ? v.getVideoPlaybackQuality().totalVideoFrames : 0)));
          const before = await frames();
          if (before.length !== parties - 1 || before.some((n) => n === 0)) continue;
          await sleep(500);
          const after = await frames();
          if (after.every((n, k) => n > before[k])) return true;
        }
      } finally { browser.disconnect(); }
    } catch (e) { /* not up yet */ }
    await sleep(300);
  }
  return false;
}
(async () => {
  const ok = await Promise.all(ports.map(inCall));
  ok.forEach((good, i) => { if (!good) console.error(`demo: shell ${i + 1} does not show the others yet`); });
  process.exit(ok.every(Boolean) ? 0 : 1);
})();
EOF
[ "$in_call" = 1 ] && echo "demo: every shell shows the other $((parties - 1))"

if [ "$headless" = 0 ]; then
  echo "demo: close the windows (or press Ctrl-C) to end the call"
  for pid in "${launchers[@]}"; do wait "$pid" || true; done
  launchers=()
  exit 0
fi

[ "$in_call" = 1 ] || exit 1
sleep 1  # let the pictures settle at their size
import -window root build/demo.png
echo "demo: screenshot of the call in $(pwd)/build/demo.png"

# Hang up the way a user does, one after the other: the others see each leave.
node - "${ports[@]}" <<'EOF'
const puppeteer = require('puppeteer-core');
const ports = process.argv.slice(2).map(Number);
(async () => {
  for (let i = 0; i < ports.length; i++) {
    try {
      const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${ports[i]}`, defaultViewport: null });
      const [page] = await browser.pages();
      await page.click('#leave-call').catch(() => {});
      browser.disconnect();
    } catch (e) { console.error(`demo: could not press Leave call in shell ${i + 1}: ${e.message}`); }
    await new Promise((r) => setTimeout(r, 500));
  }
})();
EOF
status=0
for pid in "${launchers[@]}"; do wait "$pid" || status=1; done
launchers=()
if [ "$status" = 0 ]; then
  echo "demo: all $parties shells left the call and ended cleanly"
else
  echo "demo: a shell did not end cleanly (see its lines above)" >&2
fi
exit $status
