#!/usr/bin/env bash
# Renders the word-mark webui/logo.svg to webui/logo.png (480 x 219, 8-bit RGBA, transparent),
# or to the file given as the one argument (the test that webui/logo.png is this render).
# Needs rsvg-convert (librsvg2-bin). The result depends only on the SVG: it uses no font.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rsvg-convert --width 480 --height 219 --format png \
  --output "${1:-$root/webui/logo.png}" "$root/webui/logo.svg"
