#!/usr/bin/env bash
# Renders the 256 px PNG icon of the installed program from the window's
# SVG icon, and records which SVG it was rendered from. Run it after changing
# app/resources/velmora.svg and commit both files: the build takes the PNG as
# it is (no SVG renderer is needed to build), and the package check
# (scripts/check-package.sh) refuses a PNG older than its SVG.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v rsvg-convert >/dev/null; then
  echo "render-icon: rsvg-convert is missing; install it with: apt install librsvg2-bin" >&2
  exit 1
fi
rsvg-convert --width 256 --height 256 --format png \
  --output packaging/velmora-256.png app/resources/velmora.svg
sha256sum app/resources/velmora.svg >packaging/velmora-256.png.source.sha256
echo "render-icon: wrote packaging/velmora-256.png"
