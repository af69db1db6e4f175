"""The word exercise on the sample content: a lesson opened, 练一练 chosen, the tiles read from the
driver's dump and tapped in the subtitle's order for "veryGood", replayed and tapped in another
order for the verdict the scoring table gives, the next line, and the step left and chosen again.
A picture of each state, on the phone and on the tablet: tiles fresh, half chosen, each of the five
verdicts, and a lesson without a line to practise."""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import AppTestCase, fresh_dir, free_port, on_exit, paths  # noqa: E402

SHOTS = paths()[2]

# The lesson whose every line the copy of the content cuts to two words (classList/1).
SHORT_LESSON = "202"


def score(correct, built):
    """Whole percent of the correct sentence's pieces the built one has at the same place."""
    want, have = correct.split(" "), built.split(" ")
    matches = sum(1 for i, piece in enumerate(want) if i < len(have) and have[i] == piece)
    return 100 * matches // len(want)


def verdict(correct, built):
    if built == "":
        return "veryBad"
    s = score(correct, built)
    return "bad" if s <= 50 else "noBad" if s < 70 else "good" if s < 90 else "veryGood"


def usable(lines):
    """The lines the step offers, in order: 3 to 19 pieces between single spaces."""
    return [line for slide in lines for line in slide if 3 <= len(line["eSub"].split(" ")) <= 19]


class ShortenedContent:
    """The sample content with one lesson's English cut to two words a line, on its own nginx."""

    def __init__(self):
        source = os.environ["CE_SOURCE_DIR"]
        built = os.path.join(os.environ["CE_BUILD_DIR"], "content-www")
        subprocess.run([os.path.join(source, "scripts", "content"), built], check=True,
                       stdout=subprocess.DEVNULL)
        self.www = fresh_dir("ce-e2e-words-www-")
        shutil.copytree(built, self.www, dirs_exist_ok=True, symlinks=True)
        description = os.path.join(self.www, "vozidadivezod", "json", SHORT_LESSON + ".json")
        with open(description, encoding="utf-8") as f:
            lesson = json.load(f)
        for slide in lesson["content"]["slides"]:
            for line in slide["dialogLines"]:
                for subtitle in line["dialogLineSubtitles"]:
                    if subtitle["language"]["code"] == "en":
                        subtitle["subtitle"] = " ".join(subtitle["subtitle"].split(" ")[:2])
        os.remove(description)
        with open(description, "w", encoding="utf-8") as f:
            json.dump(lesson, f, ensure_ascii=False)
        self.prefix = fresh_dir("ce-e2e-words-nginx-")
        self.port = free_port()
        self.script = os.path.join(source, "scripts", "servers")
        on_exit(self.stop)
        subprocess.run([self.script, "start", "--port", str(self.port), "--www", self.www,
                        "--prefix", self.prefix], check=True, stdout=subprocess.DEVNULL)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def stop(self):
        subprocess.run([self.script, "stop", "--prefix", self.prefix], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.www, ignore_errors=True)
        shutil.rmtree(self.prefix, ignore_errors=True)


def find(tree, name):
    if tree.get("name") == name:
        return tree
    for child in tree.get("children", []):
        found = find(child, name)
        if found is not None:
            return found
    return None


class WordStep:
    """The word exercise of one running application, read through its dump."""

    def __init__(self, app):
        self.app = app

    def tiles(self):
        """(row, index, word, enabled) of every tile shown, row by row."""
        tree = self.app.ok("dump wordGroup")["tree"]
        content = find(tree, "content")
        out = []
        if content is None or not tree["visible"]:
            return out
        for r, row in enumerate(content.get("children", [])):
            tiles = find(row, "list").get("children", [])
            for t, tile in enumerate(tiles):
                label = find(tile, "label")
                out.append((r, t, label["text"], tile["enabled"]))
        return out

    def wait_tiles(self, words, timeout_s=10):
        """Until the line's tiles are all placed and the list is shown."""
        import time
        deadline = time.time() + timeout_s
        while time.time() < deadline:
            shown = self.tiles()
            if sorted(t[2] for t in shown) == sorted(words) and self.app.ok(
                    "get wordGroup/wordList visible")["value"]:
                return shown
            self.app.ok("wait 50")
        raise AssertionError(f"tiles never showed {words}: {self.tiles()}")

    def choose(self, words):
        for word in words:
            free = [t for t in self.tiles() if t[2] == word and t[3]]
            assert free, f"no tile left for {word!r}"
            r, t, _, _ = free[0]
            self.app.ok(f"tap wordGroup/{r}/{t}")

    def confirm(self):
        self.app.ok("tap ListWordView/confirm")
        self.app.ok("waitfor estimateGroup visible=true 3000")
        return os.path.basename(self.app.ok("get statePicture picture")["value"])[:-4]


class WordExercise(AppTestCase):
    DATA_PREFIX = "ce-e2e-words-"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = ShortenedContent()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        super().tearDownClass()

    def start(self, device):
        """On a data folder of the device's own."""
        data = os.path.join(self.data, device)
        os.makedirs(data, exist_ok=True)
        return super().start(["--content-url", self.server.url, "--device", device], data=data)

    def open_words(self, app, lesson_index, from_home=True):
        """Opens a lesson of 日常生活, chooses 练一练, and returns its stored lines."""
        if from_home:
            app.ok("tap homePageList/1")
        app.ok(f"waitfor classList/{lesson_index} visible=true 5000")
        app.ok(f"tap classList/{lesson_index}")
        app.ok("waitfor subGroup/list1 visible=true 30000")
        app.ok("tap topChooseItemView/list")
        app.ok("waitfor ListWordView visible=true 3000")
        loaded = app.ok("store hasLoadArray")["value"]
        number = f"{lesson_index + 1:02d}"
        lesson_id = next(entry["studyNum"] for entry in loaded if entry["id"] == number)
        return app.ok(f"store {lesson_id}mp3UrlArray")["value"]

    def shot(self, app, device, name):
        app.ok(f"shot {SHOTS}/{device}-words-{name}.png")

    def test_rebuild_replay_next_and_come_back(self):
        app = self.start("phone")
        lines = usable(self.open_words(app, 0))
        self.assertGreater(len(lines), 1)
        step = WordStep(app)
        first = lines[0]["eSub"]
        words = first.split(" ")
        tiles = step.wait_tiles(words)
        arrangement = [(r, t, w) for r, t, w, _ in tiles]
        self.assertEqual(app.ok("get wordLabel text")["value"], "")

        # In the subtitle's order: the sentence grows, then "veryGood" with the line's texts.
        step.choose(words[:2])
        self.assertEqual(app.ok("get wordLabel text")["value"], " ".join(words[:2]) + " ")
        step.choose(words[2:])
        self.assertEqual(step.confirm(), "veryGood")
        self.assertEqual(app.ok("get answer text")["value"], first + "\n" + lines[0]["cSub"])
        self.assertEqual(app.ok("get yourAnswer text")["value"], first + " ")
        self.assertFalse(app.ok("get wordChooseGroup visible")["value"])
        self.assertTrue(app.ok("get wordNext visible")["value"])

        # Replay: the same arrangement, nothing chosen; another order scores as the table says.
        app.ok("tap wordReplay")
        app.ok("waitfor estimateGroup visible=false 3000")
        again = step.wait_tiles(words)
        self.assertEqual([(r, t, w) for r, t, w, _ in again], arrangement)
        self.assertTrue(all(enabled for *_, enabled in again))
        wrong = list(reversed(words))
        step.choose(wrong)
        built = " ".join(wrong) + " "
        self.assertEqual(app.ok("get wordLabel text")["value"], built)
        self.assertEqual(step.confirm(), verdict(first, built))
        self.assertEqual(app.ok("get yourAnswer text")["value"], built)

        # Next: the second line's words.
        app.ok("tap wordNext")
        app.ok("waitfor estimateGroup visible=false 3000")
        second = lines[1]["eSub"].split(" ")
        step.wait_tiles(second)
        self.assertEqual(app.ok("get wordLabel text")["value"], "")

        # Left with a verdict up and chosen again: the first line afresh, on the word area.
        step.choose(second[:1])
        step.confirm()
        app.ok("tap topChooseItemView/learn")
        app.ok("waitfor LearnClassView visible=true 3000")
        self.assertFalse(app.ok("get ListWordView visible")["value"])
        app.ok("tap topChooseItemView/list")
        app.ok("waitfor ListWordView visible=true 3000")
        self.assertFalse(app.ok("get estimateGroup visible")["value"])
        step.wait_tiles(words)
        self.assertEqual(app.ok("get wordLabel text")["value"], "")
        self.assertEqual(app.quit(), 0)

    def test_every_state_on_phone_and_tablet(self):
        for device in ("phone", "pad"):
            with self.subTest(device=device):
                self.states(device)

    def states(self, device):
        app = self.start(device)
        lines = usable(self.open_words(app, 0))
        step = WordStep(app)
        correct = lines[0]["eSub"]
        words = correct.split(" ")
        n = len(words)
        step.wait_tiles(words)
        self.shot(app, device, "fresh")
        step.choose(words[: n // 2])
        self.shot(app, device, "half-chosen")

        # The sentence's first k words in order give k / n; the verdicts come from the table.
        def first_with(name):
            for k in range(n, -1, -1):
                built = " ".join(words[:k]) + " " if k else ""
                if verdict(correct, built) == name:
                    return words[:k]
            return None

        seen = []
        for name in ("veryGood", "good", "noBad", "bad", "veryBad"):
            sentence = first_with(name)
            if sentence is None:
                continue
            app.ok("tap ListWordView/reset")
            step.choose(sentence)
            self.assertEqual(step.confirm(), name)
            self.shot(app, device, name)
            seen.append(name)
            app.ok("tap wordReplay")
            app.ok("waitfor estimateGroup visible=false 3000")
            step.wait_tiles(words)
        self.assertIn("veryGood", seen)
        self.assertIn("veryBad", seen)
        self.assertIn("bad", seen)

        # A lesson whose lines are all too short: the note, and nothing to tap.
        app.ok("back")
        app.ok("waitfor classList/1 visible=true 5000")
        lines = self.open_words(app, 1, from_home=False)
        self.assertEqual(usable(lines), [])
        app.ok("waitfor noLineNote visible=true 3000")
        self.assertEqual(app.ok("get noLineNote text")["value"], "本课没有可练习的句子")
        self.assertEqual(step.tiles(), [])
        self.assertFalse(app.ok("get ListWordView/confirm enabled")["value"])
        self.shot(app, device, "no-line")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
