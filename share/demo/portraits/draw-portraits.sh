#!/bin/bash
# Draws the demo contacts' pictures anew into share/demo/contacts/*.vcf.
# Needs g++ and the Qt 6 development files (scripts/install-deps). With a
# folder as argument the pictures are also written there as PNG files, to
# look at them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -fPIC "$here/DrawDemoPortraits.cpp" -o "$work/draw-portraits" \
  $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/draw-portraits" "$here/../contacts" "${1:-}"
