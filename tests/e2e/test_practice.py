"""Slower lines and the shadowing wait, heard on the real output: the first two lines of lesson 01
are replaced by tones (the step reads each line's file from storage as it plays it), the speed and
the shadowing are chosen in the side menu, and the speaker's monitor of a private PulseAudio is
recorded while the lesson plays. At 0.5x and 0.75x a tone lasts its decoded length divided by the
speed, at its own pitch; with shadowing at 1.3x the silence after it is 1.3 times that. Pictures
of the side menu's rows, the speed badge and the countdown ring are written on the way."""

import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import (PrivateAudioServer, ServerTestCase, open_record_tab,  # noqa: E402
                       paths, track)

SHOTS = paths()[2]
RATE = 44100
LOUD = 0.02  # the tones are at 1/8 of full scale; the null sink's silence is 0
TONES = [(440, 2.0), (660, 1.5)]  # (Hz, s) of the lesson's first and second line


def stretches(samples, merge_s=0.2):
    """(first, last) sample of each loud stretch, pauses under merge_s joined."""
    out = []
    merge = int(merge_s * RATE)
    start = last = None
    for i, v in enumerate(samples):
        if v > LOUD or v < -LOUD:
            if start is None:
                start = i
            elif i - last > merge:
                out.append((start, last))
                start = i
            last = i
    if start is not None:
        out.append((start, last))
    return out


def frequency(part):
    rising = [i for i in range(1, len(part)) if part[i - 1] < 0 <= part[i]]
    return (len(rising) - 1) * RATE / (rising[-1] - rising[0]) if len(rising) > 1 else 0.0


def decoded_seconds(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar",
                          str(RATE), "-"], capture_output=True, check=True).stdout
    return len(raw) / 2 / RATE


class Practice(ServerTestCase):
    DATA_PREFIX = "ce-e2e-practice-"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.audio = PrivateAudioServer("ce-e2e-pulse-practice-")
        cls.audio.start()

    @classmethod
    def tearDownClass(cls):
        cls.audio.stop()
        super().tearDownClass()

    def start(self, **kwargs):
        return super().start(["--content-url", self.server.url], **kwargs)

    def open_lesson(self, app):
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")  # lesson 01 (id 201)
        app.ok("waitfor subGroup/list1 visible=true 30000")

    def choose(self, app, taps, shot):
        """Opens the home screen's side menu, taps each control, pictures it and closes it."""
        app.ok("press menuBtn")
        app.ok("release menuBtn")
        app.ok("wait 600")
        for control in taps:
            app.ok(f"tap {control}")
        app.ok("wait 300")
        app.ok(f"shot {SHOTS}/{shot}")
        app.ok("swipe slideBar/slideBar 1")
        app.ok("wait 600")

    def hear_lesson(self, app, seconds):
        """The speaker's monitor while the lesson opens and plays for `seconds`."""
        capture = os.path.join(self.data, "monitor.raw")
        with open(capture, "wb") as out:
            monitor = track(subprocess.Popen(["parec", "--device=@DEFAULT_MONITOR@",
                                              "--latency-msec=10", "--format=float32le",
                                              "--channels=1", f"--rate={RATE}", "--raw"],
                                             stdout=out))
        self.open_lesson(app)
        return monitor, capture, time.monotonic() + seconds

    def heard(self, app, monitor, capture, until):
        app.ok(f"wait {max(0, int((until - time.monotonic()) * 1000))}")
        monitor.terminate()
        monitor.wait(timeout=10)
        with open(capture, "rb") as f:
            raw = f.read()
        return struct.unpack(f"<{len(raw) // 4}f", raw[:len(raw) // 4 * 4])

    def test_slower_lines_keep_their_pitch_and_the_shadowing_wait_follows_them(self):
        app = self.start()
        self.open_lesson(app)  # downloads the lesson
        app.ok("tap controlBtn/play")  # pause
        self.assertEqual(app.quit(), 0)
        folder = os.path.join(self.data, "app-storage", "MirelQuenlyeEnglish", "201")
        lines = sorted((f for f in os.listdir(folder) if f.startswith("mp30")), reverse=True)
        lengths = []
        for (hz, seconds), name in zip(TONES, lines):
            path = os.path.join(folder, name)
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            f"sine=frequency={hz}:duration={seconds}", "-ar", "22050", "-ac", "1",
                            "-b:a", "64k", "-f", "mp3", path], check=True)
            lengths.append(decoded_seconds(path))

        for speed, shadowing in ((0.5, False), (0.75, True)):
            with self.subTest(speed=speed, shadowing=shadowing):
                app = self.start()
                taps = [f"practiceRows/speedChips/{speed}"]
                if shadowing:
                    taps.append("practiceRows/shadowSwitch")
                self.choose(app, taps, f"practice-menu-{speed}.png")
                first = lengths[0] / speed
                wait = first * 1.3 if shadowing else 1.0
                monitor, capture, until = self.hear_lesson(app, 1 + first + wait + 1)
                opened = until - (1 + first + wait + 1)
                # Nothing else is asked of the application meanwhile: a picture of a large screen
                # holds its thread up long enough to be heard.
                samples = self.heard(app, monitor, capture, until)
                if shadowing:
                    # Into the wait after the second line.
                    second = TONES[1][1] / speed
                    into = opened + 1 + first + wait + second + second * 1.3 / 2
                    app.ok(f"wait {max(0, int((into - time.monotonic()) * 1000))}")
                    self.assertTrue(app.ok("get controlBtn/play/shadowRing visible")["value"])
                    app.ok(f"shot {SHOTS}/practice-countdown-ring.png")
                else:
                    self.assertEqual(app.ok("get speedBadge/label text")["value"], f"{speed}x")
                    app.ok(f"shot {SHOTS}/practice-speed-badge.png")
                loud = stretches(samples)
                self.assertGreaterEqual(len(loud), 2, loud)
                (a0, a1), (b0, _) = loud[0], loud[1]
                self.assertAlmostEqual((a1 - a0) / RATE, first, delta=first * 0.02)
                self.assertAlmostEqual(frequency(samples[a0:a1]), TONES[0][0],
                                       delta=TONES[0][0] * 0.01)
                if shadowing:
                    self.assertAlmostEqual((b0 - a1) / RATE, wait, delta=0.05)
                else:
                    app.ok("tap controlBtn/play")
                    open_record_tab(app)
                    app.ok("wait 500")
                    self.assertTrue(app.ok("get RecordView/speedBadge visible")["value"])
                    app.ok(f"shot {SHOTS}/practice-record-badge.png")
                    # A tap on the badge: back to the speed as recorded.
                    app.ok("tap RecordView/speedBadge")
                    self.assertEqual(app.ok("store ce.practice.speed")["value"], 1.0)
                self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
