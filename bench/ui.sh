#!/usr/bin/env bash
# The longest stall of the user-interface thread while a lesson with a 256 KB subtitle is turned
# away at download, such a lesson stored whole by an older version opens, a 60 s recording is
# released, the recording step opens against an audio server that never answers, and at the first
# sound, video and lesson pictures of a run, in runs of the application (bench/ui_stall.py); one
# "ui stall NAME: X ms" line each.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release corvan-english app_package bench_stored_long_subtitle bench_big_store >&2
exec python3 -B "$root/bench/ui_stall.py" "$root/build/release" "$root" "$@"
