"""Opening a grown store: the application's first frame and peak memory with LESSONS lessons
stored whole, against the same with RECORDINGS recordings of 5 s added (bench_big_store fills
both), the two taking turns; then the memory at rest on the home screen of each.

    store_open.py BUILD_DIR [LESSONS RECORDINGS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
lessons, recordings = (sys.argv[2], sys.argv[3]) if len(sys.argv) > 3 else ("16", "230")
runs = int(os.environ.get("BENCH_RUNS", "11"))
env = dict(os.environ)
env.setdefault("QT_QPA_PLATFORM", "offscreen")
app = os.path.join(build, "corvan-english")
fill = os.path.join(build, "bench", "bench_big_store")


def start(data, content_url, extra):
    e = dict(env, **extra)
    args = [app, "--data-dir", data, "--content-url", content_url,
            "--media-url", "rtmp://127.0.0.1:9/chapter5", "--slide-video-url",
            "rtmp://127.0.0.1:9/chapter5", "--reachability-url", content_url]
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=e,
                            text=True)


def first_frame(data, url):
    begin = time.monotonic_ns()
    proc = start(data, url, {"CE_EXIT_AFTER_FIRST_FRAME": "1"})
    first = None
    for line in proc.stdout:
        if line.startswith("first-frame "):
            first = int(line.split()[1])
    _, status, usage = os.wait4(proc.pid, 0)
    if first is None or status != 0:
        raise SystemExit(f"store_open: no first frame (status {status})")
    return (first - begin) / 1e6, usage.ru_maxrss / 1024.0


def at_rest(data, url, seconds=3.0):
    """Resident memory after SECONDS on the home screen (the run is then stopped)."""
    proc = start(data, url, {})
    try:
        time.sleep(seconds)
        with open(f"/proc/{proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    finally:
        proc.kill()
        proc.wait()
    raise SystemExit("store_open: no resident memory")


work = tempfile.mkdtemp(prefix="ce-bench-store-open-")
try:
    # Nothing listens there: the content is never fetched, the home screen comes from the package.
    url = "http://127.0.0.1:9"
    small, big = os.path.join(work, "lessons"), os.path.join(work, "recordings")
    os.makedirs(small)
    first_frame(small, url)  # the first run writes the catalogue
    subprocess.run([fill, small, lessons, "0"], check=True, stdout=sys.stderr)
    shutil.copytree(small, big)
    subprocess.run([fill, big, "0", recordings], check=True, stdout=sys.stderr)
    first_frame(small, url)
    first_frame(big, url)
    samples = {small: [], big: []}
    for _ in range(runs):
        for data in (small, big):
            samples[data].append(first_frame(data, url))
    figures = {}
    for data, name in ((small, f"{lessons} lessons"), (big, f"{lessons} lessons + {recordings} recordings")):
        t = statistics.median(s[0] for s in samples[data])
        m = statistics.median(s[1] for s in samples[data])
        size = os.path.getsize(os.path.join(data, "store.db")) / 1e6
        figures[data] = (t, m)
        print(f"store of {name} ({size:.0f} MB): first frame {t:.1f} ms, peak memory {m:.1f} MB "
              f"(median of {runs})")
    rest = {data: at_rest(data, url) for data in (small, big)}
    print(f"memory at rest on the home screen: {rest[small]:.1f} MB with the lessons, "
          f"{rest[big]:.1f} MB with the recordings")
    print(f"store open peak memory over the lessons alone: {figures[big][1] - figures[small][1]:.1f} MB")
    print(f"store open first frame vs the lessons alone: {figures[big][0] / figures[small][0]:.2f}")
finally:
    shutil.rmtree(work, ignore_errors=True)
