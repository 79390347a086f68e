#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it without
# installing it: its control fields and file list, the menu entry and the
# AppStream data through their validators, the PNG icon against the SVG it
# was rendered from, and the program itself, unpacked into a scratch root and
# started for a few seconds offscreen and on a virtual X display: it starts,
# shows its window with its icon, and ends cleanly (code 0, record file given
# up) on SIGTERM, as a desktop session ends it. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "check-package: $*"; }
fail() {
  echo "check-package: FAILED: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
cleanup() {
  # The programs started below are ended by their own steps; whatever is
  # left after a failure goes with the scratch folder's processes.
  for pid in ${started_pids:-}; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
started_pids=""

deb=$(bash scripts/package.sh)
say "package: $deb"

# ---- Control fields -----------------------------------------------------
dpkg-deb --info "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = velmora ] || fail "package name is '$(field Package)'"
version=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(field Version)" = "$version" ] || fail "version '$(field Version)', project says '$version'"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ "$(field Section)" = net ] || fail "section is '$(field Section)'"
[ -n "$(field Description)" ] || fail "no description"
depends=$(field Depends)
# Added by hand (what nothing links), then computed by dpkg-shlibdeps.
for package in fonts-noto-cjk qt6-translations-l10n libqt6svg6 ca-certificates \
  libqt6widgets6 libcurl4 libsqlite3-0 libre2-9 libc6; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
grep -Eq "(^|, )qt6-wayland( |,|$)" <<<"$(field Recommends)" || fail "qt6-wayland not recommended"

# ---- Files: the program, its menu entry, icons and metainfo; nothing else --
dpkg-deb --contents "$deb"
actual=$(dpkg-deb --contents "$deb" | grep -v '^d' | awk '{print $NF}' | sort)
expected=$(sort <<'FILES'
./usr/bin/velmora
./usr/share/applications/io.github.velmora.Velmora.desktop
./usr/share/icons/hicolor/256x256/apps/io.github.velmora.Velmora.png
./usr/share/icons/hicolor/scalable/apps/io.github.velmora.Velmora.svg
./usr/share/metainfo/io.github.velmora.Velmora.metainfo.xml
FILES
)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the package's files differ from the list above (- expected, + found)"
fi

# ---- Icons: the PNG is rendered from today's SVG --------------------------
sha256sum --check --quiet packaging/velmora-256.png.source.sha256 ||
  fail "app/resources/velmora.svg changed since packaging/velmora-256.png was rendered: run scripts/render-icon.sh"

# ---- Unpacked into a scratch root ----------------------------------------
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
file -b "$root/usr/share/icons/hicolor/256x256/apps/io.github.velmora.Velmora.png" |
  grep -q '^PNG image data, 256 x 256,' || fail "the PNG icon is not 256 x 256"

say "desktop-file-validate:"
desktop-file-validate "$root/usr/share/applications/io.github.velmora.Velmora.desktop" ||
  fail "desktop-file-validate"
say "appstreamcli validate --no-net:"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.velmora.Velmora.metainfo.xml" ||
  fail "appstreamcli validate"

# The program runs from the scratch root's usr/bin, a folder it may write,
# so its lock file (and ledger) go there; its home is the scratch's too.
program="$root/usr/bin/velmora"
lock="$root/usr/bin/记录.ini.lock"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The program checks for a newer version as it starts: it runs in a network
# namespace of its own, so the check meets no network and nothing leaves
# this machine.
if unshare -n true 2>/dev/null; then
  offline=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  offline=(unshare -rn)
else
  fail "no private network namespace (unshare -n): the program would go online at start"
fi

# Waits for child $1 to end, at most $2 seconds; sets end_code to its exit
# code, or to "hung" when it did not end.
wait_for_end() {
  local pid=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    end_code=hung
  else
    end_code=0
    wait "$pid" || end_code=$?
  fi
}

# Offscreen: starts, is still running a few seconds later, ends with code 0
# on SIGTERM and gives its record file up.
say "starting the unpacked program offscreen"
QT_QPA_PLATFORM=offscreen "${offline[@]}" "$program" >"$scratch/offscreen.log" 2>&1 &
pid=$!
started_pids="$pid"
sleep 3
kill -0 "$pid" 2>/dev/null || fail "the program ended on its own: $(cat "$scratch/offscreen.log")"
[ -e "$lock" ] || fail "the running program holds no record file ($lock)"
kill -TERM "$pid"
wait_for_end "$pid" 30
# Reaped: its pid may be anyone's now.
[ "$end_code" = hung ] || started_pids=""
[ "$end_code" = 0 ] ||
  fail "offscreen: SIGTERM ended the program with '$end_code': $(cat "$scratch/offscreen.log")"
[ ! -e "$lock" ] || fail "offscreen: the record file's lock was left behind"
say "offscreen: started, ran 3 s, ended on SIGTERM with code 0"

# On a virtual X display (no window manager): the window is mapped, titled
# Velmora, and carries its icon (_NET_WM_ICON, drawn by the SVG plugin).
say "starting the unpacked program on a virtual X display"
QT_QPA_PLATFORM=xcb "${offline[@]}" xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -u
  "$1" >"$2" 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 100); do
    # The top-level window has a class; Qt'"'"'s helper windows have none.
    window=$(xwininfo -root -tree | grep -F "\"Velmora\": (\"" | awk "{print \$1; exit}")
    [ -n "$window" ] && xwininfo -id "$window" | grep -q "Map State: IsViewable" && break
    window=""
    sleep 0.1
  done
  result=0
  if [ -z "$window" ]; then
    echo "no viewable window titled Velmora"; result=1
  else
    xprop -id "$window" WM_CLASS _NET_WM_NAME
    sizes=$(xprop -id "$window" _NET_WM_ICON | grep -o "Icon ([0-9]* x [0-9]*)" | tr "\n" " ")
    if [ -n "$sizes" ]; then
      echo "_NET_WM_ICON: $sizes"
    else
      echo "the window has no icon: $(xprop -id "$window" _NET_WM_ICON)"; result=1
    fi
  fi
  kill -TERM "$pid"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "still running 30 s after SIGTERM"; kill -KILL "$pid"; exit 1
  fi
  code=0
  wait "$pid" || code=$?
  [ "$code" = 0 ] || { echo "SIGTERM ended it with code $code"; result=1; }
  exit "$result"
' check-window "$program" "$scratch/x11.log" || fail "virtual display: $(cat "$scratch/x11.log")"
[ ! -e "$lock" ] || fail "virtual display: the record file's lock was left behind"
say "virtual display: window Velmora shown with its icon, ended on SIGTERM with code 0"

say "all checks passed"
