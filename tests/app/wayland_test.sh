#!/usr/bin/env bash
# Shows the window on a headless Wayland compositor (weston) through Qt's
# Wayland platform plugin, and waits until the compositor has exposed it: the
# screenshot tool saves a picture only once the window is on screen.
#   wayland_test.sh SCREENSHOT_TOOL
set -euo pipefail
tool=$1

if ! command -v weston >/dev/null; then
  echo "wayland_test: weston is not installed (bash scripts/install-deps.sh)" >&2
  exit 1
fi

runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=
finish() {
  if [ -n "$weston_pid" ]; then
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap finish EXIT

socket=velmora-test
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
  --idle-time=0 >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 200); do
  [ -S "$runtime/$socket" ] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then
    echo "wayland_test: weston did not start:" >&2
    cat "$runtime/weston.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -S "$runtime/$socket" ]; then
  echo "wayland_test: weston opened no socket" >&2
  exit 1
fi

# An explicit platform is never swapped for another: without the Wayland
# plugin (Debian: qt6-wayland) Qt stops here instead of falling back.
picture=$runtime/window.png
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
  "$tool" "$picture"
if [ ! -s "$picture" ]; then
  echo "wayland_test: no picture of the window was saved" >&2
  exit 1
fi
echo "wayland_test: the window appeared under weston"
