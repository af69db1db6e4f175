#!/usr/bin/env bash
# Recording: capture start, playback start (heard on the speaker's monitor) and the store's save
# of a 10 s recording against bare SQLite. Uses the private PulseAudio of scripts/pulse: one
# already running is left running, one started here is stopped at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release bench_record >&2
source "$root/scripts/cleanup.sh"
use_pulse
"$root/build/release/bench/bench_record" "$@"
