"""The wait between the end of one line and the start of the next, as heard on the real output.

Runs the application end to end: a fresh data folder, the sample lessons from a private nginx,
lesson 01 opened from the list and played through, then "next" on the end panel for the
following lessons, until LESSONS lessons have played. The default sink's monitor is recorded the
whole time with parec; its samples are the output's own clock. The sound log (CE_SOUND_LOG) tells
which file each stretch of sound came from, in order.

Each file's own silence at its start and end is measured in the file (decoded with ffmpeg at the
monitor's rate, the same threshold), so that

    wait = heard silence between two lines - silent tail of the first - silent head of the next

is the time between the last sample of one line and the first of the next on the output. Only
lines of one slide count (a slide change adds the carousel's move). The figure is the p95 of
|wait - 1000 ms|.

    sound_gaps.py BUILD_DIR SOURCE_DIR [LESSONS]
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from array import array

import lessonbench

RATE = 48000
THRESHOLD = 300  # of 32767: about -40 dB, above the decoder's quiet tails, below speech
MERGE_MS = 600  # silences shorter than this are pauses within a line
EXPECTED_MS = 1000.0


def loud_stretches(samples):
    """(first, last) sample indices of the stretches of sound, short pauses merged."""
    stretches = []
    merge = RATE * MERGE_MS // 1000
    start = last = None
    for i, v in enumerate(samples):
        if v > THRESHOLD or v < -THRESHOLD:
            if start is None:
                start = i
            elif i - last > merge:
                stretches.append((start, last))
                start = i
            last = i
    if start is not None:
        stretches.append((start, last))
    return stretches


def decode(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar",
                          str(RATE), "-"], capture_output=True, check=True).stdout
    return array("h", raw)


def file_margins(path):
    """Silent head and tail of a sound file, in samples at RATE."""
    samples = decode(path)
    stretches = loud_stretches(samples)
    if not stretches:
        raise SystemExit(f"sound gaps: {path} is silent")
    return stretches[0][0], len(samples) - 1 - stretches[-1][1]


NAME = re.compile(r"/(\d+)/mp3(?:_(\d+)_\d+|(\d)\d+)$")


def slide_of(path):
    """(lesson id, slide index) of a downloaded line's file."""
    m = NAME.search(path.strip())
    if not m:
        raise SystemExit(f"sound gaps: unexpected sound file name {path}")
    return m.group(1), int(m.group(2) or m.group(3))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p * len(ordered)))]


def main():
    build, source = sys.argv[1], sys.argv[2]
    lessons = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    appdriver = lessonbench.driver(build, source)

    work = tempfile.mkdtemp(prefix="ce-bench-gaps-")
    data = os.path.join(work, "data")
    sound_log = os.path.join(work, "sound.log")
    recording = os.path.join(work, "monitor.raw")
    server = appdriver.ContentServer()
    app = recorder = None
    try:
        app = lessonbench.start_app(appdriver, build, data, server, {"CE_SOUND_LOG": sound_log})
        with open(recording, "wb") as out:
            recorder = appdriver.track(subprocess.Popen(
                ["parec", "--device=@DEFAULT_MONITOR@", "--format=s16le", "--channels=1",
                 f"--rate={RATE}", "--raw"], stdout=out))
        time.sleep(0.5)  # the recording is running before the first sound
        lessonbench.open_first_lesson(app)
        for n in range(lessons):
            # The end panel comes three seconds after the last line; a lesson lasts about a minute.
            app.ok("waitfor playOverGroup visible=true 240000")
            if n + 1 < lessons:
                app.ok("tap playOverGroup/next")
                app.ok("waitfor playOverGroup visible=false 30000")
        app.quit()
        app = None
        time.sleep(0.3)
        recorder.send_signal(signal.SIGINT)
        recorder.wait(timeout=5)
        recorder = None

        with open(recording, "rb") as f:
            heard = array("h", f.read())
        stretches = loud_stretches(heard)
        with open(sound_log) as f:
            log = [line.split(maxsplit=2) for line in f]
        played = [path.strip() for kind, _, path in log if kind == "start"]
        # The same waits by the sound service's own notices: end of one line to start of the next.
        reported = [float(b[1]) - float(a[1]) for a, b in zip(log, log[1:])
                    if a[0] == "end" and b[0] == "start" and slide_of(a[2]) == slide_of(b[2])]
        if len(stretches) != len(played):
            raise SystemExit(f"sound gaps: heard {len(stretches)} stretches of sound for "
                             f"{len(played)} lines played")
        margins = {path: file_margins(path) for path in set(played)}
        waits = []
        for i in range(1, len(played)):
            if slide_of(played[i]) != slide_of(played[i - 1]):
                continue
            silence = stretches[i][0] - stretches[i - 1][1]
            wait = silence - margins[played[i - 1]][1] - margins[played[i]][0]
            waits.append(wait * 1000.0 / RATE)
        if not waits:
            raise SystemExit("sound gaps: no two lines of one slide were heard")
        errors = [abs(w - EXPECTED_MS) for w in waits]
        print(f"lines heard: {len(played)} in {lessons} lessons; waits within a slide: "
              f"{len(waits)}, median {percentile(waits, 0.5):.1f} ms, min {min(waits):.1f}, "
              f"max {max(waits):.1f}")
        if reported:
            print(f"the same waits by the sound service's notices: median "
                  f"{percentile(reported, 0.5):.1f} ms, max {max(reported):.1f}")
        print(f"line gap on the output, p95 error against 1000 ms: {percentile(errors, 0.95):.1f} ms")
    finally:
        if recorder is not None:
            recorder.kill()
        if app is not None:
            app.kill()
        server.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
