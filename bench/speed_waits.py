"""Slowed lines and the shadowing wait, as heard on the real output.

Runs the application end to end three times on lesson 01 from a private nginx, each time played
through to its end panel with the speaker's monitor recorded (parec): at 1.0x, at 0.75x, and at
0.75x with shadowing at 1.3x (chosen in the home screen's side menu). The sound log (CE_SOUND_LOG)
names the file of each stretch of sound. Each file's silent head and tail are measured in the file
as stretched (ffmpeg's atempo at the same speed), so that

    wait = heard silence between two lines - silent tail of the first - silent head of the next

is the time from one line's last sample to the next one's first on the output. Only lines of one
slide count. Printed: p95 over the lines of (wait at 0.75x - wait at 1.0x), the extra time a
slowed line takes to start, and p95 of |wait - 1.3 x the line's stretched length| with shadowing.

    speed_waits.py BUILD_DIR SOURCE_DIR
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from array import array

import lessonbench
import sound_gaps
from sound_gaps import RATE, loud_stretches, percentile, slide_of

SPEED = 0.75
FACTOR = 1.3


def stretched(path, speed):
    """The file's samples at RATE as the application plays it at `speed`."""
    filters = ["-af", f"atempo={speed}"] if speed != 1.0 else []
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, *filters, "-f", "s16le", "-ac",
                          "1", "-ar", str(RATE), "-"], capture_output=True, check=True).stdout
    return array("h", raw)


def margins(path, speed):
    samples = stretched(path, speed)
    loud = loud_stretches(samples)
    if not loud:
        raise SystemExit(f"speed waits: {path} is silent")
    # The application cuts the stretched sound to the decoded length / speed exactly.
    length = round(len(sound_gaps.decode(path)) / speed)
    return loud[0][0], length - 1 - loud[-1][1], length


def run(appdriver, build, data, server, work, taps):
    """One lesson played through; (played file paths, waits in ms before each, lengths)."""
    sound_log = os.path.join(work, "sound.log")
    recording = os.path.join(work, "monitor.raw")
    for path in (sound_log, recording):
        if os.path.exists(path):
            os.remove(path)
    app = recorder = None
    try:
        app = lessonbench.start_app(appdriver, build, data, server, {"CE_SOUND_LOG": sound_log})
        app.ok("press menuBtn")
        app.ok("release menuBtn")
        app.ok("wait 600")
        for control in taps:
            app.ok(f"tap {control}")
        app.ok("swipe slideBar/slideBar 1")
        app.ok("wait 600")
        with open(recording, "wb") as out:
            recorder = appdriver.track(subprocess.Popen(
                ["parec", "--device=@DEFAULT_MONITOR@", "--format=s16le", "--channels=1",
                 f"--rate={RATE}", "--raw"], stdout=out))
        time.sleep(0.5)
        lessonbench.open_first_lesson(app)
        app.ok("waitfor playOverGroup visible=true 600000")
        app.quit()
        app = None
        time.sleep(0.3)
        recorder.send_signal(signal.SIGINT)
        recorder.wait(timeout=5)
        recorder = None
    finally:
        if recorder is not None:
            recorder.kill()
        if app is not None:
            app.kill()
    with open(recording, "rb") as f:
        heard = array("h", f.read())
    stretches = loud_stretches(heard)
    with open(sound_log) as f:
        played = [line.split(maxsplit=2)[2].strip() for line in f if line.startswith("start ")]
    if len(stretches) != len(played):
        raise SystemExit(f"speed waits: heard {len(stretches)} stretches of sound for "
                         f"{len(played)} lines played")
    return played, stretches


def waits(played, stretches, speed):
    """(line index, wait after it in ms, its stretched length in ms) within each slide."""
    m = {path: margins(path, speed) for path in set(played)}
    out = []
    for i in range(1, len(played)):
        if slide_of(played[i]) != slide_of(played[i - 1]):
            continue
        silence = stretches[i][0] - stretches[i - 1][1]
        wait = silence - m[played[i - 1]][1] - m[played[i]][0]
        out.append((i - 1, wait * 1000.0 / RATE, m[played[i - 1]][2] * 1000.0 / RATE))
    return out


def main():
    build, source = sys.argv[1], sys.argv[2]
    appdriver = lessonbench.driver(build, source)
    work = tempfile.mkdtemp(prefix="ce-bench-speed-")
    data = os.path.join(work, "data")
    server = appdriver.ContentServer()
    try:
        speed_chip = f"practiceRows/speedChips/{SPEED}"
        normal = run(appdriver, build, data, server, work, [])
        slowed = run(appdriver, build, data, server, work, [speed_chip])
        # The speed stays chosen from the run before.
        shadowed = run(appdriver, build, data, server, work, ["practiceRows/shadowSwitch"])
    finally:
        server.close()
    try:
        base = {i: w for i, w, _ in waits(*normal, 1.0)}
        slow = waits(*slowed, SPEED)
        extra = [w - base[i] for i, w, _ in slow if i in base]
        shadow = waits(*shadowed, SPEED)
        errors = [abs(w - FACTOR * length) for _, w, length in shadow]
        if not extra or not errors:
            raise SystemExit("speed waits: no two lines of one slide were heard")
        print(f"lines within a slide: {len(extra)}; wait at 1.0x median "
              f"{percentile(list(base.values()), 0.5):.1f} ms, at {SPEED}x median "
              f"{percentile([w for _, w, _ in slow], 0.5):.1f} ms")
        print(f"shadow waits: {len(errors)}, median error {percentile(errors, 0.5):.1f} ms, "
              f"max {max(errors):.1f} ms")
        print(f"slowed line start vs normal: {percentile(extra, 0.95):.1f} ms")
        print(f"shadow wait error p95: {percentile(errors, 0.95):.1f} ms")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
