"""A lesson heard through: downloaded from the sample server, played through the real sound
output (PulseAudio's null sink under ./test), the selected subtitle row following the lines with
about a second between them, a line collected, and after a restart the favourite in the home
screen's panel with its heart red in the lesson."""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import App, ContentServer, fresh_dir, paths  # noqa: E402

BINARY, PACKAGE, SHOTS = paths()


def read_sound_log(path):
    events = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split(maxsplit=2)
                if len(parts) == 3 and parts[0] in ("start", "end"):
                    events.append((parts[0], float(parts[1]), parts[2].strip()))
    return events


class Listening(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ContentServer()
        os.makedirs(SHOTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.data = fresh_dir("ce-e2e-listen-")
        self.sound_log = os.path.join(self.data, "sound.log")
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            if app.proc.poll() is None:
                app.kill()
        shutil.rmtree(self.data, ignore_errors=True)

    def start(self):
        app = App(BINARY, self.data, PACKAGE, ["--content-url", self.server.url],
                  env={"CE_SOUND_LOG": self.sound_log})
        self.apps.append(app)
        app.ok("waitfor homePageList/1 visible=true 10000")
        return app

    def open_lesson(self, app):
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")  # lesson 01 (id 201)
        app.ok("waitfor subGroup/list1 visible=true 30000")

    def test_hear_collect_restart(self):
        app = self.start()
        self.open_lesson(app)
        # Follow the selected row until the second line of the first slide has started.
        seen = []
        deadline = time.time() + 30
        while time.time() < deadline:
            index = app.ok("get subGroup/list1 selectedIndex")["value"]
            if not seen or seen[-1] != index:
                seen.append(index)
            if index >= 2:
                break
            app.ok("wait 20")
        self.assertEqual(seen[:3], [0, 1, 2], "the selection follows the lines in order")
        app.ok(f"shot {SHOTS}/lesson-playing.png")

        # Collect the line being played: the heart turns red and the favourite is stored.
        app.ok("tap controlBtn/collect")
        self.assertIn("redHeart", app.ok("get controlBtn/collect/collectPicture picture")["value"])
        favourites = app.ok("store likeAc")["value"]
        self.assertEqual(len(favourites), 1)
        self.assertEqual(favourites[0]["studyName"], "201")
        point = favourites[0]["point"]

        # Sound really came out, with about a second between a line's end and the next start.
        events = read_sound_log(self.sound_log)
        starts = [t for kind, t, _ in events if kind == "start"]
        ends = [t for kind, t, _ in events if kind == "end"]
        self.assertGreaterEqual(len(starts), 3, events)
        for end, following in zip(ends, starts[1:]):
            self.assertAlmostEqual(following - end, 1000, delta=300)
        self.assertEqual(app.quit(), 0)

        # After a restart: the favourite is in the home screen's panel, and red in the lesson.
        app = self.start()
        app.ok("tap keyBtn")
        app.ok("waitfor messageGroup visible=true 2000")
        self.assertEqual(app.ok("get likeList itemCount")["value"], 1)
        app.ok(f"shot {SHOTS}/favourites-home.png")
        app.ok("tap keyBtn")
        self.open_lesson(app)
        line = point % 100
        app.ok(f"waitfor subGroup/list1 selectedIndex={line} 20000")
        self.assertIn("redHeart", app.ok("get controlBtn/collect/collectPicture picture")["value"])
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
