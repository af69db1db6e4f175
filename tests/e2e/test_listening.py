"""A lesson heard through: downloaded from the sample server, played through the real sound
output (PulseAudio's null sink under ./test), the selected subtitle row following the lines with
about a second between them, a line collected, and after a restart the favourite in the home
screen's panel with its heart red in the lesson."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import ServerTestCase, paths  # noqa: E402

SHOTS = paths()[2]


def sound_length(path):
    """Seconds of sound the file decodes to. The container's own duration is no use here: for
    these MP3s it is about 70 ms longer than the samples (encoder padding, estimated length)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar",
                          "48000", "-"], capture_output=True, check=True).stdout
    return len(raw) / 2 / 48000


def read_sound_log(path):
    events = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split(maxsplit=2)
                if len(parts) == 3 and parts[0] in ("start", "end"):
                    events.append((parts[0], float(parts[1]), parts[2].strip()))
    return events


class Listening(ServerTestCase):
    DATA_PREFIX = "ce-e2e-listen-"

    def setUp(self):
        super().setUp()
        self.sound_log = os.path.join(self.data, "sound.log")

    def start(self):
        return super().start(["--content-url", self.server.url],
                             env={"CE_SOUND_LOG": self.sound_log})

    def open_lesson(self, app):
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")  # lesson 01 (id 201)
        app.ok("waitfor subGroup/list1 visible=true 30000")

    def test_hear_collect_restart(self):
        app = self.start()
        self.open_lesson(app)
        # Follow the selected row until the fourth line of the first slide has started, noting
        # when each line was selected (it is selected as it starts).
        selected = {}
        deadline = time.time() + 40
        while time.time() < deadline:
            index = app.ok("get subGroup/list1 selectedIndex")["value"]
            selected.setdefault(index, time.monotonic())
            if index >= 3:
                break
            app.ok("wait 10")
        self.assertEqual(sorted(selected)[:4], [0, 1, 2, 3], "the selection follows the lines")
        app.ok(f"shot {SHOTS}/lesson-playing.png")
        # Between the starts of two lines: the first line's length, then a second. Measured on
        # the wall clock at the first poll that sees the selection, so each moment is late by up
        # to one poll (two driver round trips and 10 ms), and the wait itself includes loading
        # the next file. Measured so, the gap came out at 992 to 1015 ms, also with eight busy
        # loops and other end-to-end tests on the same two cores; 50 ms is over three times the
        # largest error seen, and a wait that drifts by more (a late end notice, a slow load)
        # fails.
        folder = os.path.join(self.data, "app-storage", "MirelQuenlyeEnglish", "201")
        lines = sorted((f for f in os.listdir(folder) if f.startswith("mp30")), reverse=True)
        for line in (1, 2):
            length = sound_length(os.path.join(folder, lines[line]))
            gap = (selected[line + 1] - selected[line]) - length
            self.assertAlmostEqual(gap, 1.0, delta=0.05, msg=f"after line {line}")

        # Collect the line being played: the heart turns red and the favourite is stored.
        app.ok("tap controlBtn/collect")
        self.assertIn("redHeart", app.ok("get controlBtn/collect/collectPicture picture")["value"])
        favourites = app.ok("store likeAc")["value"]
        self.assertEqual(len(favourites), 1)
        self.assertEqual(favourites[0]["studyName"], "201")
        point = favourites[0]["point"]

        # Sound really came out of the output, line after line.
        deadline = time.time() + 5
        events = read_sound_log(self.sound_log)
        while sum(kind == "start" for kind, _, _ in events) < 3 and time.time() < deadline:
            app.ok("wait 50")
            events = read_sound_log(self.sound_log)
        played = [os.path.basename(path) for kind, _, path in events if kind == "start"]
        self.assertEqual(played[:3], lines[:3], events)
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
