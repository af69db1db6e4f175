"""Connectivity benchmark. Starts a private sample server, then:
- loss detection: the application shows the banner; the server stops; the time until the banner
  is gone (the moment the monitor reports the network lost) is measured, several times;
- start-up: bench/startup.py with the application pointed at that server, house ads on.
The last line is the start-up ratio."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

root = sys.argv[1]
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
from appdriver import missing_addresses  # noqa: E402

build = os.path.join(root, "build", "release")
runs = int(os.environ.get("BENCH_NET_RUNS", "4"))
servers = os.path.join(root, "scripts", "servers")
www = os.path.join(root, "build", "content-www")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


port = free_port()
prefix = tempfile.mkdtemp(prefix="ce-bench-net-")
url = f"http://127.0.0.1:{port}"


def server(cmd):
    args = [servers, cmd, "--prefix", prefix]
    if cmd == "start":
        args += ["--port", str(port), "--www", www]
    # "stop" says "stopped" on stderr, which would follow the figures.
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL if cmd == "stop" else None)


def app_args(data):
    given = ["--content-url", url, "--reachability-url", url + "/ping", "--ads", "house"]
    return [os.path.join(build, "corvan-english"), "--data-dir", data] + given + \
        missing_addresses(given)


class Driven:
    def __init__(self, data):
        env = dict(os.environ)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        self.proc = subprocess.Popen(app_args(data) + ["--drive"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     env=env, bufsize=1)

    def ok(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        reply = json.loads(self.proc.stdout.readline())
        if not reply.get("ok"):
            raise SystemExit(f"{command!r} failed: {reply}")
        return reply

    def quit(self):
        try:
            self.ok("quit")
        except (SystemExit, BrokenPipeError, ValueError):
            pass
        self.proc.wait(timeout=10)


data = tempfile.mkdtemp(prefix="ce-bench-net-data-")
try:
    server("start")
    losses = []
    app = Driven(data)
    try:
        for i in range(runs):
            app.ok("waitfor adBanner visible=true 20000")
            # The server goes at moments spread over the 4 s between two polls.
            app.ok(f"wait {int(4000 * i / runs) + 100}")
            # From the moment the stop is asked for: nginx may take a while to close.
            stopped = time.monotonic()
            server("stop")
            app.ok("waitfor adBanner visible=false 20000")
            losses.append(time.monotonic() - stopped)
            server("start")
    finally:
        app.quit()
    print(f"loss detected after: {', '.join(f'{s:.2f}' for s in losses)} s (the worst is the figure)")
    print("target: at most 4 s poll interval + 3 s poll deadline")
    startup = subprocess.run([sys.executable, "-B", os.path.join(root, "bench", "startup.py"), build,
                              prefix,
                              "--content-url", url, "--reachability-url", url + "/ping",
                              "--ads", "house"], check=True, capture_output=True, text=True)
    lines = startup.stdout.strip().splitlines()
    for line in lines[:-1]:
        print(line)
    print(f"reachability loss detected after: {max(losses):.2f} s")
    print(lines[-1])
finally:
    server("stop")
    shutil.rmtree(prefix, ignore_errors=True)
    shutil.rmtree(data, ignore_errors=True)
