"""Start-up benchmark: runs each program many times, reads the moment of its first painted
frame (CLOCK_MONOTONIC, printed by the program) and its peak memory, prints medians and the
ratios against a bare window and against one that draws a line of CJK text.

    startup.py BUILD_DIR WORK_DIR [APPLICATION OPTIONS]

The application's data folder is made in WORK_DIR (its caller removes it). Every server address
it is not given refuses at once, so that no figure depends on a running ./run."""

import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

build, work = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "e2e"))
from appdriver import missing_addresses  # noqa: E402
runs = int(os.environ.get("BENCH_RUNS", "15"))
env = dict(os.environ)
env.setdefault("QT_QPA_PLATFORM", "offscreen")


def measure(args, extra_env):
    e = dict(env)
    e.update(extra_env)
    start = time.monotonic_ns()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=e, text=True)
    first = None
    try:
        for line in proc.stdout:
            if line.startswith("first-frame "):
                first = int(line.split()[1])
    except BaseException:
        proc.kill()
        proc.wait()
        raise
    _, status, usage = os.wait4(proc.pid, 0)
    if first is None:
        raise SystemExit(f"{args[0]} reported no first frame (status {status})")
    return (first - start) / 1e6, usage.ru_maxrss / 1024.0


def report(name, samples):
    times = [t for t, _ in samples]
    t, m = statistics.median(times), statistics.median([m for _, m in samples])
    print(f"{name}: first frame {t:.1f} ms (median of {runs}, min {min(times):.1f}), peak memory {m:.1f} MB")
    return t, m


bare = [os.path.join(build, "bench", "bench_bare_window")]
cjk = bare + ["--cjk"]
data = os.path.join(work, "data")
# Further arguments go to the application (bench/net.py points it at a server).
given = sys.argv[3:]
app = [os.path.join(build, "corvan-english"), "--data-dir", data] + given + missing_addresses(given)
app_env = {"CE_EXIT_AFTER_FIRST_FRAME": "1"}
try:
    # The first run builds the store (first-run catalogue); the measured runs are ordinary starts.
    measure(app, app_env)
    # The two programs take turns, so that a busy moment of the machine weighs on both alike.
    bare_samples, cjk_samples, app_samples = [], [], []
    for _ in range(runs):
        bare_samples.append(measure(bare, {}))
        cjk_samples.append(measure(cjk, {}))
        app_samples.append(measure(app, app_env))
finally:
    shutil.rmtree(data, ignore_errors=True)
bare_t, bare_m = report("bare Qt window", bare_samples)
cjk_t, _ = report("bare Qt window with a line of CJK text", cjk_samples)
app_t, app_m = report("application home screen", app_samples)
print(f"memory ratio vs bare window: {app_m / bare_m:.2f}")
print(f"startup ratio vs bare window with CJK text: {app_t / cjk_t:.2f}")
print(f"startup ratio vs bare window: {app_t / bare_t:.2f}")
