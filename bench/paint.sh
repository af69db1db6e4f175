#!/usr/bin/env bash
# Painting: the processor time of the application while a lesson plays (bench/lesson_cpu.py),
# then the cost of a window frame against what changed in it (bench_paint), whose figure is the
# last line. Uses the private PulseAudio of scripts/pulse: one already running is left running,
# one started here is stopped at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release corvan-english app_package bench_paint >&2
source "$root/scripts/cleanup.sh"
use_pulse
# At the default window size, then the same window on a display of twice the density.
echo "at the default window size:"
python3 -B "$root/bench/lesson_cpu.py" "$root/build/release" "$root" "${BENCH_SECONDS:-6}"
"$root/build/release/bench/bench_paint" "$@"
echo "at a 2x scaled window (device pixel ratio 2):"
BENCH_DPR=2 python3 -B "$root/bench/lesson_cpu.py" "$root/build/release" "$root" \
  "${BENCH_SECONDS:-6}"
QT_SCALE_FACTOR=2 "$root/build/release/bench/bench_paint" "$@"
