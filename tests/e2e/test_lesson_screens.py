"""The lesson screen as a learner sees it, with a screenshot of each state: the three subtitle
modes, the favourites and key-points panel on each tab, the end panel, and the download pop-up
over the lesson when the next lesson is asked for."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import ServerTestCase, paths  # noqa: E402

SHOTS = paths()[2]


class LessonScreens(ServerTestCase):
    DATA_PREFIX = "ce-e2e-lesson-"

    def test_every_state_of_the_lesson_screen(self):
        app = self.start(["--content-url", self.server.url])
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")
        app.ok("waitfor subGroup/list1 visible=true 30000")
        title = app.ok("get titleLabel text")["value"]
        self.assertTrue(title)

        rows = {}
        for mode in ("cBtn", "cjBtn", "jBtn"):
            # The chooser stays up for two seconds after a choice; the button toggles it.
            if not app.ok("get controlSub visible")["value"]:
                app.ok("tap controlBtn/subBtn")
            app.ok("waitfor controlSub visible=true 2000")
            app.ok(f"tap controlSub/{mode}")
            app.ok("wait 400")
            rows[mode] = app.ok("get subGroup/list1/1/subTxt text")["value"]
            app.ok(f"shot {SHOTS}/lesson-subtitles-{mode}.png")
        self.assertEqual(len(set(rows.values())), 3, f"each mode shows other text: {rows}")

        app.ok("tap keyBtn")
        app.ok("waitfor messageGroup visible=true 2000")
        for tab in ("collect", "key", "sub"):
            app.ok(f"tap messageGroup/{tab}")
            app.ok("wait 200")
            app.ok(f"shot {SHOTS}/lesson-panel-{tab}.png")
        self.assertTrue(app.ok("get messageGroup/classMessage visible")["value"])
        app.ok("tap messageGroup/closeBtn")
        app.ok("waitfor messageGroup visible=false 2000")

        # Forward past the last slide: the end panel.
        for _ in range(4):
            reply = app.send("swipe movePictureGroup -1")
            if not reply.get("ok"):
                break
            app.ok("wait 900")
            if app.ok("get playOverGroup visible")["value"]:
                break
        app.ok("waitfor playOverGroup visible=true 15000")
        app.ok(f"shot {SHOTS}/lesson-end-panel.png")

        # The next lesson comes from the server behind the pop-up, then plays on this screen.
        app.ok("tap playOverGroup/next")
        reply = app.send("waitfor popUpProgress visible=true 3000")
        if reply.get("ok"):
            app.ok(f"shot {SHOTS}/lesson-download-popup.png")
        app.ok("waitfor popUpProgress visible=false 30000")
        app.ok("waitfor subGroup/list1 visible=true 10000")
        self.assertNotEqual(app.ok("get titleLabel text")["value"], title)
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
