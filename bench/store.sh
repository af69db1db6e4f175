#!/usr/bin/env bash
# The store: the cost of one save against the store's size and a bare SQLite write
# (bench_store), then opening a grown store (bench/store_open.py: the first frame and memory
# with 16 lessons, and with 230 recordings of 5 s added). The last lines are the figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release bench_store bench_big_store corvan-english app_package >&2
"$root/build/release/bench/bench_store" "$@"
python3 -B "$root/bench/store_open.py" "$root/build/release"
