"""Tap on a grammar row to the first picture of its video on the stage, in the real application
driven through --drive, against libavformat in-process opening the same stream from the same
server to its first decoded picture (bench_video's reference, given on standard input with the
stream's other figures). Prints the tap figures, then the stream figures, and the application's
CPU while a video plays, so that the last lines are: stream first frame vs libavformat, tap to
first picture vs libavformat, av sync, cpu."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

root, http, rtmp = sys.argv[1], sys.argv[2], sys.argv[3]
runs = int(os.environ.get("BENCH_VIDEO_RUNS", "7"))
build = os.path.join(root, "build", "release")
stream_lines = sys.stdin.read().splitlines()


class Driven:
    def __init__(self, data):
        env = dict(os.environ)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        given = ["--content-url", http, "--reachability-url", http + "/ping", "--media-url", rtmp,
                 "--slide-video-url", rtmp.replace("chapter5", "slides"), "--ads", "none"]
        args = [os.path.join(build, "corvan-english"), "--drive", "--data-dir", data,
                "--package-dir", os.path.join(build, "package")] + given
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, env=env, bufsize=1)

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def ok(self, command):
        reply = self.send(command)
        if not reply.get("ok"):
            raise SystemExit(f"bench video: {command!r} failed: {reply}")
        return reply


data = tempfile.mkdtemp(prefix="ce-bench-video-app-")
app = Driven(data)
taps, presses = [], []
try:
    app.ok("waitfor homePageList/0 visible=true 10000")
    app.ok("tap homePageList/0")
    app.ok("waitfor thisList/0 visible=true 5000")
    deadline = time.monotonic() + 20
    while len(taps) < runs:
        start = time.monotonic()
        app.ok("tap thisList/0")
        # The row acts when the finger lifts: the driver holds it kTapHoldMs first, as any finger
        # would, so the figure is timed from the release, which the tap's answer follows.
        released = time.monotonic()
        if app.send("waitfor video frameWidth=640 10000").get("ok"):
            taps.append((time.monotonic() - released) * 1000)
            presses.append((time.monotonic() - start) * 1000)
            app.ok("back")
            app.ok("waitfor thisList/0 visible=true 5000")
            # The waits chain to the application's frames (a waitfor answers on one): each next
            # tap comes a little later in its frame, so that the taps sample the wait for the
            # frame that shows the picture evenly instead of all landing at one phase of it.
            app.ok(f"wait {1500 + round(17 * len(taps) / runs)}")
            continue
        # Not reachable yet: the catalogue showed its notice instead.
        if time.monotonic() > deadline:
            raise SystemExit("bench video: the network never came")
        app.ok("tap messageBox")
        app.ok("wait 1000")
    # The whole application's CPU while a video plays (decoding, painting, the event loop).
    app.ok("tap thisList/0")
    app.ok("waitfor video frameWidth=640 10000")
    tick = os.sysconf("SC_CLK_TCK")

    def cpu_s():
        with open(f"/proc/{app.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / tick

    cpu0, wall0 = cpu_s(), time.monotonic()
    app.ok("wait 5000")
    app_cores = (cpu_s() - cpu0) / (time.monotonic() - wall0)
    app.send("quit")
    app.proc.wait(timeout=10)
finally:
    if app.proc.poll() is None:
        app.proc.kill()
    shutil.rmtree(data, ignore_errors=True)

reference = None
for line in stream_lines:
    if line.startswith("libavformat first frame:"):
        reference = float(line.split(":", 1)[1].split()[0])
if reference is None:
    raise SystemExit("bench video: bench_video gave no libavformat figure")

tap = statistics.median(taps)
print(f"press to first picture on the stage: {statistics.median(presses):.1f} ms "
      f"(median of {runs}; the finger held 16 ms)")
print(f"tap (its release) to first picture on the stage: {tap:.1f} ms (median of {runs})")
for line in stream_lines:
    if not line.startswith(("stream first frame vs", "av sync", "cpu while")):
        print(line)
for line in stream_lines:
    if line.startswith("cpu while"):
        print("stream alone, " + line)
for line in stream_lines:
    if line.startswith("stream first frame vs"):
        print(line)
print(f"tap to first picture vs libavformat: {tap / reference:.2f}")
for line in stream_lines:
    if line.startswith("av sync"):
        print(line)
print(f"cpu while playing: {app_cores:.3f} cores")
