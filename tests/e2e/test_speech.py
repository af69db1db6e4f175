"""Speech scores on the recording step with the real microphone and recognizer: the learner
holds the record button while espeak-ng says the line (as the speaker, with a word changed,
another line) or nothing, and the line's words come back coloured with a score. Pictures of each
are written for review. Without the recognizer's model nothing of it shows. The test has an
audio server of its own, as the recording test does."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import (PrivateAudioServer, ServerTestCase, open_record_tab,  # noqa: E402
                       paths, track)

SHOTS = paths()[2]
IDLE = "Asset/RecordAsset/musicPlay.png"
PANEL = "RecordView/speechPanel"


class Speech(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.audio = PrivateAudioServer("ce-e2e-pulse-")
        cls.audio.start()

    @classmethod
    def tearDownClass(cls):
        cls.audio.stop()
        super().tearDownClass()

    DATA_PREFIX = "ce-e2e-speech-"

    def say(self, name, text, voice):
        wav = os.path.join(self.data, name + ".wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-w", wav, text], check=True)
        return wav

    def open_recording_step(self, app):
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")  # lesson 01: "Morning! What can I get you?"
        app.ok("waitfor subGroup/list1 visible=true 30000")
        open_record_tab(app)
        app.ok(f"waitfor RecordView/progressGroup/musicPlay/musicPlayImg picture={IDLE} 20000")

    def record(self, app, wav):
        app.ok("press RecordView/controlGroup/record")
        app.ok("wait 300")
        if wav:
            track(subprocess.Popen(["paplay", wav])).wait(timeout=20)
            app.ok("wait 400")
        else:
            app.ok("wait 2000")
        app.ok("release RecordView/controlGroup/record")

    def score(self, app):
        app.ok(f"waitfor {PANEL}/speechScore visible=true 30000")
        text = app.ok(f"get {PANEL}/speechScore text")["value"]
        return int(text.split()[-1])

    def test_scores_the_line_said_right_changed_wrong_and_not_at_all(self):
        app = self.start(["--content-url", self.server.url])
        self.open_recording_step(app)
        self.assertFalse(app.ok(f"get {PANEL} visible")["value"])
        cases = [
            ("good", self.say("good", "Morning! What can I get you?", "en-us+m3")),
            ("mixed", self.say("mixed", "Morning! What can I give them?", "en-us+m3")),
            ("wrong-line", self.say("wrong", "Hot, please. Could you make it with oat milk?",
                                    "en-gb+f2")),
            ("no-voice", None),
        ]
        scores = {}
        for name, wav in cases:
            with self.subTest(name):
                self.record(app, wav)
                scores[name] = self.score(app)
                app.ok("wait 300")
                app.ok(f"shot {SHOTS}/speech-{name}.png")
                stored = app.ok("store ce.speech.01recordObj00")["value"]
                self.assertIsNotNone(stored)
                self.assertEqual(stored["score"], scores[name])
        self.assertGreaterEqual(scores["good"], 70)
        self.assertLess(scores["mixed"], scores["good"])
        self.assertLess(scores["wrong-line"], scores["good"])
        self.assertEqual(scores["no-voice"], 0)
        self.assertIn("没有听到声音", app.ok(f"get {PANEL}/speechStatus text")["value"])
        app.quit()

    def test_without_the_model_nothing_of_it_shows(self):
        env = dict(os.environ, CE_SPEECH_MODEL=os.path.join(self.data, "no-model"))
        app = self.start(["--content-url", self.server.url], env=env)
        self.open_recording_step(app)
        self.record(app, self.say("good", "Morning! What can I get you?", "en-us+m3"))
        app.ok("wait 3000")
        self.assertFalse(app.ok(f"get {PANEL} visible")["value"])
        self.assertIsNotNone(app.ok("store 01recordObj00")["value"])
        app.quit()


if __name__ == "__main__":
    unittest.main()
