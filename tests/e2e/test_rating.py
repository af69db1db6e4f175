"""The rating prompt in front of the recording step, with prompting switched on by the sample news
file: accepted, it opens the rating page and ten seconds later the recording step, which later
runs open at once."""

import os
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import ServerTestCase, paths, wait_for_store, wait_until  # noqa: E402

SHOTS = paths()[2]
RATING_PAGE = "http://127.0.0.1:8080/store/rating.html"
# The stored form of the value true: the codec's version byte, then the tag of true.
STORED_TRUE = b"\x01\x02"


class RatingPrompt(ServerTestCase):
    DATA_PREFIX = "ce-e2e-rating-"

    def open_lesson(self, first_run):
        # The news file is fetched once the network is seen up.
        app = self.start(["--content-url", self.server.url,
                          "--reachability-url", self.server.url + "/ping"])
        wait_for_store(app, "openEstimate", True)
        if not first_run:
            # The news picture fetched by the first run covers the home screen until it is tapped.
            app.ok("waitfor newsGroup visible=true 10000")
            app.ok("tap newsGroup")
            app.ok("waitfor newsGroup visible=false 1000")
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")
        app.ok("waitfor subGroup/list1 visible=true 30000")
        return app

    def test_accept_then_the_step_and_later_runs_go_straight_to_it(self):
        app = self.open_lesson(first_run=True)
        app.ok("tap topChooseItemView/record")
        app.ok("waitfor estimateView visible=true 2000")
        self.assertFalse(app.ok("get RecordView visible")["value"])
        self.assertEqual(app.ok("get estimateView/estimatePng picture")["value"],
                         "Asset/newEstimate.png")
        app.ok(f"shot {SHOTS}/rating-prompt-new.png")

        # Dismissed, the step area stays empty until the tab is chosen again.
        app.ok("tap estimateDismiss")
        app.ok("waitfor estimateView visible=false 1000")
        self.assertFalse(app.ok("get RecordView visible")["value"])
        self.assertIs(app.ok("store newHasEstimate")["value"], False)
        app.ok("tap topChooseItemView/learn")
        app.ok("tap topChooseItemView/record")
        app.ok("waitfor estimateView visible=true 2000")

        accepted = time.monotonic()
        app.ok("tap estimateAccept")
        self.assertEqual(app.ok("browser")["value"], RATING_PAGE)
        # The prompt stays in front of the step until the step comes, ten seconds later.
        def step_shown():
            if app.ok("get RecordView visible")["value"]:
                return True
            # Both change at once: a prompt gone means the step has come since it was asked.
            self.assertTrue(app.ok("get estimateView visible")["value"]
                            or app.ok("get RecordView visible")["value"], "the prompt went early")
            return False

        wait_until(app, step_shown, "the recording step shows", timeout=13)
        self.assertGreaterEqual(time.monotonic() - accepted, 10)
        app.ok("waitfor RecordView/controlGroup/record visible=true 3000")
        self.assertFalse(app.ok("get estimateView visible")["value"])
        self.assertIs(app.ok("store newHasEstimate")["value"], True)
        self.assertEqual(app.quit(), 0)

        app = self.open_lesson(first_run=False)
        app.ok("tap topChooseItemView/record")
        app.ok("waitfor RecordView/controlGroup/record visible=true 2000")
        self.assertFalse(app.ok("get estimateView visible")["value"])
        self.assertEqual(app.quit(), 0)

    def test_the_old_form_opens_the_step_from_either_button(self):
        # An installation that answered the old prompt: "hasEstimate" is only ever read here.
        app = self.open_lesson(first_run=True)
        self.assertEqual(app.quit(), 0)
        db = sqlite3.connect(os.path.join(self.data, "store.db"))
        db.execute("INSERT OR REPLACE INTO store (key, value) VALUES ('hasEstimate', ?)",
                   (STORED_TRUE,))
        db.commit()
        db.close()

        app = self.open_lesson(first_run=False)
        app.ok("tap topChooseItemView/record")
        app.ok("waitfor estimateView visible=true 2000")
        self.assertEqual(app.ok("get estimateView/estimatePng picture")["value"],
                         "Asset/oldEstimate.png")
        app.ok(f"shot {SHOTS}/rating-prompt-old.png")
        app.ok("tap estimateDismiss")
        app.ok("waitfor RecordView/controlGroup/record visible=true 1000")
        self.assertFalse(app.ok("get estimateView visible")["value"])
        self.assertIsNone(app.ok("store newHasEstimate")["value"])

        # Shown again on the next visit; accepted, it opens the page and stores the answer.
        app.ok("tap topChooseItemView/learn")
        app.ok("tap topChooseItemView/record")
        app.ok("waitfor estimateView visible=true 2000")
        app.ok("tap estimateAccept")
        app.ok("waitfor RecordView/controlGroup/record visible=true 1000")
        self.assertEqual(app.ok("browser")["value"], "http://127.0.0.1:8080/maker/index.html")
        self.assertIs(app.ok("store newHasEstimate")["value"], True)
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
