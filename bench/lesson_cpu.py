"""Processor time the application uses while a lesson plays: a fresh data folder, the sample
lessons from a private nginx, lesson 01 opened and heard until its second line, then the
process's user + system time (from /proc) over a stretch of SECONDS.

On the offscreen platform (unless QT_QPA_PLATFORM names another) with a screen tall enough for
the phone at full size, so that the window is 750x1334 as on a phone.

    lesson_cpu.py BUILD_DIR SOURCE_DIR [SECONDS]
"""

import os
import shutil
import sys
import tempfile
import time

import lessonbench


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    build, source = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 6
    appdriver = lessonbench.driver(build, source)

    work = tempfile.mkdtemp(prefix="ce-bench-cpu-")
    env = lessonbench.tall_screen_env(work)
    server = appdriver.ContentServer()
    app = None
    try:
        app = lessonbench.start_app(appdriver, build, os.path.join(work, "data"), server, env)
        lessonbench.open_first_lesson(app)
        app.ok("waitfor subGroup/list1 selectedIndex=1 30000")
        before, start = cpu_seconds(app.proc.pid), time.monotonic()
        time.sleep(seconds)
        used, elapsed = cpu_seconds(app.proc.pid) - before, time.monotonic() - start
        if app.ok("get subGroup/list1 selectedIndex")["value"] < 2:
            raise SystemExit("lesson cpu: the lesson did not play on")
        app.quit()
        app = None
        print(f"cpu while a lesson plays: {used / elapsed:.3f} cores over {elapsed:.1f} s")
    finally:
        if app is not None:
            app.kill()
        server.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
