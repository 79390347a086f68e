#!/usr/bin/env bash
# Installs the Debian packages Velmora needs to build, test and run, but only
# the ones that are missing, so a second run costs a few dpkg queries.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  # The window on Wayland, its SVG icon and Qt's own texts in Chinese; weston
  # runs the Wayland test.
  qt6-wayland libqt6svg6 qt6-translations-l10n weston
  qt6-charts-dev libqt6opengl6-dev
  libcurl4-openssl-dev libssl-dev openssl
  libre2-dev libicu-dev
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev
  clang libclang-rt-14-dev
  fonts-noto-cjk xvfb xauth x11-apps
  ca-certificates tzdata
  util-linux mount
  # The whole-process benchmark (bench/whole_process.py): Python, and ip to
  # bring up loopback in its private network namespace.
  python3 iproute2
  # Building and checking the Debian package (scripts/package.sh,
  # scripts/check-package.sh): dpkg-shlibdeps and file for the computed
  # dependencies, the menu entry's and the AppStream data's validators,
  # xwininfo and xprop to see the window and its icon.
  dpkg-dev file desktop-file-utils appstream x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "install-deps: installing ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
