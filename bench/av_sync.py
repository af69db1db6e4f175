"""Picture against sound on the real outputs: a video that flashes white and beeps about twice a
second, streamed by a private nginx-rtmp, played by the application (a grammar video, driven through
--drive) and by ffplay, each on the same private X server and audio server. bench_av_capture
watches the screen and records the sink's monitor on one clock; each flash is paired with the beep
nearest to it. Prints, per player, the offset (sound after picture, ms), and for the application
its offset against ffplay's (the 95th percentile of |ours - ffplay's median|) and its drift.

Usage: av_sync.py ROOT   (BENCH_AV_RUNS: runs of each player, 3 by default; BENCH_AV_DEBUG: each
offset on standard error)"""

import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

root = sys.argv[1]
runs = int(os.environ.get("BENCH_AV_RUNS", "3"))
build = os.path.join(root, "build", "release")
capture = os.path.join(build, "bench", "bench_av_capture")
VIDEO_S = 50
CAPTURE_S = 40
PERIOD_S = 0.48  # of the flashes and beeps: a whole number of pictures at 25 a second
NAME = "1.1.flv"  # the first grammar video of the catalogue


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


class Driven:
    def __init__(self, data, env, http, rtmp):
        args = [os.path.join(build, "corvan-english"), "--drive", "--data-dir", data,
                "--package-dir", os.path.join(build, "package"), "--content-url", http,
                "--reachability-url", http + "/ping", "--media-url", rtmp, "--ads", "none"]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, env=env, bufsize=1)

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def ok(self, command):
        reply = self.send(command)
        if not reply.get("ok"):
            raise SystemExit(f"bench av sync: {command!r} failed: {reply}")
        return reply


def window_of(pid, env, name=None):
    """The largest window of a process (or by name): x, y, width, height on the root."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        query = ["--name", name] if name else ["--pid", str(pid)]
        found = subprocess.run(["xdotool", "search", "--onlyvisible"] + query, env=env,
                               capture_output=True, text=True).stdout.split()
        best = None
        for wid in found:
            shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env,
                                   capture_output=True, text=True).stdout
            g = dict(line.split("=", 1) for line in shell.split() if "=" in line)
            box = (int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"]))
            if best is None or box[2] * box[3] > best[2] * best[3]:
                best = box
        if best and best[2] > 50:
            return best
        time.sleep(0.1)
    raise SystemExit("bench av sync: no window")


def watch(x, y, env):
    """Flash and beep moments (ms) while the capture runs."""
    out = run([capture, str(CAPTURE_S), str(x), str(y)], env=env, capture_output=True,
              text=True).stdout
    flashes, beeps = [], []
    for line in out.splitlines():
        what, _, ms = line.partition(" ")
        (flashes if what == "flash" else beeps if what == "beep" else []).append(float(ms))
    return flashes, beeps


def offsets(flashes, beeps):
    """(flash moment, beep - flash) for each flash with a beep within 200 ms."""
    pairs = []
    for f in flashes:
        near = min(beeps, key=lambda b: abs(b - f), default=None)
        if near is not None and abs(near - f) < PERIOD_S * 400:
            pairs.append((f, near - f))
    return pairs


def drift_per_minute(pairs):
    """The least-squares slope of the offset over the run, in ms per minute."""
    ts = [t for t, _ in pairs]
    os_ = [o for _, o in pairs]
    mt, mo = statistics.fmean(ts), statistics.fmean(os_)
    var = sum((t - mt) ** 2 for t in ts)
    return sum((t - mt) * (o - mo) for t, o in zip(ts, os_)) / var * 60000 if var else 0.0


def p95(values):
    values = sorted(values)
    return values[min(len(values) - 1, max(0, -(-95 * len(values) // 100) - 1))]


def app_run(env, http, rtmp, data):
    app = Driven(data, env, http, rtmp)
    try:
        app.ok("waitfor homePageList/0 visible=true 10000")
        app.ok("tap homePageList/0")
        app.ok("waitfor thisList/0 visible=true 5000")
        deadline = time.monotonic() + 20
        while True:
            app.ok("tap thisList/0")
            if app.send("waitfor video frameWidth=320 10000").get("ok"):
                break
            if time.monotonic() > deadline:
                raise SystemExit("bench av sync: the network never came")
            app.ok("tap messageBox")  # not reachable yet: the catalogue's notice
            app.ok("wait 1000")
        app.ok("wait 500")  # turned to landscape
        x, y, w, h = window_of(app.proc.pid, env)
        # The stage in the window, and the video in the landscape stage (4:3 at full height),
        # away from the busy indicator at its centre.
        sw, sh = (1334, 750) if w > h else (750, 1334)
        scale = min(w / sw, h / sh)
        ox, oy = (w - sw * scale) / 2, (h - sh * scale) / 2
        vw = sh * 4 / 3
        px, py = sw / 2 + vw * 0.3, sh / 2
        return watch(int(x + ox + px * scale), int(y + oy + py * scale), env)
    finally:
        if app.proc.poll() is None:
            try:
                app.send("quit")
                app.proc.wait(timeout=10)
            except Exception:
                app.proc.kill()


def ffplay_run(env, rtmp):
    player = subprocess.Popen(
        ["ffplay", "-loglevel", "error", "-nostats", "-autoexit", "-window_title", "avsyncref",
         "-left", "0", "-top", "0", "-rtmp_app", "chapter5", "-rtmp_playpath", NAME,
         "-tcp_nodelay", "1", rtmp + "/" + NAME],
        env=dict(env, SDL_AUDIODRIVER="pulseaudio", SDL_VIDEODRIVER="x11"),
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        x, y, w, h = window_of(player.pid, env, "avsyncref")
        return watch(x + w // 2, y + h // 2, env)
    finally:
        player.terminate()
        try:
            player.wait(timeout=5)
        except subprocess.TimeoutExpired:
            player.kill()


def main():
    scratch = tempfile.mkdtemp(prefix="ce-bench-avsync-")
    servers = os.path.join(root, "scripts", "servers")
    pulse = os.path.join(root, "scripts", "pulse")
    pulse_env = dict(os.environ, PULSE_PREFIX=os.path.join(scratch, "pulse"))
    xvfb = None
    try:
        videos = os.path.join(scratch, "www", "rtmp", "chapter5")
        os.makedirs(videos)
        run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
             "color=c=black:s=320x240:r=25", "-f", "lavfi", "-i",
             f"aevalsrc='if(lt(mod(t,{PERIOD_S}),0.05),0.8*sin(2*PI*1000*t),0)':s=44100",
             "-t", str(VIDEO_S),
             "-vf", f"drawbox=c=white:t=fill:enable='lt(mod(t,{PERIOD_S}),0.08)'",
             "-c:v", "libx264",
             "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
             "96k", "-flvflags", "add_keyframe_index", os.path.join(videos, NAME)])
        port, rtmp_port = free_port(), free_port()
        run([servers, "start", "--port", str(port), "--rtmp-port", str(rtmp_port), "--www",
             os.path.join(scratch, "www"), "--prefix", os.path.join(scratch, "server")],
            stdout=subprocess.DEVNULL)
        http, rtmp = f"http://127.0.0.1:{port}", f"rtmp://127.0.0.1:{rtmp_port}/chapter5"
        env = dict(os.environ)
        for line in run([pulse, "start"], env=pulse_env, capture_output=True,
                        text=True).stdout.splitlines():
            name, _, value = line.removeprefix("export ").partition("=")
            env[name] = shlex.split(value)[0]
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24",
                                 "-nolisten", "tcp", "-nolisten", "unix"], pass_fds=(write,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            env["DISPLAY"] = ":" + f.readline().strip()
        env["QT_QPA_PLATFORM"] = "xcb"

        ours, theirs = [], []
        for i in range(runs):
            data = os.path.join(scratch, f"data{i}")
            ours.append(offsets(*app_run(env, http, rtmp, data)))
            theirs.append(offsets(*ffplay_run(env, rtmp)))
        for who, got in (("ours", ours), ("ffplay", theirs)):
            for pairs in got:
                if os.environ.get("BENCH_AV_DEBUG"):
                    print(who, " ".join(f"{o:.0f}" for _, o in pairs), file=sys.stderr)
                if len(pairs) < CAPTURE_S / PERIOD_S / 2:
                    raise SystemExit(f"bench av sync: {who}: only {len(pairs)} flash-beep pairs")
        reference = statistics.median(o for pairs in theirs for _, o in pairs)
        for who, got in (("", ours), ("ffplay ", theirs)):
            medians = [statistics.median(o for _, o in pairs) for pairs in got]
            spreads = [p95([abs(o - statistics.median(o for _, o in pairs)) for _, o in pairs])
                       for pairs in got]
            drifts = [drift_per_minute(pairs) for pairs in got]
            print(f"{who}av offset, sound after picture: "
                  + ", ".join(f"{m:.1f}" for m in medians)
                  + " ms (median per run); spread p95 " + ", ".join(f"{s:.1f}" for s in spreads)
                  + " ms; drift per minute " + ", ".join(f"{d:.1f}" for d in drifts) + " ms")
        vs = [p95([abs(o - reference) for _, o in pairs]) for pairs in ours]
        print(f"av offset vs ffplay p95: {statistics.median(vs):.1f} ms (median of {runs} runs; "
              f"ffplay's median {reference:.1f} ms)")
        drift = statistics.median(abs(drift_per_minute(pairs)) for pairs in ours)
        print(f"av drift per minute: {drift:.1f} ms (median of {runs} runs)")
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait(timeout=5)
        subprocess.run([pulse, "stop"], env=pulse_env, check=False, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run([servers, "stop", "--prefix", os.path.join(scratch, "server")],
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(scratch, ignore_errors=True)


main()
