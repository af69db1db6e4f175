"""The recording step on the real microphone: the learner holds the record button while a tone
plays into the speaker (whose monitor is the microphone of the private PulseAudio), releases it,
hears the tone played back on the speaker's monitor, and finds the recording again after a
restart. The test has an audio server of its own: on the shared one the microphone would hear
every other test's sounds, and they this test's tone."""

import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import (PrivateAudioServer, ServerTestCase, open_record_tab,  # noqa: E402
                       paths, track)

SHOTS = paths()[2]
IDLE = "Asset/RecordAsset/musicPlay.png"


def tone_of(samples, rate=44100):
    """The frequency of the loud part (rising zero crossings) and how long it lasts, in s."""
    loud = [i for i, v in enumerate(samples) if abs(v) > 0.03]
    if len(loud) < 2:
        return 0.0, 0.0
    part = samples[loud[0]:loud[-1]]
    rising = [i for i in range(1, len(part)) if part[i - 1] < 0 <= part[i]]
    if len(rising) < 2:
        return 0.0, 0.0
    hz = (len(rising) - 1) * rate / (rising[-1] - rising[0])
    return hz, len(loud) / rate


class Recording(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.audio = PrivateAudioServer("ce-e2e-pulse-")
        cls.audio.start()

    @classmethod
    def tearDownClass(cls):
        cls.audio.stop()
        super().tearDownClass()

    DATA_PREFIX = "ce-e2e-record-"

    def setUp(self):
        super().setUp()
        self.tone = os.path.join(self.data, "tone.wav")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=1000:duration=1.5", "-ar", "44100", "-ac", "1",
                        self.tone], check=True)

    def start(self, **kwargs):
        return super().start(["--content-url", self.server.url], **kwargs)

    def open_recording_step(self, app):
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")  # lesson 01 (id 201)
        app.ok("waitfor subGroup/list1 visible=true 30000")
        open_record_tab(app)
        # The speaker's first line plays by itself; the tone is recorded after it.
        app.ok(f"waitfor RecordView/progressGroup/musicPlay/musicPlayImg picture={IDLE} 20000")

    def test_record_hear_restart(self):
        app = self.start()
        self.open_recording_step(app)
        self.assertFalse(app.ok("get RecordView/progressGroup/recordPlay visible")["value"])
        self.assertTrue(app.ok("get RecordView/controlGroup/record enabled")["value"])
        app.ok(f"shot {SHOTS}/record-fresh-line.png")

        app.ok("press RecordView/controlGroup/record")
        pressed = time.monotonic()
        player = track(subprocess.Popen(["paplay", self.tone]))
        app.ok("wait 600")
        self.assertTrue(app.ok("get RecordView/controlGroup/record/recordingPng visible")["value"])
        app.ok(f"shot {SHOTS}/record-recording.png")
        player.wait(timeout=10)
        # The speaker's monitor from just before the release, to hear the playback.
        capture = os.path.join(self.data, "monitor.raw")
        with open(capture, "wb") as out:
            monitor = track(subprocess.Popen(["parec", "--device=@DEFAULT_MONITOR@",
                                              "--latency-msec=10", "--format=float32le",
                                              "--channels=1", "--rate=44100", "--raw"],
                                             stdout=out))
        app.ok(f"wait {max(0, int(2000 - (time.monotonic() - pressed) * 1000))}")
        app.ok("release RecordView/controlGroup/record")
        held = time.monotonic() - pressed

        record = app.ok("store 01recordObj00")["value"]
        self.assertIsNotNone(record, "nothing stored")
        self.assertAlmostEqual(record["times"], round(held * 10), delta=2)
        seconds = record["recordByte"]["bytes"] / 4 / 44100
        self.assertAlmostEqual(seconds, record["times"] / 10, delta=0.25)
        self.assertTrue(app.ok("get RecordView/progressGroup/recordPlay visible")["value"])
        self.assertTrue(app.ok("get RecordView/controlGroup/record/reRecordPng visible")["value"])
        app.ok("wait 500")
        app.ok(f"shot {SHOTS}/record-with-recording.png")
        # The playback's bar fills with its ticks and the button goes idle again.
        app.ok(f"waitfor RecordView/progressGroup/recordPlay/recordPlayImg picture={IDLE} 6000")
        monitor.terminate()
        monitor.wait(timeout=10)
        with open(capture, "rb") as f:
            raw = f.read()
        heard = struct.unpack(f"<{len(raw) // 4}f", raw[:len(raw) // 4 * 4])
        hz, loud = tone_of(heard)
        self.assertAlmostEqual(hz, 1000, delta=10, msg="the tone is heard back")
        self.assertAlmostEqual(loud, 1.5, delta=0.3)

        app.ok("tap RecordView/messageBtn")
        app.ok("waitfor RecordView/playOverGroup visible=true 1000")
        app.ok(f"shot {SHOTS}/record-message.png")
        app.ok("tap RecordView/playOverGroup")
        self.assertEqual(app.quit(), 0)

        # After a restart the line's recording is there, and plays.
        app = self.start()
        self.open_recording_step(app)
        self.assertTrue(app.ok("get RecordView/progressGroup/recordPlay visible")["value"])
        self.assertEqual(app.ok("store 01recordObj00")["value"]["times"], record["times"])
        app.ok("tap RecordView/progressGroup/recordPlay")
        self.assertIn("musicStop", app.ok("get RecordView/progressGroup/recordPlay/recordPlayImg picture")["value"])
        app.ok(f"waitfor RecordView/progressGroup/recordPlay/recordPlayImg picture={IDLE} 6000")
        self.assertEqual(app.quit(), 0)

    def test_without_a_microphone_the_button_is_dimmed(self):
        app = self.start(env={"PULSE_SERVER": "unix:/nonexistent/ce-e2e/native"})
        app.ok("tap homePageList/1")
        app.ok("waitfor classList/0 visible=true 5000")
        app.ok("tap classList/0")
        app.ok("waitfor subGroup/list1 visible=true 30000")
        open_record_tab(app)
        self.assertFalse(app.ok("get RecordView/controlGroup/record enabled")["value"])
        # A finger on it does nothing: the driver refuses a press on a disabled node, as the
        # stage does.
        self.assertIn("disabled", app.send("press RecordView/controlGroup/record").get("error", ""))
        app.ok("wait 300")
        self.assertTrue(app.ok("get RecordView/controlGroup/record/startRecordPng visible")["value"])
        self.assertIsNone(app.ok("store 01recordObj00")["value"])
        app.ok(f"shot {SHOTS}/record-no-microphone.png")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
