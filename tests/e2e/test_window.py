"""The application in a real X window (Xvfb), used with the mouse and the keyboard as xdotool
sends them: the window resized keeps the screen's aspect and clicks land where they show, the
wheel scrolls the grammar catalogue, a click beside the side menu closes it, Space pauses and
plays, R held records, Esc goes back, and the size is there again at the next start."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import (PrivateAudioServer, ServerTestCase, open_record_tab,  # noqa: E402
                       screen_size, track, wait_until)

PAUSED = "stop.png"


class Xvfb:
    """A private X server on a display number it picks itself, reached by its abstract socket
    only, so that it leaves no /tmp/.X11-unix behind."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = track(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x1400x24", "-nolisten",
             "tcp", "-nolisten", "unix"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Window(ServerTestCase):
    DATA_PREFIX = "ce-e2e-window-"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.x = Xvfb()
        cls.audio = PrivateAudioServer("ce-e2e-window-pulse-")
        cls.audio.start()

    @classmethod
    def tearDownClass(cls):
        cls.audio.stop()
        cls.x.stop()
        super().tearDownClass()

    def xdo(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True,
                              text=True, env=dict(os.environ, DISPLAY=self.x.display)).stdout

    def open_window(self):
        app = self.start(["--content-url", self.server.url],
                         env={"DISPLAY": self.x.display, "QT_QPA_PLATFORM": "xcb"})
        found = []
        wait_until(app, lambda: found.append(self.xdo("search", "--onlyvisible", "--name",
                                                      "Corvan English").split()) or found[-1],
                   "the window", 10)
        self.wid = found[-1][0]
        self.xdo("windowfocus", "--sync", self.wid)
        return app

    def geometry(self):
        text = self.xdo("getwindowgeometry", "--shell", self.wid)
        values = dict(line.split("=", 1) for line in text.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def to_window(self, x, y):
        """Where the point (x, y) of the screen shows in the window."""
        sw, sh = screen_size()
        ww, wh = self.geometry()
        scale = min(ww / sw, wh / sh)
        return round((ww - sw * scale) / 2 + x * scale), round((wh - sh * scale) / 2 + y * scale)

    def window_point(self, app, path):
        """Where the centre of the node at PATH shows in the window."""
        x, y, w, h = (app.ok(f"get {path} {p}")["value"] for p in ("x", "y", "width", "height"))
        return self.to_window(x + w / 2, y + h / 2)

    def click(self, app, path):
        x, y = self.window_point(app, path)
        self.xdo("mousemove", "--window", self.wid, x, y, "click", 1)

    def title(self):
        return self.xdo("getwindowname", self.wid).strip()

    def test_mouse_wheel_and_keys(self):
        app = self.open_window()
        self.assertIn("英语口语练习", self.title())

        # A resized window shows the whole screen, and a click lands on what it shows.
        self.xdo("windowsize", "--sync", self.wid, 500, 700)
        wait_until(app, lambda: self.geometry() == (500, 700), "the window at 500x700", 5)
        app.ok("wait 300")

        # The wheel scrolls the grammar catalogue under the pointer, and back; Esc leaves it.
        self.click(app, "homePageList/0")
        app.ok("waitfor thisList/0 visible=true 5000")
        app.ok("wait 500")
        scroll = "get lineBar scroll"
        x, y = self.window_point(app, "thisList/0")
        self.xdo("mousemove", "--window", self.wid, x, y)
        self.xdo("click", "--repeat", 3, "--delay", 50, 5)
        wait_until(app, lambda: app.ok(scroll)["value"] > 100, "the catalogue scrolled", 5)
        self.xdo("click", "--repeat", 10, "--delay", 50, 4)
        wait_until(app, lambda: app.ok(scroll)["value"] == 0, "the catalogue at its top", 5)
        self.xdo("key", "Escape")
        app.ok("waitfor homePageList/1 visible=true 5000")

        # The side menu closes on a click beside it, as on a tap there.
        self.click(app, "menuBtn")
        app.ok("waitfor slideBar/maskRect visible=true 2000")
        app.ok("wait 600")
        sw, sh = screen_size()
        self.xdo("mousemove", "--window", self.wid, *self.to_window(sw * 0.1, sh * 0.5), "click", 1)
        app.ok("waitfor slideBar/maskRect visible=false 2000")

        self.click(app, "homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        wait_until(app, lambda: "课程列表" in self.title(), "the list's title", 5)

        # Space pauses and plays the listening step, as its play button does.
        self.click(app, "classList/0")
        app.ok("waitfor subGroup/list1 visible=true 30000")
        app.ok("wait 1500")
        play = "controlBtn/play/playPicture picture"
        self.assertNotIn(PAUSED, app.ok(f"get {play}")["value"])
        self.xdo("key", "space")
        wait_until(app, lambda: PAUSED in app.ok(f"get {play}")["value"], "paused")
        self.xdo("key", "space")
        wait_until(app, lambda: PAUSED not in app.ok(f"get {play}")["value"], "playing")

        # R held records while it is held.
        open_record_tab(app)
        app.ok("waitfor RecordView/controlGroup/record enabled=true 10000")
        self.xdo("keydown", "r")
        wait_until(app, lambda: app.ok("get RecordView/controlGroup/record/recordingPng visible")
                   ["value"], "recording")
        app.ok("wait 700")
        self.assertTrue(app.ok("get RecordView/controlGroup/record/recordingPng visible")["value"])
        self.xdo("keyup", "r")
        wait_until(app, lambda: app.ok("get RecordView/controlGroup/record/reRecordPng visible")
                   ["value"], "recorded")

        # Esc is the back key: the lesson screen goes, the list is there again.
        self.xdo("key", "Escape")
        app.ok("waitfor classList/0 visible=true 5000")
        app.quit()

        # The next start opens the window at the size it was left (kept in the display's
        # device-independent pixels).
        ratio = float(os.environ.get("QT_SCALE_FACTOR", "1"))
        kept = f"{round(500 / ratio)}x{round(700 / ratio)}"
        with open(os.path.join(self.data, "settings.conf")) as f:
            self.assertRegex(f.read(), re.compile(rf"^window_size = {kept}$", re.M))
        app = self.open_window()
        self.assertEqual(self.geometry(), (500, 700))
        app.quit()


if __name__ == "__main__":
    unittest.main()
