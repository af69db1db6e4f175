"""The review list on the sample content, across days set with --today: a line of a lesson got
wrong in the word exercise shows its tiles out of place and goes on the list; the side menu's 复习
counts it the same day, and the review screen rebuilds it right; it is due again three days later
and not before. Pictures of the marked verdict and the review screen."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import ServerTestCase, paths  # noqa: E402
from test_words import WordStep, usable  # noqa: E402

SHOTS = paths()[2]
DEVICE = os.environ.get("CE_E2E_DEVICE", "phone")
# 2027-01-04 as the store counts days.
FIRST_DAY = 20822


class ReviewList(ServerTestCase):
    DATA_PREFIX = "ce-e2e-review-"

    def on_day(self, date):
        return self.start(["--content-url", self.server.url, "--today", date])

    def shot(self, app, name):
        app.ok(f"shot {SHOTS}/{DEVICE}-review-{name}.png")

    def open_menu(self, app):
        app.ok("press menuBtn")
        app.ok("release menuBtn")
        app.ok("wait 600")
        return app.ok("get reviewEntry/reviewCount text")["value"]

    def open_review(self, app):
        app.ok("tap reviewEntry")
        app.ok("waitfor reviewProgress visible=true 3000")

    def test_a_wrong_line_comes_back_the_same_day_and_three_days_after_it_was_rebuilt(self):
        app = self.on_day("2027-01-04")
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")
        app.ok("waitfor subGroup/list1 visible=true 30000")
        app.ok("tap topChooseItemView/list")
        app.ok("waitfor ListWordView visible=true 3000")
        loaded = app.ok("store hasLoadArray")["value"]
        lesson = next(entry["studyNum"] for entry in loaded if entry["id"] == "01")
        line = usable(app.ok(f"store {lesson}mp3UrlArray")["value"])[0]
        words = [w for w in line["eSub"].split(" ") if w]

        # Reversed: every word but one out of place, a verdict below "good", on the list.
        step = WordStep(app)
        step.wait_tiles(words)
        step.choose(list(reversed(words)))
        self.assertIn(step.confirm(), ("bad", "veryBad", "noBad"))
        self.assertEqual(app.ok("get marksNote text")["value"],
                         f"{len(words) - 1} 个单词位置不对")
        marked = [n for n in app.ok("dump markedSentence")["tree"]["children"]
                  if n["name"] == "markedWord"]
        self.assertEqual(len(marked), len(words) - 1)
        self.assertEqual(app.ok("get markLabel text")["value"], "已在错题本")
        self.shot(app, "verdict-marked")
        stored = app.ok("store ce.reviewLines")["value"]
        self.assertEqual([(e["lesson"], e["eSub"], e["box"], e["due"]) for e in stored],
                         [(lesson, line["eSub"], 1, FIRST_DAY)])
        self.assertTrue(stored[0]["mp3"].startswith("app-storage:/"))

        # The same day: counted in the side menu, rebuilt in review.
        self.assertEqual(self.open_menu(app), "1")
        self.shot(app, "side-menu")
        self.open_review(app)
        step.wait_tiles(words)
        self.shot(app, "screen")
        step.choose(words)
        self.assertEqual(step.confirm(), "veryGood")
        app.ok("tap wordNext")
        app.ok("waitfor reviewSummary visible=true 3000")
        self.assertEqual(app.ok("get summaryDue text")["value"], "今天要复习 1 句")
        self.assertEqual(app.ok("get summaryRight text")["value"], "答对 1 句")
        self.shot(app, "summary")
        app.quit()

        # Two days later: not yet; the review screen says there is nothing to do.
        app = self.on_day("2027-01-06")
        self.assertEqual(self.open_menu(app), "0")
        self.open_review(app)
        self.assertEqual(app.ok("get reviewProgress text")["value"], "今天没有要复习的句子")
        app.quit()

        # Three days later: due again, the same line's tiles.
        app = self.on_day("2027-01-07")
        self.assertEqual(self.open_menu(app), "1")
        self.open_review(app)
        step = WordStep(app)
        step.wait_tiles(words)
        self.assertEqual(app.ok("store ce.reviewLines")["value"][0]["box"], 2)
        app.quit()


if __name__ == "__main__":
    unittest.main()
