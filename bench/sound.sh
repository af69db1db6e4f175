#!/usr/bin/env bash
# Sound: the wait between two lines as heard on the real output, in a run of the application
# (bench/sound_gaps.py), then the load-and-decode time of a line against its length
# (bench_sound), whose figure is the last line. Uses the private PulseAudio of scripts/pulse: one
# already running is left running, one started here is stopped at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release corvan-english app_package bench_sound >&2
source "$root/scripts/cleanup.sh"
use_pulse
python3 -B "$root/bench/sound_gaps.py" "$root/build/release" "$root" "${BENCH_LESSONS:-3}"
"$root/build/release/bench/bench_sound" "$@"
