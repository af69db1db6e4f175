#!/usr/bin/env bash
# Video: a tap on a grammar row to its first picture in the real application, and the stream's
# connect to its first picture, each against ffmpeg's own client on the same private nginx-rtmp;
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
# Its own tree: a sample grammar video, and one that flashes white and beeps once a second.
mkdir -p "$prefix/www/rtmp/chapter5"
cp "$content/rtmp/chapter5/1.1.flv" "$prefix/www/rtmp/chapter5/"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=black:s=320x240:r=25" \
  -f lavfi -i "aevalsrc='if(lt(mod(t,1),0.05),0.8*sin(2*PI*1000*t),0)':s=44100" -t 10 \
  -vf "drawbox=c=white:t=fill:enable='lt(mod(t,1),0.08)'" \
  -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 96k \
  -flvflags add_keyframe_index "$prefix/www/rtmp/chapter5/avsync.flv"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
rtmp=$(free_port)
"$root/scripts/servers" start --port "$port" --rtmp-port "$rtmp" --www "$prefix/www" \
  --prefix "$prefix/server" >/dev/null
# The stream's own offset is taken against a model of a sink, not what is seen and heard: left out.
"$root/build/release/bench/bench_video" "rtmp://127.0.0.1:$rtmp/chapter5" 1.1.flv avsync.flv |
  sed -u '/^av sync p95/d' |
  python3 -B "$root/bench/video_tap.py" "$root" "http://127.0.0.1:$port" \
    "rtmp://127.0.0.1:$rtmp/chapter5"
python3 -B "$root/bench/av_sync.py" "$root"
