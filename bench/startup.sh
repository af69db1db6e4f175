#!/usr/bin/env bash
# Process start to the first painted frame of the home screen, against a bare Qt window and one
# that draws a line of CJK text, measured in the same run, with the peak memory of each.
# Offscreen platform unless a display is given. The application's data folder is removed at the
# end, however the run ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release corvan-english bench_bare_window >&2
source "$root/scripts/cleanup.sh"
scratch_dir work ce-bench-startup
python3 -B "$root/bench/startup.py" "$root/build/release" "$work" "$@"
