"""A lesson downloaded by the real application from the real nginx: every file in private
storage is byte-identical to what the server serves; SIGKILLs at random moments of a download
never lose or corrupt anything; a stopped server shows the network notice, a full disk the storage
notice."""

import json
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import ContentServer, ServerTestCase, fresh_dir, paths  # noqa: E402

SHOTS = paths()[2]


def expected_files(server, lesson_id, number):
    """Local file name -> the bytes the server serves for it, from the lesson's description."""
    description = json.loads(server.get(f"/vozidadivezod/json/{lesson_id}.json"))
    files = {}
    for s, slide in enumerate(description["content"]["slides"]):
        lines = [l for l in slide["dialogLines"]
                 if any(int(x["language"]["langId"]) == 1 for x in l["dialogLineSounds"])]
        for i, line in enumerate(lines):
            sound = next(x for x in line["dialogLineSounds"] if int(x["language"]["langId"]) == 1)
            files[f"mp3{s}{len(lines) - i}"] = server.get(f"/vozidadivezod/{number}{sound['library']['url']}")
        files[f"image{s}"] = server.get(f"/vozidadivezod/{number}{slide['library']['url']}")
    return files


class Download(ServerTestCase):
    DATA_PREFIX = "ce-e2e-download-"

    def start(self, server=None, **kwargs):
        """On the class's content server, or SERVER."""
        return super().start(["--content-url", (server or self.server).url], **kwargs)

    def open_category(self, app, tile):
        app.ok(f"tap homePageList/{tile}")
        app.ok("waitfor classList/0 visible=true 5000")

    def wait_stored(self, app, lesson_id, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if app.ok(f"store {lesson_id}loadFinish")["value"] == "finish":
                return
            app.ok("wait 50")
        self.fail(f"lesson {lesson_id} was not stored whole within {timeout} s")

    def check_files(self, lesson_id, number, server=None):
        folder = os.path.join(self.data, "app-storage", "MirelQuenlyeEnglish", lesson_id)
        expected = expected_files(server or self.server, lesson_id, number)
        self.assertEqual(sorted(os.listdir(folder)), sorted(expected))
        for name, body in expected.items():
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), body, f"{name} differs from the served file")

    def test_lesson_arrives_byte_identical(self):
        app = self.start()
        self.open_category(app, 2)  # 旅行出行: lessons 05-08, with a space and Chinese in names
        app.ok("shot " + SHOTS + "/lesson-list.png")
        for row, lesson_id, number in [(0, "205", "05"), (2, "207", "07"), (3, "208", "08")]:
            app.ok(f"tap classList/{row}")
            if row == 0:
                app.ok("waitfor popUpProgress visible=true 5000")
                app.ok("shot " + SHOTS + "/download-popup.png")
            self.wait_stored(app, lesson_id)
            self.check_files(lesson_id, number)
            stored = [entry["id"] for entry in app.ok("store hasLoadArray")["value"]]
            self.assertEqual(stored, sorted(stored))
            # Back to the list, whatever screen the finished lesson opened.
            reply = app.send("get classList visible")
            if not reply.get("ok") or reply["value"] is not True:
                app.ok("back")
                app.ok("waitfor classList/0 visible=true 5000")
        app.ok("shot " + SHOTS + "/lesson-list-stored.png")
        self.assertEqual(app.quit(), 0)

    def test_kills_during_a_download(self):
        rng = random.Random(int(os.environ.get("CE_KILL_SEED", str(int(time.time())))))
        print("seed", rng.random(), file=sys.stderr)
        lesson_id, number = "203", "03"  # the lesson with a slide of eleven lines
        # How long a whole download takes here, to aim the kills inside it.
        probe = fresh_dir("ce-e2e-probe-")
        app = self.start(data=probe)
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/2 visible=true 5000")
        began = time.time()
        app.ok("tap classList/2")
        self.wait_stored(app, lesson_id)
        duration = time.time() - began
        app.kill()
        shutil.rmtree(probe, ignore_errors=True)

        for _ in range(20):
            app = self.start()
            self.open_category(app, 1)
            app.ok("tap classList/2")
            time.sleep(rng.uniform(0, duration))
            app.kill()
        app = self.start()
        self.open_category(app, 1)
        app.ok("tap classList/2")
        self.wait_stored(app, lesson_id)
        self.check_files(lesson_id, number)
        lines = app.ok(f"store {lesson_id}mp3UrlArray")["value"]
        self.assertEqual(sum(len(slide) for slide in lines),
                         len([n for n in expected_files(self.server, lesson_id, number) if n.startswith("mp3")]))
        self.assertEqual([e["studyNum"] for e in app.ok("store hasLoadArray")["value"]], [lesson_id])
        self.assertEqual(app.quit(), 0)
        self.assertNotIn("could not be read", app.proc.stderr.read())

    def stored_progress(self, lesson_id):
        """How many files the stored queue says are fetched; None once stored whole."""
        db = sqlite3.connect(os.path.join(self.data, "store.db"))
        try:
            keys = {k for (k,) in db.execute("SELECT key FROM store")}
        finally:
            db.close()
        if lesson_id + "loadFinish" in keys:
            return None
        return lesson_id + "haveDownLoadNum" in keys

    def test_a_download_killed_goes_on_from_another_content_server(self):
        lesson_id, number = "203", "03"
        # Killed part way, while the first server was set: as soon as a file is recorded. That
        # server is slow, or the whole lesson would arrive before the kill.
        slow = ContentServer(limit_rate="8k")
        try:
            for _ in range(10):
                shutil.rmtree(self.data, ignore_errors=True)
                os.makedirs(self.data)
                app = self.start(slow)
                self.open_category(app, 1)
                app.ok("tap classList/2")
                deadline = time.time() + 30
                while not app.ok(f"store {lesson_id}haveDownLoadNum")["value"]:
                    self.assertLess(time.time(), deadline, "no file was recorded")
                # The store's writer puts it on the disk a moment later.
                app.ok("wait 300")
                app.kill()
                if self.stored_progress(lesson_id):
                    break
            else:
                self.fail("no kill landed inside the download")
        finally:
            slow.close()
        app = self.start()
        self.open_category(app, 1)
        app.ok("tap classList/2")
        self.wait_stored(app, lesson_id)
        self.check_files(lesson_id, number)
        self.assertEqual(app.quit(), 0)

    def test_network_notice(self):
        app = self.start()
        self.open_category(app, 3)
        self.server.stop()
        try:
            app.ok("tap classList/0")
            app.ok("waitfor netGroup visible=true 40000")
            app.ok("shot " + SHOTS + "/network-notice.png")
            self.assertEqual(app.ok("get popUpProgress visible")["value"], False)
            app.ok("press netGroup")
            app.ok("waitfor netGroup visible=false 2000")
            self.assertEqual(app.ok("get topMask visible")["value"], False)
        finally:
            self.server.start()
        self.assertEqual(app.quit(), 0)

    def test_storage_notice(self):
        """Private storage too small for the lesson: the storage notice, nothing recorded for the
        file that found no room, and the lesson goes on from it once there is room."""
        storage = os.path.join(self.data, "app-storage")
        os.makedirs(storage)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=100k", "tmpfs", storage],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here: " + mounted.stderr.decode().strip())
        try:
            app = self.start()
            self.open_category(app, 2)
            app.ok("tap classList/0")
            app.ok("waitfor storageGroup visible=true 30000")
            app.ok("shot " + SHOTS + "/storage-notice.png")
            self.assertEqual(app.ok("get netGroup visible")["value"], False)
            self.assertEqual(app.ok("get popUpProgress visible")["value"], False)
            folder = os.path.join(storage, "MirelQuenlyeEnglish", "205")
            written = os.listdir(folder)
            # Not stored at all when no file found room (with ads, their pictures may take it).
            self.assertEqual(app.ok("store 205haveDownLoadNum")["value"] or 0, len(written))
            expected = expected_files(self.server, "205", "05")
            for name in written:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(f.read(), expected[name], f"{name} differs from the served file")
            app.ok("press storageGroup")
            app.ok("waitfor storageGroup visible=false 2000")
            self.assertEqual(app.ok("get topMask visible")["value"], False)

            subprocess.run(["mount", "-o", "remount,size=64m", storage], check=True)
            app.ok("tap classList/0")
            self.wait_stored(app, "205")
            self.check_files("205", "05")
            self.assertEqual(app.quit(), 0)
        finally:
            subprocess.run(["umount", "-l", storage], check=False)


if __name__ == "__main__":
    unittest.main()
