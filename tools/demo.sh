#!/usr/bin/env bash
# Installs what is missing, builds, and runs the shell on the bundled demo page
# through the reference launcher. Without a display it runs under Xvfb with a
# fake camera, leaves a screenshot in build/demo.png and closes the shell.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
./tools/build.sh

room=${ROOM:-demo-room}
user=${USER_ID:-demo-user-$$}
if [ -n "${DISPLAY:-}" ]; then
  exec ./build/vantrel-launch --timeout 86400 "$room" "$user"
fi

Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=:77
sleep 1
./build/vantrel-launch --timeout 60 "$room" "$user" --webEngineArgs --use-fake-device-for-media-stream &
launcher=$!
# Give the page a moment to load and the fake camera to play.
sleep "${DEMO_SECONDS:-4}"
import -window root build/demo.png
echo "demo: screenshot of the shell in $(pwd)/build/demo.png"
kill -TERM $launcher 2>/dev/null || true  # the launcher hands it on to the shell
wait $launcher || true
