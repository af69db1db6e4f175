"""The real application on the sample server, with house ads: the banner shows while the content
server answers and the screens leave its band free; it goes, and the full height comes back,
within seconds of the server stopping, and returns with the server; the full-screen ad shows
once per run and closes; the news picture shows on the home screen once, opens its page on a
tap, and is not shown again after a restart."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import ServerTestCase, paths  # noqa: E402

SHOTS = paths()[2]

# The ad network's banner sizes, stretched to the screen's width.
PROFILES = {"phone": (750, 1334, 320, 50), "pad": (1536, 2048, 728, 90)}


class Connectivity(ServerTestCase):
    DATA_PREFIX = "ce-e2e-net-"

    def setUp(self):
        super().setUp()
        self.server.start()  # a test before may have stopped it

    def start(self, device="phone"):
        return super().start(["--content-url", self.server.url,
                              "--reachability-url", self.server.url + "/ping",
                              "--ads", "house", "--device", device])

    def get(self, app, path, prop):
        return app.ok(f"get {path} {prop}")["value"]

    def banner_height(self, device):
        width, _, w, h = PROFILES[device]
        return width * h / w

    def assert_shortened(self, app, device):
        _, height, _, _ = PROFILES[device]
        banner = self.banner_height(device)
        self.assertAlmostEqual(self.get(app, "adBanner", "height"), banner, delta=0.01)
        self.assertAlmostEqual(self.get(app, "adBanner", "y"), height - banner, delta=0.01)
        self.assertAlmostEqual(self.get(app, "navigator", "height"), height - banner, delta=0.01)

    def test_banner_follows_the_server_and_the_news_shows_once(self):
        app = self.start()
        app.ok("waitfor adBanner visible=true 15000")
        self.assert_shortened(app, "phone")
        app.ok(f"shot {SHOTS}/net-home-banner-phone.png")

        # The server goes: the banner with it, and the screens get the whole height back.
        self.server.stop()
        stopped = time.monotonic()
        app.ok("waitfor adBanner visible=false 8000")
        self.assertLess(time.monotonic() - stopped, 8)
        self.assertEqual(self.get(app, "navigator", "height"), 1334)
        app.ok(f"shot {SHOTS}/net-home-offline-phone.png")

        self.server.start()
        app.ok("waitfor adBanner visible=true 15000")
        self.assert_shortened(app, "phone")

        # The list screen's first activation shows the full-screen ad, which makes way for nothing
        # under it and closes on its control.
        app.ok("tap homePageList/1")
        app.ok("waitfor adInterstitial visible=true 5000")
        self.assertFalse(self.get(app, "adBanner", "visible"))
        self.assertEqual(self.get(app, "navigator", "height"), 1334)
        app.ok(f"shot {SHOTS}/net-interstitial-phone.png")
        app.ok("tap adInterstitial/closeBtn")
        app.ok("waitfor adInterstitial visible=false 2000")
        app.ok("waitfor classList/0 visible=true 5000")

        # Back home: the banner again (once per run after the full-screen ad), and the news
        # picture fetched on the first reachable moment.
        app.ok("back")
        app.ok("waitfor adBanner visible=true 15000")
        app.ok("waitfor newsGroup visible=true 5000")
        picture = self.get(app, "newsGroup/newsImage", "picture")
        self.assertEqual(picture, "app-storage:/VozidaDivezod/getMessagePicture")
        stored = os.path.join(self.data, "app-storage", "VozidaDivezod", "getMessagePicture")
        with open(stored, "rb") as f:
            self.assertEqual(f.read(), self.server.get("/vozidaDivezod/news/news.png"))
        self.assert_shortened(app, "phone")
        app.ok(f"shot {SHOTS}/net-news-phone.png")
        self.assertIsNone(app.ok("browser")["value"])
        app.ok("tap newsGroup")
        self.assertEqual(app.ok("browser")["value"], self.server.url + "/news/index.html")
        self.assertFalse(self.get(app, "newsGroup", "visible"))

        # The interstitial is not shown a second time in the run.
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("wait 300")
        self.assertFalse(self.get(app, "adInterstitial", "visible"))
        app.ok(f"shot {SHOTS}/net-list-banner-phone.png")
        self.assert_shortened(app, "phone")
        self.open_lesson(app, "phone")
        self.assertEqual(app.quit(), 0)

        # A new run: the same news file, so no picture, and the one shown stays shown.
        app = self.start()
        app.ok("waitfor adBanner visible=true 15000")
        app.ok("tap homePageList/1")
        app.ok("waitfor adInterstitial visible=true 5000")
        app.ok("tap adInterstitial/closeBtn")
        app.ok("back")
        app.ok("waitfor homePageList/1 visible=true 5000")
        app.ok("wait 500")
        self.assertFalse(self.get(app, "newsGroup", "visible"))
        self.assertEqual(app.quit(), 0)

    def test_pad_gets_the_wide_banner(self):
        app = self.start("pad")
        app.ok("waitfor adBanner visible=true 15000")
        self.assert_shortened(app, "pad")
        app.ok(f"shot {SHOTS}/net-home-banner-pad.png")
        app.ok("tap homePageList/1")
        app.ok("waitfor adInterstitial visible=true 5000")
        app.ok(f"shot {SHOTS}/net-interstitial-pad.png")
        app.ok("tap adInterstitial/closeBtn")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("back")
        app.ok("waitfor newsGroup visible=true 15000")
        app.ok("waitfor adBanner visible=true 15000")
        app.ok("wait 200")  # the tiles laid out again for the shorter screen
        app.ok(f"shot {SHOTS}/net-news-pad.png")
        app.ok("tap newsGroup")
        app.ok("waitfor adBanner visible=true 15000")
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok(f"shot {SHOTS}/net-list-banner-pad.png")
        self.open_lesson(app, "pad")
        self.assertEqual(app.quit(), 0)

    def open_lesson(self, app, device):
        # The lesson screen asks for the banner only, and leaves its band free too.
        app.ok("tap classList/0")
        app.ok("waitfor subGroup/list1 visible=true 30000")
        app.ok("waitfor adBanner visible=true 5000")
        self.assert_shortened(app, device)
        app.ok("wait 500")
        app.ok(f"shot {SHOTS}/net-lesson-banner-{device}.png")


if __name__ == "__main__":
    unittest.main()
