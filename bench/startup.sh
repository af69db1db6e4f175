#!/usr/bin/env bash
# Process start to the first painted frame of the home screen, against a bare Qt window and one
# that draws a line of CJK text, measured in the same run, with the peak memory of each.
# Offscreen platform unless a display is given. The application's data folder is removed at the
# end, however the run ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release corvan-english bench_bare_window >&2
source "$root/scripts/cleanup.sh"
# At the default window size, then the same window on a display of twice the density (each of
# its pixels four on the device): Qt's offscreen screen (800x600) with twice the pixels, scaled
# by 2, as Qt 6.4's offscreen screens have no ratio of their own.
echo "at the default window size:"
scratch_dir work ce-bench-startup
python3 -B "$root/bench/startup.py" "$root/build/release" "$work" "$@"
echo "at a 2x scaled window (device pixel ratio 2):"
scratch_dir dense ce-bench-startup-dense
screens="$dense/screens.json"
echo '{"screens": [{"name": "dense", "x": 0, "y": 0, "width": 1600, "height": 1200,
  "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1}]}' >"$screens"
QT_SCALE_FACTOR=2 QT_QPA_PLATFORM="offscreen:configfile=$screens" \
  python3 -B "$root/bench/startup.py" "$root/build/release" "$dense" "$@"
