#!/usr/bin/env bash
# The store: the cost of one save against the store's size and a bare SQLite write
# (bench_store), what a download of a 1000-line lesson writes into it (bench_store_download),
# then opening a grown store (bench/store_open.py: the first frame and memory with 16 lessons,
# and with 230 recordings of 5 s added). The last lines are the figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release bench_store bench_big_store bench_store_download corvan-english app_package >&2
"$root/build/release/bench/bench_store" "$@"
"$root/build/release/bench/bench_store_download"
python3 -B "$root/bench/store_open.py" "$root/build/release"
