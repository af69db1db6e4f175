#!/usr/bin/env bash
# Speed: the CPU that stretching a line costs per second of its sound, atempo beside SoundTouch
# (bench_speed), then, heard on the real output in runs of the application, how much later a
# slowed line starts than the same line at 1.0x and how exact the shadowing wait is
# (bench/speed_waits.py). Uses the private PulseAudio of scripts/pulse: one already running is
# left running, one started here is stopped at the end. The last three lines are its figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release corvan-english app_package bench_speed >&2
source "$root/scripts/cleanup.sh"
use_pulse
cpu="$("$root/build/release/bench/bench_speed" "$@")"
echo "$cpu" | grep -v '^stretch cpu per second of sound:'
python3 -B "$root/bench/speed_waits.py" "$root/build/release" "$root"
echo "$cpu" | grep '^stretch cpu per second of sound:'
