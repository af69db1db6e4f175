"""The real application on a fresh data directory, offscreen: the home screen shows one tile per
category, the menu button opens the side menu, a switch drags on, the back key on the home
screen does nothing, and after a restart the catalogue comes from the store."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import AppTestCase, find_nodes, fresh_dir, paths, wait_until  # noqa: E402

_, PACKAGE, SHOTS = paths()


def categories_in(package):
    import xml.etree.ElementTree as ET
    return len(ET.parse(os.path.join(package, "XML", "navigator.xml")).getroot().findall("Asset"))


class HomeScreen(AppTestCase):
    DATA_PREFIX = "ce-e2e-home-"

    def tiles(self, app):
        tree = app.ok("dump homePageList")["tree"]
        return find_nodes(tree, lambda n: n["name"] == "tile" and n["visible"])

    def test_home_menu_switch_back_and_restart(self):
        expected = categories_in(PACKAGE)
        app = self.launch(["--device", "phone"])
        app.ok("waitfor homePageList/0 visible=true 10000")
        self.assertEqual(len(self.tiles(app)), expected)
        app.ok(f"shot {SHOTS}/home-phone.png")

        # The menu opens on press.
        panel = app.ok("get slideBar/slideBar x")["value"]
        app.ok("press menuBtn")
        app.ok("release menuBtn")
        app.ok("wait 600")
        opened = app.ok("get slideBar/slideBar x")["value"]
        self.assertLess(opened, panel)
        self.assertTrue(app.ok("get slideBar/maskRect visible")["value"])

        # Drag the first switch to its other end: it turns on, and the loop flag with it.
        self.assertEqual(app.ok("get localLoop/slot colour")["value"], "#ffffff")
        app.ok("drag localLoop/slide 200 0")
        app.ok("wait 400")
        self.assertEqual(app.ok("get localLoop/slot colour")["value"], "#4dd963")
        app.ok(f"shot {SHOTS}/side-menu-phone.png")

        # Back on the home screen does nothing in the application.
        app.ok("swipe slideBar/slideBar 1")
        app.ok("wait 600")
        app.ok("back")
        app.ok("wait 200")
        self.assertEqual(len(self.tiles(app)), expected)
        stored = app.ok("store navigatorAcNew")["value"]
        self.assertEqual(len(stored), expected)
        self.assertEqual(app.quit(), 0)

        # A restart with a package whose catalogue is gone still shows the stored categories.
        package = fresh_dir("ce-e2e-package-")
        shutil.rmtree(package)
        shutil.copytree(PACKAGE, package)
        os.remove(os.path.join(package, "XML", "navigator.xml"))
        try:
            app = self.launch(["--device", "phone"], package=package)
            app.ok("waitfor homePageList/0 visible=true 10000")
            self.assertEqual(len(self.tiles(app)), expected)
            self.assertFalse(app.ok("get localLoop/slot visible")["value"] is None)
            self.assertEqual(app.quit(), 0)
        finally:
            shutil.rmtree(package, ignore_errors=True)

    def test_tablet_profile(self):
        app = self.launch(["--device", "pad"])
        app.ok("waitfor homePageList/0 visible=true 10000")
        self.assertEqual(app.ok("get homePageList width")["value"], 1536)
        app.ok(f"shot {SHOTS}/home-pad.png")
        app.ok("press menuBtn")
        app.ok("wait 600")
        app.ok(f"shot {SHOTS}/side-menu-pad.png")
        self.assertEqual(app.quit(), 0)

    def test_own_font_configuration_lists_only_the_application_family(self):
        # A configuration left by an earlier version is replaced.
        root = os.path.join(self.data, "cache", "fontroot")
        os.makedirs(root)
        with open(os.path.join(root, "fonts.conf"), "w") as f:
            f.write("<fontconfig><dir>/usr/share/fonts/opentype/noto</dir></fontconfig>\n")
        app = self.launch(["--device", "phone"])
        app.ok("waitfor homePageList/0 visible=true 10000")
        self.assertEqual(app.quit(), 0)
        self.assertNotIn("not installed", app.proc.stderr.read())

        env = dict(os.environ, FONTCONFIG_SYSROOT=root, FONTCONFIG_FILE="/fonts.conf")
        listed = subprocess.run(["fc-list", ":", "family", "style"], env=env, check=True,
                                capture_output=True, text=True).stdout.split("\n")
        faces = sorted(line for line in listed if line)
        self.assertEqual(faces, ["Noto Sans CJK SC:style=Bold", "Noto Sans CJK SC:style=Regular"])

    def test_sound_and_video_modules_are_loaded_before_their_first_use(self):
        # After the first frame, on threads of their own: the first sound or video of the run
        # then finds its module in place instead of loading it on the user-interface thread.
        app = self.launch(["--device", "phone"])
        app.ok("waitfor homePageList/0 visible=true 10000")

        def mapped():
            with open(f"/proc/{app.proc.pid}/maps") as f:
                return {os.path.basename(line.split()[-1]) for line in f if ".so" in line}

        wait_until(app, lambda: {"ce_media.so", "ce_video.so"} <= mapped(),
                   "both media modules mapped", timeout=5)
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
