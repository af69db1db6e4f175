"""The headless tour (--tour DIR) against the sample content, with the house ads a learner gets:
it visits every screen, panel and state of the lesson screen, and writes a picture of each, every
one showing something else; the full-screen ad is pictured once and closed."""

import hashlib
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import ServerTestCase, fresh_dir, paths  # noqa: E402

BINARY, PACKAGE, SHOTS = paths()

EXPECTED = [
    "startup", "home", "side-menu", "lesson-list", "lesson-list-download", "lesson-list-network-error",
    "lesson-playing", "lesson-paused", "lesson-video", "lesson-video-turned",
    "lesson-subtitle-chooser", "lesson-subtitles-cBtn",
    "lesson-subtitles-cjBtn", "lesson-subtitles-jBtn", "lesson-tab-list", "lesson-words-chosen",
    "lesson-words-verdict", "lesson-tab-record",
    "lesson-tab-learn", "lesson-panel-collect", "lesson-panel-key", "lesson-panel-sub",
    "lesson-side-menu", "lesson-end-panel", "lesson-download", "lesson-network-error",
    "home-again", "review", "advanced-playing", "advanced-recording", "advanced-key-points",
    "advanced-end-panel", "grammar-level1", "grammar-level2", "grammar-level3", "grammar-player",
    "grammar-player-bars", "grammar-player-paused", "grammar-starred", "grammar-scrolled",
]


class Tour(ServerTestCase):
    def test_tour_pictures_every_screen_and_state(self):
        # The learner's own data folder, which the tour must leave alone.
        home = fresh_dir("ce-e2e-tour-home-")
        scratch = fresh_dir("ce-e2e-tour-tmp-")
        folder = os.path.join(SHOTS, "tour")
        shutil.rmtree(folder, ignore_errors=True)
        env = dict(os.environ, XDG_DATA_HOME=home, TMPDIR=scratch)
        env.pop("CE_DATA_DIR", None)
        try:
            done = subprocess.run(
                [BINARY, "--tour", folder, "--package-dir", PACKAGE,
                 "--content-url", self.server.url,
                 "--reachability-url", self.server.url + "/ping",
                 "--media-url", self.server.media_url,
                 "--slide-video-url", self.server.media_url.replace("chapter5", "slides")],
                capture_output=True, text=True, timeout=240, env=env)
            self.assertEqual(os.listdir(home), [])
            left = [name for name in os.listdir(scratch) if name.startswith("corvan-tour-")]
            self.assertEqual(left, [], "the tour's own data folder is removed")
        finally:
            shutil.rmtree(home, ignore_errors=True)
            shutil.rmtree(scratch, ignore_errors=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("0 steps failed", done.stdout)
        self.assertIn("the full-screen ad covers the screen", done.stdout)
        written = sorted(os.listdir(folder))
        self.assertEqual(written, sorted(f"phone-{name}.png" for name in EXPECTED + ["full-screen-ad"]))
        # Each picture is of another state: none repeats the one before it.
        digests = []
        for name in EXPECTED:
            with open(os.path.join(folder, f"phone-{name}.png"), "rb") as f:
                digests.append(hashlib.sha256(f.read()).hexdigest())
        for before, after, name in zip(digests, digests[1:], EXPECTED[1:]):
            self.assertNotEqual(before, after, f"{name} shows what the picture before it shows")


if __name__ == "__main__":
    unittest.main()
