"""The portable core never sees the desktop: src/app and src/toolkit include no Qt, FFmpeg or
SQLite header, and src/app nothing from src/desktop."""

import os
import re
import sys

root = sys.argv[1]
forbidden = re.compile(r'#\s*include\s*[<"]\s*(Q[A-Za-z]+|Qt[A-Za-z]*/|libav|libsw|sqlite3|desktop/)')
problems = []
for layer in ("src/app", "src/toolkit", "src/device"):
    for folder, _, files in os.walk(os.path.join(root, layer)):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if forbidden.search(line):
                        problems.append(f"{os.path.relpath(path, root)}:{number}: {line.strip()}")
if problems:
    print("the portable core includes desktop headers:\n" + "\n".join(problems))
    sys.exit(1)
print("layers are clean")
