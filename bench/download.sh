#!/usr/bin/env bash
# One lesson of 44 files (40 sounds and 4 pictures) and its description from a private nginx on
# 127.0.0.1: the application's downloader against one curl process fetching the same files one by
# one over one connection, taking turns (bench_download). Medians of BENCH_RUNS repetitions
# (default 11) after one untimed warm-up of each; nginx's access log must show one connection
# for each lesson of the downloader. The last line is the ratio.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${BENCH_RUNS:-11}"
id=901
number=41

"$root/scripts/build" release bench_download >&2
content=$("$root/scripts/content" --quiet)

source "$root/scripts/cleanup.sh"
scratch_dir tmp ce-bench-download
stop_server() { "$root/scripts/servers" stop --prefix "$tmp/srv" 2>/dev/null; }
at_exit stop_server

# The lesson: 4 slides of 10 lines, made of the generated sample lessons' lines (sound and
# subtitles) and pictures. Prints the files' count and bytes, and writes the paths curl fetches.
read -r files bytes < <(python3 - "$content" "$tmp/www" "$tmp/paths" "$id" "$number" <<'EOF'
import json, os, shutil, sys

content, www, paths_out, lesson_id, number = sys.argv[1:]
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
for s in range(4):
    src, slide = pictures[s]
    picture = f"/picture/slide{s}.png"
    copy(src, picture)
    dialog = []
    for l in range(10):
        src, line = lines[s * 10 + l]
        sound = f"/audio/{s}-{l}.mp3"
        copy(src, sound)
        dialog.append({
            "id": int(lesson_id) * 10000 + s * 100 + l, "position": l, "speaker": line["speaker"],
            "dialogLineSounds": [{"language": {"langId": 1, "code": "en"},
                                  "library": {"url": sound, "mimeType": "audio/mpeg"}}],
            "dialogLineSubtitles": line["dialogLineSubtitles"]})
    slides.append({"id": int(lesson_id) * 100 + s, "position": s, "description": slide.get("description", ""),
                   "library": {"url": picture, "mimeType": "image/png", "width": 720, "height": 540},
                   "dialogLines": dialog})
# The downloader takes the sounds slide by slide, then the pictures; curl the same order.
paths = [p for p in paths if "/audio/" in p] + [p for p in paths if "/picture/" in p]
desc = {"status": "success", "content": {"id": int(lesson_id), "number": number, "title": "下载测试",
                                          "titleEn": "Download test", "slides": slides}}
os.makedirs(os.path.join(served, "json"), exist_ok=True)
with open(os.path.join(served, "json", f"{lesson_id}.json"), "w", encoding="utf-8") as f:
    json.dump(desc, f, ensure_ascii=False)
with open(paths_out, "w") as f:
    f.write(f"/vozidadivezod/json/{lesson_id}.json\n")
    f.write("".join(p + "\n" for p in paths))
print(len(paths), total)
EOF
)

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url=$("$root/scripts/servers" start --port "$port" --www "$tmp/www" --prefix "$tmp/srv")
echo "lesson $id: $files files, $bytes bytes, from $url" >&2

figures=$("$root/build/release/bench/bench_download" --server "$url" --id "$id" --number "$number" \
  --package "$root/build/release/package" --work "$tmp/runs" --runs "$runs" --paths "$tmp/paths" \
  --expect-files "$files" --expect-bytes "$bytes")

# nginx's access log: the downloader's requests (no User-Agent) come in one block per lesson,
# between curl's; each block must have come on one connection.
python3 - "$tmp/srv/logs/access.log" "$files" <<'EOF'
import shlex, sys

log, files = sys.argv[1], int(sys.argv[2])
lessons, block = [], None
with open(log, encoding="utf-8", errors="replace") as f:
    for line in f:
        connection, _, _, _, _, agent = shlex.split(line)
        if agent.startswith("curl/"):
            block = None
            continue
        if block is None:
            block = {"connections": set(), "requests": 0}
            lessons.append(block)
        block["connections"].add(connection)
        block["requests"] += 1
if not lessons or any(b["requests"] < files for b in lessons):
    raise SystemExit("download bench: the access log does not show every lesson's requests")
most = max(len(b["connections"]) for b in lessons)
print("downloader connections per lesson: %d at most (%d lessons of %d requests)"
      % (most, len(lessons), max(b["requests"] for b in lessons)))
if most != 1:
    raise SystemExit("download bench: a lesson took more than one connection")
EOF
echo "$figures"
