"""What the tests and benchmarks start and make is gone when they end, however they end: the
driver's servers, applications and folders; the shell runs' TMPDIR and the processes left in it;
the private sound server a run started (and only that one)."""

import json
import os
import signal
import subprocess
import sys
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import fresh_dir, on_exit, paths  # noqa: E402

BINARY, PACKAGE, _ = paths()
SOURCE = os.environ["CE_SOURCE_DIR"]
CLEANUP = os.path.join(SOURCE, "scripts", "cleanup.sh")
PULSE = os.path.join(SOURCE, "scripts", "pulse")


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def shell(script, env=None):
    return subprocess.run(["bash", "-c", f"set -euo pipefail; source {CLEANUP}\n" + script],
                          capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, **(env or {})))


class DriverEnding(unittest.TestCase):
    # A test process with a folder, a content server and a running application, then its end.
    CHILD = textwrap.dedent("""
        import json, os, signal, sys
        sys.path.insert(0, {e2e!r})
        import appdriver
        folder = appdriver.fresh_dir("ce-cleanup-")
        server = appdriver.ContentServer()
        app = appdriver.App({binary!r}, os.path.join(folder, "data"), {package!r},
                            ["--content-url", server.url])
        app.ok("wait 10")
        with open(os.path.join(server.prefix, "logs", "nginx.pid")) as f:
            nginx = int(f.read())
        print(json.dumps({{"folder": folder, "prefix": server.prefix, "nginx": nginx,
                          "app": app.proc.pid}}), flush=True)
        ending = sys.argv[1]
        if ending == "raises":
            raise RuntimeError("a failing test")
        if ending == "terminated":
            os.kill(os.getpid(), signal.SIGTERM)
            signal.pause()
        """)

    def test_everything_it_made_is_gone_however_it_ends(self):
        child = self.CHILD.format(e2e=os.path.dirname(__file__), binary=BINARY, package=PACKAGE)
        for ending, status in (("returns", 0), ("raises", 1), ("terminated", 128 + 15)):
            with self.subTest(ending=ending):
                done = subprocess.run([sys.executable, "-c", child, ending], capture_output=True,
                                      text=True, timeout=120)
                self.assertEqual(done.returncode, status, done.stderr)
                made = json.loads(done.stdout.splitlines()[0])
                self.assertFalse(alive(made["nginx"]), "nginx is stopped")
                self.assertFalse(alive(made["app"]), "the application is stopped")
                self.assertFalse(os.path.exists(made["folder"]))
                self.assertFalse(os.path.exists(made["prefix"]))


class ShellEnding(unittest.TestCase):
    def setUp(self):
        self.parent = fresh_dir("ce-cleanup-shell-")

    def test_the_scratch_folder_goes_and_a_process_left_in_it_is_named_and_stopped(self):
        cases = (
            ("a clean end", "touch \"$TMPDIR/file\"; mktemp -d >/dev/null", 0, False),
            ("a failure", "touch \"$TMPDIR/file\"; false", 1, False),
            ("an interruption", "kill -TERM $$; sleep 10", 143, False),
            ("a process left behind", "(cd / && exec sleep 300) & echo $! >\"$PID\"", 1, True),
        )
        for name, body, status, left in cases:
            with self.subTest(name):
                pid_file = os.path.join(self.parent, "pid")
                done = shell(f"scratch_tmpdir run {self.parent}\n{body}", {"PID": pid_file})
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(sorted(os.listdir(self.parent)), ["pid"] if left else [])
                if left:
                    with open(pid_file) as f:
                        pid = int(f.read())
                    os.remove(pid_file)
                    self.assertFalse(alive(pid))
                    lines = done.stderr.splitlines()
                    self.assertEqual(len(lines), 1, done.stderr)
                    self.assertRegex(lines[0], rf"left running.*pid {pid}: sleep 300$")
                else:
                    self.assertEqual(done.stderr, "")


class SoundServerEnding(unittest.TestCase):
    def status(self, prefix):
        return subprocess.run([PULSE, "status"], env=dict(os.environ, PULSE_PREFIX=prefix),
                              capture_output=True, text=True).returncode

    def test_a_server_started_by_a_run_is_stopped_one_already_running_is_left(self):
        # A prefix too deep for a socket path keeps its runtime folder outside: that goes too.
        for name, depth in (("shallow", 0), ("deep", 90)):
            for running_before in (False, True):
                with self.subTest(name, running_before=running_before):
                    prefix = os.path.join(fresh_dir("ce-cleanup-pulse-"), "d" * depth, "pulse")
                    env = dict(os.environ, PULSE_PREFIX=prefix)
                    on_exit(lambda env=env: subprocess.run([PULSE, "stop"], env=env,
                                                           stderr=subprocess.DEVNULL))
                    if running_before:
                        subprocess.run([PULSE, "start"], env=env, check=True,
                                       stdout=subprocess.DEVNULL)
                    done = shell('use_pulse; pactl info >/dev/null; echo "$XDG_RUNTIME_DIR"',
                                 {"PULSE_PREFIX": prefix})
                    self.assertEqual(done.returncode, 0, done.stderr)
                    runtime = done.stdout.strip()
                    self.assertLess(len(os.path.join(runtime, "native")), 108)
                    self.assertEqual(self.status(prefix), 0 if running_before else 3)
                    self.assertEqual(os.path.exists(runtime), running_before)
                    subprocess.run([PULSE, "stop"], env=env, stderr=subprocess.DEVNULL)
                    self.assertFalse(os.path.exists(runtime))


if __name__ == "__main__":
    unittest.main()
