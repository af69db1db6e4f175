"""The real application on data it cannot keep: a data folder that cannot be made ends the start
with one line and code 1; on a full disk the store is still read, the learner is told that
nothing is saved, and once space is back what waited in memory is written."""

import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import AppTestCase, paths  # noqa: E402

BINARY, PACKAGE, SHOTS = paths()


class DataFolder(unittest.TestCase):
    def test_a_data_folder_that_cannot_be_made_ends_the_start_with_one_line(self):
        with tempfile.TemporaryDirectory(prefix="ce-e2e-store-") as tmp:
            a_file = os.path.join(tmp, "a-file")
            with open(a_file, "w") as f:
                f.write("not a folder")
            for data in (a_file, os.path.join(a_file, "data")):
                with self.subTest(data=data):
                    run = subprocess.run([BINARY, "--data-dir", data, "--package-dir", PACKAGE],
                                         capture_output=True, text=True, timeout=60,
                                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                    self.assertEqual(run.returncode, 1, run.stderr)
                    lines = run.stderr.splitlines()
                    self.assertEqual(len(lines), 1, run.stderr)
                    self.assertIn("cannot create the data folder " + data, lines[0])


class DamagedStore(AppTestCase):
    DATA_PREFIX = "ce-e2e-damaged-"

    def test_a_damaged_store_is_set_aside_named_on_stderr_and_told_once(self):
        data = self.data
        with open(os.path.join(data, "store.db"), "wb") as f:
            f.write(os.urandom(5000))
        app = self.launch()
        app.ok("waitfor storeDamageNotice visible=true")
        self.assertEqual(app.ok("get storeDamageNotice/storeDamageNoticeText text")["value"],
                         "学习记录已损坏，已另存并重新开始")
        app.ok("waitfor storeDamageNotice visible=false 20000")
        self.assertEqual(app.quit(), 0)
        aside = [n for n in os.listdir(data) if n.startswith("store.db.unreadable-")]
        self.assertEqual(len(aside), 1, aside)
        self.assertIn(os.path.join(data, aside[0]), app.proc.stderr.read())

        # The next start is on the new store: nothing to tell.
        app = self.launch()
        app.ok("waitfor homePageList")
        reply = app.send("get storeDamageNotice visible")
        self.assertFalse(reply.get("ok") and reply["value"], reply)
        self.assertEqual(app.quit(), 0)


class FullDisk(AppTestCase):
    DATA_PREFIX = "ce-e2e-disk-"

    def setUp(self):
        super().setUp()
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", self.data],
                          capture_output=True).returncode != 0:
            self.skipTest("mounting a tmpfs needs root")

    def tearDown(self):
        # The applications go before their folder is unmounted.
        self.kill_apps()
        subprocess.run(["umount", "-l", self.data], check=False)
        super().tearDown()

    def fill(self):
        with open(os.path.join(self.data, "fill"), "wb", buffering=0) as f:
            size = 1 << 16
            while size:
                try:
                    f.write(b"x" * size)
                except OSError:
                    size //= 2

    def stored_keys(self):
        db = sqlite3.connect(os.path.join(self.data, "store.db"))
        try:
            return {row[0] for row in db.execute("SELECT key FROM store")}
        finally:
            db.close()

    def test_the_store_is_read_and_written_once_space_is_back(self):
        app = self.launch()
        app.ok("waitfor homePageList")
        app.ok("wait 500")
        self.assertEqual(app.quit(), 0)
        self.assertTrue({"navigatorAcNew", "installXml"} <= self.stored_keys())
        # The start stores the grammar catalogue again when it is missing: a save at start.
        db = sqlite3.connect(os.path.join(self.data, "store.db"))
        db.execute("DELETE FROM store WHERE key = 'installXml'")
        db.commit()
        db.close()

        self.fill()
        self.launch()
        self.app.ok("waitfor storeNotice visible=true")
        self.assertEqual(self.app.ok("get storeNotice/storeNoticeText text")["value"],
                         "无法保存学习记录，请检查存储空间")
        # What the store held is there.
        self.assertIn("ac", self.app.ok("store navigatorAcNew")["value"][0])

        os.remove(os.path.join(self.data, "fill"))
        self.app.ok("waitfor storeNotice visible=false 20000")
        self.assertEqual(self.app.quit(), 0)
        self.assertIn("installXml", self.stored_keys())
        stderr = self.app.proc.stderr.read()
        self.assertEqual(stderr.count("cannot save the store"), 1, stderr)


if __name__ == "__main__":
    unittest.main()
