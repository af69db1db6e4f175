#!/usr/bin/env bash
# Video: a tap on a grammar row to its first picture in the real application, and the stream's
# connect to its first picture, each against libavformat in-process on the same private nginx-rtmp;
# the CPU taken while a sample grammar video plays; then picture against sound on the real screen
# and sink, against ffplay (bench/av_sync.py).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release bench_video bench_av_capture corvan-english >&2
content=$("$root/scripts/content" --quiet)
source "$root/scripts/cleanup.sh"
scratch_dir prefix ce-bench-video
stop_server() { "$root/scripts/servers" stop --prefix "$prefix/server" >/dev/null 2>&1; }
at_exit stop_server
# Its own tree: a sample grammar video.
mkdir -p "$prefix/www/rtmp/chapter5"
cp "$content/rtmp/chapter5/1.1.flv" "$prefix/www/rtmp/chapter5/"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
rtmp=$(free_port)
"$root/scripts/servers" start --port "$port" --rtmp-port "$rtmp" --www "$prefix/www" \
  --prefix "$prefix/server" >/dev/null
"$root/build/release/bench/bench_video" "rtmp://127.0.0.1:$rtmp/chapter5" 1.1.flv |
  python3 -B "$root/bench/video_tap.py" "$root" "http://127.0.0.1:$port" \
    "rtmp://127.0.0.1:$rtmp/chapter5"
python3 -B "$root/bench/av_sync.py" "$root"
