#!/usr/bin/env bash
# Speech analysis over every sample line (content/lessons), with sounds made by espeak-ng; pass
# --limit N for the first N lines only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release bench_speech >&2
"$root/build/release/bench/bench_speech" "$root/content/lessons" "$@"
