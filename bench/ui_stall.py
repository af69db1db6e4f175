"""The longest stall of the user-interface thread in a run of the application: the driver's stall
watch (a 1 ms timer on the event loop; the longest time between two of its turns) while

    lesson-refused  a lesson whose first line has a 256 KB subtitle without a break is fetched
                    and turned away (a label shows 16 KB at most), and the learner is told;
    lesson-open     such a lesson, stored whole as an older version of the application kept it
                    (its first English subtitle, in the description, the list of lines and the
                    text of all subtitles, 256 KB without a break), opens, its first line shows
                    (cut to 16 KB with an ellipsis) and the panel of all its subtitles opens;
    record-release  a 60 s recording (the longest the step takes) ends by itself and is stored;
    record-tab      the recording step opens against an audio server that accepts connections
                    and never answers, just after the lesson's first sound (while the question
                    put to the server then is still out);
    lesson pictures a stored lesson opens in a fresh run and its pictures show, decoded for the
                    first time (their scaled copies on disk removed);
    first sound     then its first line's sound, the run's first, is loaded and starts;
    first video     in another fresh run, the grammar catalogue's first video starts.

The first uses are the medians of BENCH_UI_RUNS runs (5 unless told), the runs on stderr.

Each is printed as "ui stall NAME: X ms"; a frame is 16 ms. On the offscreen platform (unless
QT_QPA_PLATFORM names another) with a screen tall enough for the phone at full size. The
recording uses an audio server of its own (scripts/pulse in a temporary prefix). The stored
lesson is downloaded by the application, then rewritten by bench_stored_long_subtitle while the
application is not running.

    ui_stall.py BUILD_DIR SOURCE_DIR
"""

import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ET

import lessonbench

SUBTITLE_BYTES = 256 * 1024
# The most a label shows, in UTF-8 bytes (tk::Label::kMaxTextBytes).
LABEL_BYTES = 16 * 1024


class MuteAudioServer:
    """A Unix socket that accepts every connection, keeps it open and never says a word."""

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        self.sock.listen(16)
        self.sock.settimeout(0.05)
        self.clients = []
        self.stopping = False
        self.thread = threading.Thread(target=self.accept_all, daemon=True)
        self.thread.start()

    def accept_all(self):
        while not self.stopping:
            try:
                self.clients.append(self.sock.accept()[0])
            except socket.timeout:
                pass

    @property
    def address(self):
        return "unix:" + self.path

    def close(self):
        self.stopping = True
        self.thread.join()
        for c in self.clients:
            c.close()
        self.sock.close()


def lesson_ids(build):
    """The lesson ids of the second home tile's list, in order (the list the driver opens)."""
    catalogue = ET.parse(os.path.join(build, "package", "XML", "navigator.xml")).getroot()
    return [c.get("classItem") for c in catalogue.findall("Asset")[1].findall("navigatorClass")]


def www_with_a_long_subtitle(www, work, lesson_id):
    """The sample content (linked, not copied), but the lesson's first English subtitle is
    SUBTITLE_BYTES of letters without a break."""
    out = os.path.join(work, "www")
    shutil.copytree(www, out, copy_function=os.symlink)
    path = os.path.join(out, "vozidadivezod", "json", f"{lesson_id}.json")
    with open(path, encoding="utf-8") as f:
        description = json.load(f)
    os.unlink(path)
    line = description["content"]["slides"][0]["dialogLines"][0]
    for subtitle in line["dialogLineSubtitles"]:
        if subtitle["language"]["code"] == "en":
            subtitle["subtitle"] = ("Morning" * (SUBTITLE_BYTES // 7 + 1))[:SUBTITLE_BYTES]
    with open(path, "w", encoding="utf-8") as f:
        json.dump(description, f, ensure_ascii=False)
    return out


def open_lesson(app, row):
    app.ok("tap homePageList/1")
    app.ok("waitfor classList/0 visible=true 5000")
    app.ok(f"tap classList/{row}")


def lesson_refused(appdriver, build, work, server, env):
    """The stall while the lesson with the long subtitle is fetched and turned away."""
    app = lessonbench.start_app(appdriver, build, os.path.join(work, "data-a"), server, env)
    try:
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/1 visible=true 5000")
        app.ok("stall start")
        app.ok("tap classList/1")
        told = app.send("waitfor netGroup visible=true 20000").get("ok")
        app.ok("wait 1500")
        stall = app.ok("stall stop")["value"]
        if not told or app.send("get subGroup/list1 visible").get("value") is True:
            raise SystemExit("ui stall: the lesson with a long subtitle was not turned away")
        app.quit()
        return stall
    finally:
        app.kill()


def shown_cut(app, path):
    """The text of the label at PATH, which must be the long subtitle cut to 16 KB."""
    text = app.ok(f"get {path} text")["value"]
    size = len(text.encode("utf-8"))
    if size != LABEL_BYTES or not text.endswith("\u2026") or "MorningMorning" not in text:
        raise SystemExit(f"ui stall: {path} does not show the stored subtitle cut to "
                         f"{LABEL_BYTES} bytes: {size} bytes ending {text[-20:]!r}")


def lesson_open(appdriver, build, work, server, env, lesson_id):
    """The stall while a lesson stored whole with the long subtitle opens, shows its first line
    and the panel of all its subtitles."""
    data = os.path.join(work, "data-c")
    app = lessonbench.start_app(appdriver, build, data, server, env)
    try:
        open_lesson(app, 0)
        app.ok("waitfor subGroup/list1 visible=true 30000")
        if app.quit() != 0:
            raise SystemExit("ui stall: the application did not end well after the download")
    finally:
        app.kill()
    subprocess.run([os.path.join(build, "bench", "bench_stored_long_subtitle"), data, lesson_id,
                    str(SUBTITLE_BYTES)], check=True, stdout=sys.stderr)
    app = lessonbench.start_app(appdriver, build, data, server, env)
    try:
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("stall start")
        app.ok("tap classList/0")
        app.ok("waitfor subGroup/list1 visible=true 20000")
        app.ok("wait 1500")
        app.ok("tap keyBtn")
        app.ok("waitfor messageGroup visible=true 2000")
        app.ok("tap messageGroup/sub")
        app.ok("waitfor messageGroup/classMessage visible=true 2000")
        app.ok("wait 500")
        stall = app.ok("stall stop")["value"]
        shown_cut(app, "subGroup/list1/0/subTxt")
        shown_cut(app, "messageGroup/messageTxt")
        app.quit()
        return stall
    finally:
        app.kill()


def record_release(appdriver, build, data, server, env):
    """The stall while a recording held to its 60 s limit ends and is stored."""
    app = lessonbench.start_app(appdriver, build, data, server, env)
    try:
        open_lesson(app, 0)
        app.ok("waitfor subGroup/list1 visible=true 30000")
        appdriver.open_record_tab(app)
        app.ok("waitfor RecordView/progressGroup/musicPlay/musicPlayImg "
               "picture=Asset/RecordAsset/musicPlay.png 20000")
        app.ok("press RecordView/controlGroup/record")
        app.ok("wait 59000")
        app.ok("stall start")
        app.ok("waitfor RecordView/controlGroup/record/reRecordPng visible=true 5000")
        app.ok("wait 500")
        stall = app.ok("stall stop")["value"]
        app.ok("release RecordView/controlGroup/record")
        record = app.ok("store 01recordObj00")["value"]
        if not record or record["times"] != 600:
            raise SystemExit(f"ui stall: the 60 s recording was not stored: {record}")
        app.quit()
        return stall
    finally:
        app.kill()


def checkpoint(appdriver, build, data, server, env):
    """The longest stall while six recordings of 5 s are released and stored in a store of
    200 MB (bench_big_store's 230 recordings), which fill its write-ahead log past the point where
    it is folded into the file."""
    os.makedirs(data)
    subprocess.run([os.path.join(build, "bench", "bench_big_store"), data, "0", "230"],
                   check=True, stdout=sys.stderr)
    app = lessonbench.start_app(appdriver, build, data, server, env)
    try:
        open_lesson(app, 0)
        app.ok("waitfor subGroup/list1 visible=true 30000")
        appdriver.open_record_tab(app)
        app.ok("waitfor RecordView/progressGroup/musicPlay/musicPlayImg "
               "picture=Asset/RecordAsset/musicPlay.png 20000")
        worst = 0.0
        for _ in range(6):
            app.ok("press RecordView/controlGroup/record")
            app.ok("wait 5000")
            app.ok("stall start")
            app.ok("release RecordView/controlGroup/record")
            app.ok("wait 700")
            worst = max(worst, app.ok("stall stop")["value"])
        if not app.ok("store 01recordObj00")["value"]:
            raise SystemExit("ui stall: the recordings were not stored")
        app.quit()
        return worst
    finally:
        app.kill()


def record_tab(appdriver, build, data, server, env):
    """The stall while the recording step opens against a server that never answers, with the
    rating prompt answered (by record_release, on the same data), on another lesson than the one
    recorded: opening the step reads the line's stored recording, which is not what is timed."""
    app = lessonbench.start_app(appdriver, build, data, server, env)
    try:
        open_lesson(app, 2)
        app.ok("waitfor subGroup/list1 visible=true 30000")
        # The first line's sound is loaded after a second: the audio server is asked then.
        app.ok("wait 1200")
        app.ok("stall start")
        app.ok("tap topChooseItemView/record")
        app.ok("waitfor RecordView/controlGroup/record visible=true 3000")
        app.ok("wait 300")
        stall = app.ok("stall stop")["value"]
        app.quit()
        return stall
    finally:
        app.kill()


def first_uses_app(appdriver, build, data, server, env):
    """The application on `data` with every address it needs given, once its home screen shows."""
    app = appdriver.App(os.path.join(build, "corvan-english"), data,
                        os.path.join(build, "package"),
                        ["--content-url", server.url, "--reachability-url", server.url + "/ping",
                         "--media-url", server.media_url], env=env)
    app.ok("waitfor homePageList/1 visible=true 10000")
    # The news picture fetched by an earlier run stands in front of the home screen once.
    if app.ok("get newsGroup visible")["value"]:
        app.ok("tap newsGroup")
    return app


def stored_lesson(appdriver, build, work, server, env):
    """A data folder holding the first lesson, downloaded by the application, without the
    scaled pictures its first showing left on disk."""
    data = os.path.join(work, "data-first")
    app = first_uses_app(appdriver, build, data, server, env)
    try:
        open_lesson(app, 0)
        app.ok("waitfor subGroup/list1 visible=true 30000")
        app.ok("wait 500")
        if app.quit() != 0:
            raise SystemExit("ui stall: the application did not end well after the download")
    finally:
        app.kill()
    return data


def first_lesson_run(appdriver, build, data, server, env):
    """One run that opens the stored lesson: the stall while it shows with its pictures, decoded
    for the first time (their scaled copies on disk removed), and then the stall while the
    first line's sound is loaded and starts (a second after the lesson shows)."""
    shutil.rmtree(os.path.join(data, "cache", "pictures"), ignore_errors=True)
    log = os.path.join(data, "sound.log")
    if os.path.exists(log):
        os.unlink(log)
    app = first_uses_app(appdriver, build, data, server, dict(env, CE_SOUND_LOG=log))
    try:
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("wait 300")
        app.ok("stall start")
        app.ok("tap classList/0")
        app.ok("waitfor subGroup/list1 visible=true 5000")
        app.ok("wait 400")
        pictures = app.ok("stall stop")["value"]
        app.ok("stall start")
        app.ok("waitfor subGroup/list1 selectedIndex=0 3000")
        app.ok("wait 1500")
        sound = app.ok("stall stop")["value"]
        app.quit()
    finally:
        app.kill()
    with open(log) as f:
        if not any(line.startswith("start ") for line in f):
            raise SystemExit("ui stall: the lesson's first line was not heard")
    return pictures, sound


def first_video_run(appdriver, build, work, server, env):
    """One run: the stall from the tap on the grammar catalogue's first row until its video has
    shown pictures for half a second."""
    data = os.path.join(work, "data-video")
    shutil.rmtree(data, ignore_errors=True)
    app = first_uses_app(appdriver, build, data, server, env)
    try:
        app.ok("tap homePageList/0")
        app.ok("waitfor thisList/0 visible=true 5000")
        # The catalogue asks the reachability monitor first: it is answered before the tap.
        app.ok("wait 1500")
        app.ok("stall start")
        app.ok("tap thisList/0")
        shown = app.send("waitfor video frameWidth=640 10000").get("ok")
        app.ok("wait 500")
        stall = app.ok("stall stop")["value"]
        if not shown:
            raise SystemExit("ui stall: the grammar video showed no picture")
        app.quit()
        return stall
    finally:
        app.kill()


def first_uses(appdriver, build, work, server, env, runs):
    """The medians over `runs` fresh runs of the first lesson pictures, first sound and first
    video stalls."""
    data = stored_lesson(appdriver, build, work, server, env)
    pictures, sounds, videos = [], [], []
    for _ in range(runs):
        p, s = first_lesson_run(appdriver, build, data, server, env)
        pictures.append(p)
        sounds.append(s)
        videos.append(first_video_run(appdriver, build, work, server, env))
    for name, values in (("pictures", pictures), ("sound", sounds), ("video", videos)):
        print(f"first {name} runs: " + " ".join(f"{v:.1f}" for v in values), file=sys.stderr)
    return {
        "first sound": statistics.median(sounds),
        "first video": statistics.median(videos),
        "lesson pictures": statistics.median(pictures),
    }


def main():
    build, source = sys.argv[1], sys.argv[2]
    appdriver = lessonbench.driver(build, source)
    work = tempfile.mkdtemp(prefix="ce-bench-ui-")
    env = lessonbench.tall_screen_env(work)
    server = pulse = mute = None
    try:
        www = os.path.join(build, "content-www")
        subprocess.run([os.path.join(source, "scripts", "content"), www, "--quiet"], check=True)
        lessons = lesson_ids(build)
        server = appdriver.ContentServer(www_with_a_long_subtitle(www, work, lessons[1]))
        pulse = appdriver.PrivateAudioServer("ce-bench-ui-pulse-")
        pulse.start(into_environ=False)
        mute = MuteAudioServer(os.path.join(work, "mute"))
        with_sound = dict(env, **pulse.exports)
        stalls = {
            "lesson-refused": lesson_refused(appdriver, build, work, server, with_sound),
            "lesson-open": lesson_open(appdriver, build, work, server, with_sound, lessons[0]),
        }
        data = os.path.join(work, "data-b")
        stalls["record-release"] = record_release(appdriver, build, data, server, with_sound)
        stalls["record-tab"] = record_tab(appdriver, build, data, server,
                                          dict(env, PULSE_SERVER=mute.address))
        stalls.update(first_uses(appdriver, build, work, server, with_sound,
                                 int(os.environ.get("BENCH_UI_RUNS", "5"))))
        stalls["checkpoint"] = checkpoint(appdriver, build, os.path.join(work, "data-d"), server,
                                          with_sound)
        for name, ms in stalls.items():
            print(f"ui stall {name}: {ms:.1f} ms")
    finally:
        if mute is not None:
            mute.close()
        if pulse is not None:
            pulse.stop()
        if server is not None:
            server.stop()
            shutil.rmtree(server.prefix, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
