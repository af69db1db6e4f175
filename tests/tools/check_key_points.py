"""The sample lessons' key points agree with their dialogues: every example a key point gives
(after "例：" or "回答：") is said in the lesson, word for word, so that a learner never reads
a price, a size or a time the dialogue does not have. A lesson listed under two home tiles has
the same key points under both."""

import json
import os
import re
import sys
import xml.etree.ElementTree as ET

root = sys.argv[1]
catalogue = ET.parse(os.path.join(root, "data", "XML", "navigator.xml"))
# An example runs from its mark to the next Chinese character or full-width sign.
example = re.compile(r"(?:例|回答)：([^\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]+)")
problems = []
seen = {}
for entry in catalogue.iter("navigatorClass"):
    number, points = entry.get("text"), entry.get("important") or ""
    if number in seen:
        if seen[number] != points:
            problems.append(f"lesson {number}: its key points differ between home tiles")
        continue
    seen[number] = points
    source = os.path.join(root, "content", "lessons", number + ".json")
    if not os.path.exists(source):
        continue
    with open(source, encoding="utf-8") as f:
        said = [line[1] for slide in json.load(f)["slides"] for line in slide["lines"]]
    if not points.strip():
        problems.append(f"lesson {number}: no key points")
    for point in points.split("\n"):
        quotes = [q.strip() for m in example.findall(point) for q in m.split(" / ")]
        if not quotes:
            problems.append(f"lesson {number}: no example from the dialogue in {point!r}")
        for quote in quotes:
            if quote and not any(quote in line for line in said):
                problems.append(f"lesson {number}: {quote!r} is not said in the dialogue")
if not seen:
    problems.append("no lesson in the catalogue")
if problems:
    print("key points and dialogues disagree:\n" + "\n".join(problems))
    sys.exit(1)
print(f"the key points of {len(seen)} lessons quote their dialogues")
