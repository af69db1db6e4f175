#!/usr/bin/env bash
# Process start to the first painted frame of the home screen, against a bare Qt window measured
# in the same run, with the peak memory of both. Offscreen platform unless a display is given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release corvan-english bench_bare_window >&2
exec python3 -B "$root/bench/startup.py" "$root/build/release" "$@"
