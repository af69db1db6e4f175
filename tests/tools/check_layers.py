"""The portable core never sees the desktop: src/app and src/toolkit include no Qt, FFmpeg or
SQLite header, and src/app, src/toolkit and src/device nothing from src/desktop. The
executable's own desktop folders include no header of the libraries its modules load (so that
it starts without them), and a module includes nothing of the executable's desktop folders."""

import os
import re
import sys

root = sys.argv[1]
EXECUTABLE_FOLDERS = ("window", "store", "loaders", "front")
MODULE_FOLDERS = ("media", "video", "net")
rules = [
    (("src/app", "src/toolkit", "src/device"),
     re.compile(r'#\s*include\s*[<"]\s*(Q[A-Za-z]+|Qt[A-Za-z]*/|libav|libsw|sqlite3|desktop/)')),
    (tuple(f"src/desktop/{folder}" for folder in EXECUTABLE_FOLDERS) + ("src/main.cpp",),
     re.compile(r'#\s*include\s*[<"]\s*(libav|libsw|pulse/|curl/)')),
    (tuple(f"src/desktop/{folder}" for folder in MODULE_FOLDERS),
     re.compile(r'#\s*include\s*[<"]\s*desktop/(' + "|".join(EXECUTABLE_FOLDERS) + ")/")),
]


def sources(place):
    path = os.path.join(root, place)
    if os.path.isfile(path):
        yield path
    for folder, _, files in os.walk(path):
        for name in files:
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


problems = []
for places, forbidden in rules:
    for place in places:
        for path in sources(place):
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if forbidden.search(line):
                        problems.append(f"{os.path.relpath(path, root)}:{number}: {line.strip()}")
if problems:
    print("a layer includes what it must not:\n" + "\n".join(problems))
    sys.exit(1)
print("layers are clean")
