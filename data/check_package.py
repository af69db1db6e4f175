#!/usr/bin/env python3
"""Checks the application package data before it is installed.

The application reads these files once and stores what it read, so a broken
catalogue would stay broken on the learner's device until reinstall: catch it
at build time instead.

Usage: check_package.py --source DATA_DIR [--stamp FILE]
Prints every problem found and exits with 1 when there is any; on success
touches the stamp file (for the build's dependency tracking).
"""

import argparse
import hashlib
import os
import re
import sys
import xml.etree.ElementTree as ET

# Pictures the application's code refers to by name; they must all be drawn.
REQUIRED_PICTURES = [
    "Picture/play.png",
    "Picture/pause.png",
    "Picture/Launch/ios.png",
    "Picture/Launch/pad.png",
    "Picture/Launch/phone4.png",
    "Picture/Launch/phone6.png",
    "Picture/Launch/phone6s.png",
    "Asset/back.png",
    "Asset/menu.png",
    "Asset/key.png",
    "Asset/close.png",
    "Asset/netError.png",
    "Asset/newsPlaceholder.png",
    "Asset/oldEstimate.png",
    "Asset/newEstimate.png",
    "Asset/estimateOk.png",
    "Asset/estimateCancel.png",
    "Asset/GrammarAsset/star1.png",
    "Asset/GrammarAsset/star2.png",
    "Asset/GrammarAsset/play.png",
    "Asset/ListWordAsset/play.png",
    "Asset/ListWordAsset/stop.png",
    "Asset/ListWordAsset/wordNext.png",
    "Asset/ListWordAsset/wordFinish.png",
    "Asset/ListWordAsset/wordReplay.png",
    "Asset/ListWordAsset/reset.png",
    "Asset/ListWordAsset/confirm.png",
    "Asset/RecordAsset/musicPlay.png",
    "Asset/RecordAsset/musicStop.png",
    "Asset/RecordAsset/startRecord.png",
    "Asset/RecordAsset/recording.png",
    "Asset/RecordAsset/reRecord.png",
    "Asset/RecordAsset/preRecord.png",
    "Asset/RecordAsset/nextRecord.png",
    "Asset/RecordAsset/message.png",
    "Asset/learnClassAsset/videoSmallClose.png",
    "Asset/learnClassAsset/videoTurn.png",
    "Asset/learnClassAsset/videoBigClose.png",
    "Asset/learnClassAsset/replay.png",
    "Asset/learnClassAsset/previous.png",
    "Asset/learnClassAsset/next.png",
    "Asset/learnClassAsset/endBack.png",
    "Asset/learnClassAsset/adPng.png",
    "Asset/MoreMessage/play.png",
    "Asset/MoreMessage/pause.png",
    "Asset/MoreMessage/loopOne.png",
    "Asset/MoreMessage/loopAll.png",
    "Asset/MoreMessage/delete.png",
    "Asset/SlideBar/loopLocal.png",
    "Asset/SlideBar/loopAll.png",
    "Asset/SlideBar/moreApp1.png",
    "Asset/SlideBar/moreApp2.png",
    "Asset/SlideBar/estimate.png",
    "Asset/Practice/speed.png",
    "Asset/Practice/shadow.png",
    "Asset/Practice/wait.png",
    "Asset/Practice/echo.png",
    "Asset/Practice/repeat.png",
]
REQUIRED_PICTURES += [f"Asset/ListWordAsset/{v}.png" for v in ("veryBad", "bad", "noBad", "good", "veryGood")]
REQUIRED_PICTURES += [f"Asset/classViewAsset/{t}{c}.png"
                      for t in ("play", "listWord", "record") for c in ("Blue", "White")]
REQUIRED_PICTURES += [f"Asset/learnClassAsset/{p}.png"
                      for p in ("play", "stop", "loop", "loopIng", "video", "subBtn", "redHeart", "whiteHeart")]

GRAMMAR_CATEGORY = 0      # the first tile opens the grammar videos; its lessons repeat category 1's
KEY_POINT_LINES = (4, 8)
FIRST_LEVEL_VIDEOS = 27
SECOND_LEVEL_MIN_VIDEOS = 30
SLIDE_VIDEO_NAME = re.compile(r"^[0-9a-f]{32}\.flv$")
VIDEO_LIST_NAME = re.compile(r"^(\d{2})\.xml$")


class Report:
    def __init__(self):
        self.problems = []

    def add(self, where, message):
        self.problems.append(f"{where}: {message}")


def svg_for(source, picture):
    """The SVG source that renders to a package picture path ("Picture/L01.png")."""
    stem, ext = os.path.splitext(picture)
    if ext.lower() != ".png":
        return None
    return os.path.join(source, "svg", stem + ".svg")


def parse_all_xml(source, report):
    docs = {}
    xml_dir = os.path.join(source, "XML")
    if not os.path.isdir(xml_dir):
        report.add("XML", "folder missing")
        return docs
    for name in sorted(os.listdir(xml_dir)):
        if not name.endswith(".xml"):
            continue
        try:
            docs[name] = ET.parse(os.path.join(xml_dir, name)).getroot()
        except ET.ParseError as e:
            report.add(f"XML/{name}", f"does not parse: {e}")
    return docs


def check_navigator(root, source, report):
    where = "XML/navigator.xml"
    if root.tag != "xml":
        report.add(where, f"root element is <{root.tag}>, expected <xml>")
    categories = root.findall("Asset")
    if len(categories) < 2:
        report.add(where, "needs the grammar tile and at least one lesson category")
        return {}
    lessons_by_number = {}   # outside the grammar category
    ids_seen = {}
    for ci, cat in enumerate(categories):
        cwhere = f"{where} Asset #{ci}"
        for attr in ("picture", "text"):
            if not cat.get(attr, "").strip():
                report.add(cwhere, f"empty or missing {attr}")
        check_picture(cat.get("picture", ""), source, cwhere, report)
        numbers_here = set()
        for lesson in cat.findall("navigatorClass"):
            num = lesson.get("text", "")
            lwhere = f"{cwhere} lesson {num!r}"
            if not re.fullmatch(r"\d{2}", num):
                report.add(lwhere, "number is not exactly two digits")
            if num in numbers_here:
                report.add(lwhere, "number listed twice in this category")
            numbers_here.add(num)
            cid = lesson.get("classItem", "")
            if not re.fullmatch(r"\d+", cid):
                report.add(lwhere, f"id {cid!r} is not all digits")
            for attr in ("title", "important"):
                if not lesson.get(attr, "").strip():
                    report.add(lwhere, f"empty or missing {attr}")
            lines = [ln for ln in lesson.get("important", "").split("\n") if ln.strip()]
            if not KEY_POINT_LINES[0] <= len(lines) <= KEY_POINT_LINES[1]:
                report.add(lwhere, f"key points have {len(lines)} lines, expected "
                                   f"{KEY_POINT_LINES[0]} to {KEY_POINT_LINES[1]}")
            check_picture(lesson.get("picture", ""), source, lwhere, report)
            if ci == GRAMMAR_CATEGORY:
                continue
            if num in lessons_by_number:
                report.add(lwhere, "number already used by another category")
            lessons_by_number[num] = lesson
            if cid in ids_seen:
                report.add(lwhere, f"id {cid} already used by lesson {ids_seen[cid]}")
            ids_seen[cid] = num
    # The grammar tile's lessons must be exact copies of lessons of category 1: the title
    # and key-point maps keep only one entry per id.
    first = {l.get("text"): l for l in categories[1].findall("navigatorClass")}
    for lesson in categories[GRAMMAR_CATEGORY].findall("navigatorClass"):
        num = lesson.get("text", "")
        twin = first.get(num)
        if twin is None:
            report.add(f"{where} Asset #0 lesson {num!r}", "is not a lesson of the second category")
        elif dict(twin.attrib) != dict(lesson.attrib):
            report.add(f"{where} Asset #0 lesson {num!r}", "differs from the same lesson in the second category")
    return lessons_by_number


def check_picture(picture, source, where, report):
    if not picture:
        report.add(where, "no picture")
        return
    svg = svg_for(source, picture)
    if svg is None:
        report.add(where, f"picture {picture} is not a .png path")
    elif not os.path.isfile(svg):
        report.add(where, f"picture {picture} has no source svg/{os.path.relpath(svg, os.path.join(source, 'svg'))}")


def check_grammar(root, report):
    where = "XML/En.xml"
    if root.tag != "root":
        report.add(where, f"root element is <{root.tag}>, expected <root>")
    ranks = root.findall("rank")
    if len(ranks) != 3:
        report.add(where, f"{len(ranks)} rank elements, expected 3")
    for ri, rank in enumerate(ranks):
        level = ri + 1
        rwhere = f"{where} rank {level}"
        if not rank.get("name", "").strip():
            report.add(rwhere, "empty or missing name")
        numbers = []
        for content in rank.findall("content"):
            url = content.get("url", "")
            if not content.get("name", "").strip():
                report.add(rwhere, f"entry {url!r} has no name")
            m = re.fullmatch(rf"{level}\.([1-9]\d*)\.flv", url)
            if not m:
                report.add(rwhere, f"url {url!r} is not '{level}.N.flv'")
                continue
            numbers.append(int(m.group(1)))
        if len(set(numbers)) != len(numbers):
            report.add(rwhere, "a url is listed twice")
        if numbers and sorted(set(numbers)) != list(range(1, max(numbers) + 1)):
            report.add(rwhere, "video numbers have gaps")
        count = len(rank.findall("content"))
        if level == 1 and count != FIRST_LEVEL_VIDEOS:
            report.add(rwhere, f"{count} entries, expected {FIRST_LEVEL_VIDEOS}")
        if level == 2 and count < SECOND_LEVEL_MIN_VIDEOS:
            report.add(rwhere, f"{count} entries, expected at least {SECOND_LEVEL_MIN_VIDEOS}")
        if count == 0:
            report.add(rwhere, "no entries")


def check_video_list(name, root, lessons, report):
    where = f"XML/{name}"
    num = VIDEO_LIST_NAME.match(name).group(1)
    if num not in lessons:
        report.add(where, f"lesson {num} is not in the catalogue")
    if root.tag != "xml":
        report.add(where, f"root element is <{root.tag}>, expected <xml>")
    entries = root.findall("EnVideo")
    if not entries:
        report.add(where, "no EnVideo entries")
    for s, entry in enumerate(entries):
        video = entry.get("video")
        if video is None:
            report.add(where, f"slide {s}: no video attribute")
            continue
        # Even slides carry a video named after the lesson and slide; the sample media
        # server generates its files under the same names.
        expected = hashlib.md5(f"slide-video-{num}-{s}".encode()).hexdigest() + ".flv" if s % 2 == 0 else ""
        if video and not SLIDE_VIDEO_NAME.match(video):
            report.add(where, f"slide {s}: {video!r} is not 32 lower-case hex digits and .flv")
        elif video != expected:
            report.add(where, f"slide {s}: video {video!r}, expected {expected!r}")


def check_news_sample(root, report):
    where = "XML/newquenlyEn.xml"
    if root.tag != "sendMessage":
        report.add(where, f"root element is <{root.tag}>, expected <sendMessage>")
    news = root.findall("news")
    if len(news) != 1 or dict(news[0].attrib) != {"adStyle": "admob"}:
        report.add(where, "expected exactly one news element, with only adStyle=\"admob\"")


def check_svgs(source, report):
    svg_dir = os.path.join(source, "svg")
    found = 0
    for dirpath, _, files in os.walk(svg_dir):
        for name in files:
            if not name.endswith(".svg"):
                continue
            found += 1
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, source)
            try:
                root = ET.parse(path).getroot()
            except ET.ParseError as e:
                report.add(rel, f"does not parse: {e}")
                continue
            if root.tag != "{http://www.w3.org/2000/svg}svg":
                report.add(rel, "root is not an SVG element")
            for attr in ("width", "height"):
                if not re.fullmatch(r"\d+", root.get(attr, "")):
                    report.add(rel, f"{attr} must be a whole number of pixels")
    if not found:
        report.add("svg", "no SVG sources")
    for picture in REQUIRED_PICTURES:
        check_picture(picture, source, "required picture", report)


def check(source):
    report = Report()
    docs = parse_all_xml(source, report)
    lessons = {}
    if "navigator.xml" in docs:
        lessons = check_navigator(docs["navigator.xml"], source, report)
    else:
        report.add("XML/navigator.xml", "missing")
    if "En.xml" in docs:
        check_grammar(docs["En.xml"], report)
    else:
        report.add("XML/En.xml", "missing")
    if "newquenlyEn.xml" in docs:
        check_news_sample(docs["newquenlyEn.xml"], report)
    else:
        report.add("XML/newquenlyEn.xml", "missing")
    for name, root in docs.items():
        if VIDEO_LIST_NAME.match(name):
            check_video_list(name, root, lessons, report)
    check_svgs(source, report)
    return report.problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the data folder (XML/ and svg/)")
    parser.add_argument("--stamp", help="file to touch when every check passes")
    args = parser.parse_args()
    problems = check(args.source)
    for p in problems:
        print(f"package check: {p}", file=sys.stderr)
    if problems:
        return 1
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
