#!/usr/bin/env bash
# Process start to the first painted frame of the home screen, against a bare Qt window measured
# in the same run, with the peak memory of both. Offscreen platform unless a display is given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release corvan-english bench_bare_window >&2
# At the default window size, then the same window on a display of twice the density (each of
# its pixels four on the device): Qt's offscreen screen (800x600) with twice the pixels, scaled
# by 2, as Qt 6.4's offscreen screens have no ratio of their own.
echo "at the default window size:"
python3 -B "$root/bench/startup.py" "$root/build/release" "$@"
echo "at a 2x scaled window (device pixel ratio 2):"
screens="$(mktemp --suffix=.json)"
trap 'rm -f "$screens"' EXIT
echo '{"screens": [{"name": "dense", "x": 0, "y": 0, "width": 1600, "height": 1200,
  "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1}]}' >"$screens"
QT_SCALE_FACTOR=2 QT_QPA_PLATFORM="offscreen:configfile=$screens" \
  python3 -B "$root/bench/startup.py" "$root/build/release" "$@"
