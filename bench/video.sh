#!/usr/bin/env bash
# Video: connect to first picture against ffmpeg's own client on the same private nginx-rtmp,
# and the CPU taken while a sample grammar video plays.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release bench_video >&2
www=$("$root/scripts/content" --quiet)
prefix=$(mktemp -d /tmp/ce-bench-video-XXXXXX)
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
rtmp=$(free_port)
"$root/scripts/servers" start --port "$port" --rtmp-port "$rtmp" --www "$www" --prefix "$prefix" >/dev/null
trap '"$root/scripts/servers" stop --prefix "$prefix" >/dev/null || true; rm -rf "$prefix"' EXIT
"$root/build/release/bench/bench_video" "rtmp://127.0.0.1:$rtmp/chapter5" "${1:-1.1.flv}"
