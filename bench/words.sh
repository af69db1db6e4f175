#!/usr/bin/env bash
# The word tiles' layout in the real window: layout passes per word and the processor time of a
# layout pass, over thirty layouts of a 19-word line (bench_words), then the processor time of the
# marks a verdict on that line shows (words out of place found and drawn). Its last three lines
# are its figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release bench_words app_package >&2
exec "$root/build/release/bench/bench_words" "$@"
