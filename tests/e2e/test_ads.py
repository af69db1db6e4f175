"""The lesson list, the lesson screen and the grammar player with house ads, on a phone and a pad,
as a learner meets them: the full-screen ad over the lesson list closes on the back key and
leaves the list as it was, with no band of nothing where the banner was; on the lesson screen and
in the landscape player the banner fills exactly the band the screen leaves free, so it covers no
control and cuts no subtitle line."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import ServerTestCase, find_nodes, open_first_video, paths  # noqa: E402

SHOTS = paths()[2]

# Screen in pixels, and the ad network's banner for it.
PROFILES = {"phone": (750, 1334, 320, 50), "pad": (1536, 2048, 728, 90)}
EPS = 0.01


class HouseAds(ServerTestCase):
    DATA_PREFIX = "ce-e2e-ads-"

    def get(self, path, prop):
        return self.app.ok(f"get {path} {prop}")["value"]

    def shot(self, name):
        self.app.ok(f"shot {os.path.join(SHOTS, name)}")

    def test_phone(self):
        self.run_screens("phone")

    def test_pad(self):
        self.run_screens("pad")

    def run_screens(self, device):
        width, height, bw, bh = PROFILES[device]
        band = width * bh / bw
        app = self.start(["--content-url", self.server.url,
                          "--reachability-url", self.server.url + "/ping",
                          "--media-url", self.server.media_url,
                          "--ads", "house", "--device", device])
        app.ok("waitfor adBanner visible=true 15000")

        # The lesson list's first activation brings the full-screen ad; the back key closes it
        # and nothing else: the list stays, full height, with nothing missing at its foot.
        app.ok("tap homePageList/1")
        app.ok("waitfor adInterstitial visible=true 5000")
        app.ok("back")
        app.ok("waitfor adInterstitial visible=false 2000")
        app.ok("wait 300")
        self.assertTrue(self.get("classList", "visible"), "the list is still there")
        self.assertFalse(app.send("get homePageList visible").get("ok"), "home is still covered")
        self.assertFalse(self.get("adBanner", "visible"))
        self.assertAlmostEqual(self.get("navigator", "height"), height, delta=EPS)
        for part in ("background", "classList"):
            bottom = self.get(part, "y") + self.get(part, "height")
            self.assertAlmostEqual(bottom, height, delta=EPS, msg=part)
        self.shot(f"ads-list-{device}.png")

        # The lesson screen under its banner: the band is the banner's, every control is
        # reachable and every subtitle row shown is whole above it.
        app.ok("tap classList/0")
        app.ok("waitfor subGroup/list1 visible=true 30000")
        app.ok("waitfor adBanner visible=true 15000")
        app.ok("wait 1500")
        self.assert_banner_fills_the_band(band, width, height)
        app.ok("tap controlBtn/play")
        app.ok("wait 300")
        self.assert_rows_whole(self.get("adBanner", "y"))
        self.shot(f"ads-lesson-{device}.png")
        app.ok("tap backBtn")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("back")
        app.ok("waitfor homePageList/0 visible=true 5000")
        # The news picture of a first run goes first.
        app.ok("waitfor newsGroup visible=true 10000")
        app.ok("tap newsGroup")

        # The player in landscape: the banner lies below the bars, in the band left for it.
        app.ok("tap homePageList/0")
        app.ok("waitfor thisList/0 visible=true 5000")
        open_first_video(self)
        app.ok("waitfor video visible=true 10000")
        app.ok("waitfor busyLoading visible=false 10000")
        app.ok("waitfor adBanner visible=true 15000")
        app.ok("wait 500")
        self.assertAlmostEqual(self.get("navigator", "width"), height, delta=EPS, msg="turned")
        self.assert_banner_fills_the_band(band, height, width)
        app.ok("tap clickRect")
        app.ok("waitfor videoContolBtn visible=true 2000")
        self.shot(f"ads-player-{device}.png")
        banner_top = self.get("adBanner", "y")
        for part in ("bottomRect", "videoContolBtn", "videoSlider", "videoTimeMessage"):
            self.assertLessEqual(self.get(part, "y") + self.get(part, "height"), banner_top + EPS,
                                 part)
        app.ok("tap videoContolBtn")  # the driver refuses a covered control
        app.ok("wait 300")
        self.assertEqual(self.get("videoContolBtn", "picture"), "Picture/pause.png")
        app.ok("back")
        app.ok("waitfor thisList/0 visible=true 5000")
        self.assertEqual(app.quit(), 0)

    def assert_banner_fills_the_band(self, band, width, height):
        self.assertAlmostEqual(self.get("navigator", "height"), height - band, delta=EPS)
        self.assertAlmostEqual(self.get("adBanner", "height"), band, delta=EPS)
        self.assertAlmostEqual(self.get("adBanner", "y"), height - band, delta=EPS)
        self.assertLessEqual(self.get("adBanner", "width"), width + EPS)

    def assert_rows_whole(self, banner_top):
        top = self.get("subGroup", "y")
        bottom = top + self.get("subGroup", "height")
        self.assertLessEqual(bottom, banner_top + EPS)
        rows = find_nodes(self.app.ok("dump subGroup/list1")["tree"],
                          lambda n: n.get("name") == "subItemRender" and n.get("visible"))
        self.assertGreater(len(rows), 1)
        for row in rows:
            self.assertLessEqual(row["y"] + row["height"], bottom + EPS, row["children"])


if __name__ == "__main__":
    unittest.main()
