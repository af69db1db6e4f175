#!/usr/bin/env bash
# A lesson of 44 files (40 sounds and 4 pictures) and one of 1100 (1000 lines, 100 pictures), with
# their descriptions, from a private nginx on 127.0.0.1: the application's downloader against
# libcurl in-process fetching the same files one by one over one connection, taking turns
# (bench_download). Medians of BENCH_RUNS repetitions (default 11; BENCH_LONG_RUNS, default 5,
# for the long lesson) after one untimed warm-up of each; nginx's access log must show one
# connection for each lesson of the downloader. The last line is the ratio for the short lesson.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${BENCH_RUNS:-11}"
long_runs="${BENCH_LONG_RUNS:-5}"
id=901
long_id=902
number=41

"$root/scripts/build" release bench_download >&2
content=$("$root/scripts/content" --quiet)

source "$root/scripts/cleanup.sh"
scratch_dir tmp ce-bench-download
stop_server() { "$root/scripts/servers" stop --prefix "$tmp/srv" 2>/dev/null; }
at_exit stop_server

# The lessons: 4 slides of 10 lines (id 901), and 100 slides of 10 lines (id 902, 1000 lines),
# made of the generated sample lessons' lines (sound and subtitles) and pictures, taken in turn.
# Prints each one's files, bytes and description's bytes, and writes the paths libcurl fetches
# ($tmp/paths-ID).
lesson() {
python3 - "$content" "$tmp/www" "$tmp/paths-$1" "$1" "$number" "$2" "$3" <<'EOF'
import json, os, shutil, sys

content, www, paths_out, lesson_id, number, slide_count, line_count = sys.argv[1:]
slide_count, line_count = int(slide_count), int(line_count)
root = os.path.join(content, "vozidadivezod")
lines, pictures = [], []
for name in sorted(os.listdir(os.path.join(root, "json"))):
    with open(os.path.join(root, "json", name), encoding="utf-8") as f:
        try:
            desc = json.load(f)
        except ValueError:
            continue
    lesson = desc.get("content") if isinstance(desc, dict) else None
    if desc.get("status") != "success" or not lesson or not lesson.get("number", "").isdigit():
        continue
    base = os.path.join(root, lesson["number"])
    for slide in lesson["slides"]:
        pictures.append((os.path.join(base, slide["library"]["url"].lstrip("/")), slide))
        for line in slide["dialogLines"]:
            sound = line["dialogLineSounds"][0]["library"]["url"]
            lines.append((os.path.join(base, sound.lstrip("/")), line))
if len(lines) < 40 or len(pictures) < 4:
    raise SystemExit("download bench: the sample content has too few lines (run scripts/content)")

served = os.path.join(www, "vozidadivezod")
paths, total = [], 0
def copy(src, url):
    global total
    dst = os.path.join(served, number, url.lstrip("/"))
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copyfile(src, dst)
    total += os.path.getsize(dst)
    paths.append(f"/vozidadivezod/{number}{url}")

slides = []
for s in range(slide_count):
    src, slide = pictures[s % len(pictures)]
    picture = f"/{lesson_id}/picture/slide{s}.png"
    copy(src, picture)
    dialog = []
    for l in range(line_count):
        src, line = lines[(s * line_count + l) % len(lines)]
        sound = f"/{lesson_id}/audio/{s}-{l}.mp3"
        copy(src, sound)
        dialog.append({
            "id": int(lesson_id) * 100000 + s * 100 + l, "position": l, "speaker": line["speaker"],
            "dialogLineSounds": [{"language": {"langId": 1, "code": "en"},
                                  "library": {"url": sound, "mimeType": "audio/mpeg"}}],
            "dialogLineSubtitles": line["dialogLineSubtitles"]})
    slides.append({"id": int(lesson_id) * 1000 + s, "position": s, "description": slide.get("description", ""),
                   "library": {"url": picture, "mimeType": "image/png", "width": 720, "height": 540},
                   "dialogLines": dialog})
# The downloader takes the sounds slide by slide, then the pictures; libcurl the same order.
paths = [p for p in paths if "/audio/" in p] + [p for p in paths if "/picture/" in p]
desc = {"status": "success", "content": {"id": int(lesson_id), "number": number, "title": "下载测试",
                                          "titleEn": "Download test", "slides": slides}}
os.makedirs(os.path.join(served, "json"), exist_ok=True)
description = os.path.join(served, "json", f"{lesson_id}.json")
with open(description, "w", encoding="utf-8") as f:
    json.dump(desc, f, ensure_ascii=False)
with open(paths_out, "w") as f:
    f.write(f"/vozidadivezod/json/{lesson_id}.json\n")
    f.write("".join(p + "\n" for p in paths))
print(len(paths), total, os.path.getsize(description))
EOF
}
read -r files bytes _ < <(lesson "$id" 4 10)
read -r long_files long_bytes long_description < <(lesson "$long_id" 100 10)

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url=$("$root/scripts/servers" start --port "$port" --www "$tmp/www" --prefix "$tmp/srv")
echo "lesson $id: $files files, $bytes bytes; lesson $long_id: $long_files files, $long_bytes bytes, its description $long_description bytes; from $url" >&2

bench() {
  "$root/build/release/bench/bench_download" --server "$url" --number "$number" \
    --package "$root/build/release/package" --work "$tmp/runs" "$@"
}
long_figures=$(bench --id "$long_id" --runs "$long_runs" --paths "$tmp/paths-$long_id" \
  --expect-files "$long_files" --expect-bytes "$long_bytes" --name "1000-line lesson" \
  --description-bytes "$long_description" --discarding-runs "$long_runs")
figures=$(bench --id "$id" --runs "$runs" --paths "$tmp/paths-$id" \
  --expect-files "$files" --expect-bytes "$bytes" --name "download")

# nginx's access log: the downloader's requests (no User-Agent) come in one block per download,
# from its description on; each block must have come on one connection.
python3 - "$tmp/srv/logs/access.log" "$files" <<'EOF'
import shlex, sys

log, files = sys.argv[1], int(sys.argv[2])
lessons, block = [], None
with open(log, encoding="utf-8", errors="replace") as f:
    for line in f:
        connection, _, request, _, _, agent = shlex.split(line)
        # The reference, and scripts/servers asking whether nginx is up.
        if agent == "libcurl-reference" or agent.startswith("curl/"):
            block = None
            continue
        # Each download begins with its description.
        if block is None or "/json/" in request:
            block = {"connections": set(), "requests": 0}
            lessons.append(block)
        block["connections"].add(connection)
        block["requests"] += 1
if not lessons or any(b["requests"] < files for b in lessons):
    raise SystemExit("download bench: the access log does not show every lesson's requests")
most = max(len(b["connections"]) for b in lessons)
print("downloader connections per lesson: %d at most (%d lessons, %d requests at most)"
      % (most, len(lessons), max(b["requests"] for b in lessons)))
if most != 1:
    raise SystemExit("download bench: a lesson took more than one connection")
EOF
echo "$long_figures"
echo "$figures"
