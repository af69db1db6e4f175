"""The real application on the sample servers: the first home tile opens the grammar catalogue; a
row streams its video from the media server in landscape, the picture moves and the time runs,
the slider seeks, the control pauses, and one press of the back key leaves the player and
nothing more. In a lesson, the video button plays the slide's video over the step, its
narration heard on the speaker; it turns to landscape, closes, and the lesson plays on. The tests
have an audio server of their own, so that what the speaker's monitor hears is theirs."""

import os
import re
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import (PrivateAudioServer, ServerTestCase, free_port,  # noqa: E402
                       open_first_video, paths, screen_size, tap_past_network_notice,
                       wait_until)

SHOTS = paths()[2]
WIDTH, HEIGHT = screen_size()


class GrammarVideo(ServerTestCase):
    DATA_PREFIX = "ce-e2e-video-"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.audio = PrivateAudioServer("ce-e2e-video-pulse-")
        cls.audio.start()

    @classmethod
    def tearDownClass(cls):
        cls.audio.stop()
        super().tearDownClass()

    def heard_for(self, ms):
        """Seconds of the speaker's monitor above a whisper over the next `ms` of the app's time."""
        capture = os.path.join(self.data, "monitor.raw")
        with open(capture, "wb") as out:
            monitor = subprocess.Popen(["parec", "--device=@DEFAULT_MONITOR@",
                                        "--latency-msec=10", "--format=float32le",
                                        "--channels=1", "--rate=44100", "--raw"], stdout=out)
            self.app.ok(f"wait {ms}")
            monitor.terminate()
            monitor.wait(timeout=10)
        with open(capture, "rb") as f:
            raw = f.read()
        samples = struct.unpack(f"<{len(raw) // 4}f", raw[:len(raw) // 4 * 4])
        return sum(1 for v in samples if abs(v) > 0.03) / 44100

    def get(self, path, prop):
        return self.app.ok(f"get {path} {prop}")["value"]

    def shown_time(self):
        text = self.get("videoTimeMessage", "text")
        m = re.fullmatch(r"(\d+):(\d\d) / (\d+):(\d\d)", text)
        self.assertIsNotNone(m, text)
        return int(m[1]) * 60 + int(m[2]), int(m[3]) * 60 + int(m[4])

    def shot(self, name):
        path = os.path.join(SHOTS, name)
        self.app.ok(f"shot {path}")
        with open(path, "rb") as f:
            return f.read()

    def test_catalogue_plays_seeks_pauses_and_the_back_key_leaves_one_screen(self):
        app = self.launch(["--content-url", self.server.url,
                           "--reachability-url", self.server.url + "/ping",
                           "--media-url", self.server.media_url])
        app.ok("waitfor homePageList/0 visible=true 10000")
        app.ok("tap homePageList/0")
        app.ok("waitfor thisList/0 visible=true 5000")
        self.assertEqual(self.get("thisList", "itemCount"), 27)
        self.shot("grammar-level1.png")

        open_first_video(self)
        app.ok("waitfor video visible=true 10000")
        self.assertEqual(self.get("navigator", "width"), HEIGHT, "turned to landscape")
        app.ok("waitfor busyLoading visible=false 10000")
        first = self.shot("player-playing.png")
        start, total = self.shown_time()
        self.assertGreater(total, 3)
        # Two seconds of the video in about two seconds.
        began = time.monotonic()
        wait_until(app, lambda: self.shown_time()[0] - start >= 2, "the time runs", timeout=5)
        self.assertGreaterEqual(time.monotonic() - began, 1)
        self.assertLessEqual(time.monotonic() - began, 3)
        self.assertNotEqual(self.shot("player-playing-later.png"), first, "the picture moves")

        # The bars come with a tap on the video; the slider seeks forward.
        app.ok("tap clickRect")
        app.ok("waitfor videoSlider visible=true 2000")
        self.shot("player-bars.png")
        width = self.get("videoSlider", "width")
        app.ok(f"drag videoSlider {width * 0.3:.0f} 0")
        wait_until(app, lambda: self.shown_time()[0] >= total * 0.7,
                   "the stream went where the slider went", timeout=5)

        # Paused: the time stands.
        app.ok("tap clickRect")
        app.ok("wait 100")
        if not self.get("videoContolBtn", "visible"):
            app.ok("tap clickRect")
        app.ok("tap videoContolBtn")
        app.ok("wait 1200")
        held, _ = self.shown_time()
        app.ok("wait 1500")
        self.assertEqual(self.shown_time()[0], held)
        self.shot("player-paused.png")

        # One press of the back key: the player goes, the catalogue stays.
        app.ok("back")
        app.ok(f"waitfor navigator width={WIDTH} 5000")  # back to portrait
        app.ok("waitfor GrammarView visible=true 5000")
        wait_until(app, lambda: app.send("get video visible").get("ok") is False,
                   "the video is gone", timeout=5)
        self.assertTrue(self.get("thisList", "visible"))
        self.assertEqual(app.send("get homePageList visible").get("ok"), False,
                         "the home screen is still covered")
        self.assertEqual(app.quit(), 0)

    def test_a_run_not_given_the_media_server_streams_from_the_content_servers(self):
        # The driver names the media address of the content server given, never leaving the
        # application to a running ./run's port.
        app = self.launch(["--content-url", self.server.url,
                           "--reachability-url", self.server.url + "/ping"])
        app.ok("waitfor homePageList/0 visible=true 10000")
        app.ok("tap homePageList/0")
        app.ok("waitfor thisList/0 visible=true 5000")
        open_first_video(self)
        app.ok("waitfor busyLoading visible=false 10000")
        self.assertGreater(self.shown_time()[1], 3, "the server's metadata came")
        self.assertEqual(app.quit(), 0)

    def test_without_the_network_a_row_shows_the_notice(self):
        dead = f"http://127.0.0.1:{free_port()}/ping"
        app = self.launch(["--content-url", self.server.url, "--reachability-url", dead,
                           "--media-url", self.server.media_url])
        app.ok("waitfor homePageList/0 visible=true 10000")
        app.ok("tap homePageList/0")
        app.ok("waitfor thisList/0 visible=true 5000")
        app.ok("tap thisList/0")
        app.ok("waitfor messageBox visible=true 2000")
        self.assertEqual(self.get("messageText", "text"), "请检查网络连接!!!")
        self.shot("grammar-no-network.png")
        app.ok("tap messageBox")
        app.ok("waitfor messageBox visible=false 2000")
        self.assertEqual(app.send("get video visible").get("ok"), False, "no player")
        self.assertEqual(app.quit(), 0)

    def test_lesson_slide_video_turns_closes_and_the_lesson_plays_on(self):
        app = self.start(["--content-url", self.server.url,
                          "--reachability-url", self.server.url + "/ping",
                          "--slide-video-url", self.server.media_url.replace("chapter5", "slides")])
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")  # lesson 01: its first slide has a video
        app.ok("waitfor subGroup/list1 visible=true 30000")
        app.ok("waitfor controlBtn/video visible=true 5000")

        tap_past_network_notice(self, "controlBtn/video", "netGroup")
        app.ok("waitfor videoUi visible=true 2000")
        app.ok("waitfor turn visible=true 10000")
        app.ok("waitfor busy visible=false 10000")
        first = self.shot("overlay-small.png")
        # The lesson stopped when the button was pressed: what the speaker plays is the video.
        self.assertGreater(self.heard_for(2500), 0.3, "the narration is heard")
        self.assertNotEqual(self.shot("overlay-small-later.png"), first, "the picture moves")
        held = self.get("subGroup/list1", "selectedIndex")

        app.ok("tap turn")
        app.ok("waitfor closeBig visible=true 5000")
        self.assertEqual(self.get("videoUi", "width"), HEIGHT)
        self.shot("overlay-turned.png")
        app.ok("tap closeBig")
        app.ok("waitfor videoUi visible=false 5000")
        self.assertEqual(self.get("videoUi", "width"), WIDTH, "back to portrait")

        # The lesson plays on: its line again from the start, then the next ones.
        deadline = time.monotonic() + 20
        while self.get("subGroup/list1", "selectedIndex") == held:
            self.assertLess(time.monotonic(), deadline, "the lesson did not play on")
            app.ok("wait 200")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
