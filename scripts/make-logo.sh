#!/usr/bin/env bash
# Renders the word-mark webui/logo.svg to webui/logo.png (480 x 219, 8-bit RGBA, transparent).
# Needs rsvg-convert (librsvg2-bin). The result depends only on the SVG: it uses no font.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rsvg-convert --width 480 --height 219 --format png \
  --output "$root/webui/logo.png" "$root/webui/logo.svg"
