#!/usr/bin/env bash
# Recording: capture start, playback start (heard on the speaker's monitor) and the store's save
# of a 10 s recording against bare SQLite. Uses the private PulseAudio of scripts/pulse.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release bench_record >&2
eval "$("$root/scripts/pulse" start)"
exec "$root/build/release/bench/bench_record" "$@"
