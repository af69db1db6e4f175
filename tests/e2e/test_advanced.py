"""An advanced lesson from the sample server on its own screen: its lines play one after another,
the learner records one on the real microphone and hears it back, and the end panel opens the
next advanced lesson on the same screen."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import ServerTestCase, paths, wait_until  # noqa: E402

SHOTS = paths()[2]
IDLE = "Asset/RecordAsset/musicPlay.png"
PLAYING = "Asset/RecordAsset/musicStop.png"


class AdvancedLesson(ServerTestCase):
    DATA_PREFIX = "ce-e2e-advanced-"

    def setUp(self):
        if not os.environ.get("PULSE_SERVER"):
            self.skipTest("PULSE_SERVER is not set: no audio server (./test starts one)")
        super().setUp()

    def test_play_record_and_go_to_the_next_advanced_lesson(self):
        app = self.launch(["--content-url", self.server.url])
        app.ok("waitfor homePageList/4 visible=true 10000")
        app.ok("tap homePageList/4")  # the advanced dialogues
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")  # lesson 37
        app.ok("waitfor subLabel visible=true 30000")
        self.assertEqual(app.ok("get titleLabel text")["value"], "工作面试")
        self.assertEqual(app.ok("get controlGroup/preRecord visible")["value"], False)

        # Two lines one after the other, each with its subtitles, the speaker's bar filling.
        app.ok("waitfor ReprogressGroup/musicPlay/musicPlayImg picture=" + PLAYING + " 5000")
        def subtitle():
            return app.ok("get subLabel text")["value"]

        first = wait_until(app, subtitle, "a subtitle shows")
        self.assertIn("\n", first)
        app.ok(f"shot {SHOTS}/advanced-playing.png")
        wait_until(app, lambda: subtitle() != first, "the second line comes", timeout=30)

        # A recording: the line stops, the recording plays back with its bar.
        app.ok("press controlGroup/record")
        app.ok("wait 1200")
        app.ok(f"shot {SHOTS}/advanced-recording.png")
        app.ok("release controlGroup/record")
        self.assertTrue(app.ok("get ReprogressGroup/recordPlay visible")["value"])
        app.ok("waitfor ReprogressGroup/recordPlay/recordPlayImg picture=" + IDLE + " 5000")

        # The key points and the whole dialogue, in a panel that pauses the lesson.
        app.ok("tap messageBtn")
        app.ok("waitfor keySubGroup visible=true 1000")
        self.assertIn("\n\n", app.ok("get keySubGroup/keyScroller/keyText text")["value"])
        app.ok(f"shot {SHOTS}/advanced-key-points.png")
        app.ok("tap messageBtn")
        app.ok("waitfor keySubGroup visible=false 1000")

        # To the end panel, then the next advanced lesson on the same screen.
        for _ in range(6):
            app.send("swipe movePictureGroup -1")
            app.ok("wait 900")
        app.ok("waitfor playOverGroup visible=true 60000")
        self.assertFalse(app.ok("get controlGroup/record enabled")["value"])
        app.ok(f"shot {SHOTS}/advanced-end-panel.png")
        app.ok("tap playOverGroup/next")
        app.ok("waitfor titleLabel text=租房看房 30000")
        app.ok("waitfor playOverGroup visible=false 1000")
        self.assertTrue(app.ok("get controlGroup/record enabled")["value"])
        app.ok("waitfor ReprogressGroup/musicPlay/musicPlayImg picture=" + PLAYING + " 5000")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
