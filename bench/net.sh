#!/usr/bin/env bash
# Connectivity: how long after the content server stops the application knows it is gone, and
# the start-up against a bare Qt window with the ad layer and the reachability probe at work
# (the sample server up, house ads on).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release corvan-english bench_bare_window >&2
"$root/scripts/content" --quiet
exec python3 -B "$root/bench/net.py" "$root" "$@"
