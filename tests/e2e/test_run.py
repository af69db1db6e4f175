"""The ./run command: --help lists the options without building, generating content or starting
servers; --port and --rtmp-port start the sample servers elsewhere and point the application at
them, so that a lesson downloads from there."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from appdriver import App, fresh_dir, free_port, paths  # noqa: E402

SOURCE = os.environ["CE_SOURCE_DIR"]


class Run(unittest.TestCase):
    def test_help_builds_and_starts_nothing(self):
        # A copy of the command beside neither the scripts nor a build: anything it tried to
        # set up, build, generate or start would fail.
        with tempfile.TemporaryDirectory() as root:
            shutil.copy(os.path.join(SOURCE, "run"), root)
            done = subprocess.run([os.path.join(root, "run"), "--help"], capture_output=True,
                                  text=True, timeout=10)
            self.assertEqual(done.returncode, 0, done.stderr)
            for option in ("--port N", "--rtmp-port N", "--no-servers", "--help"):
                self.assertIn(option, done.stdout)
            self.assertEqual(sorted(os.listdir(root)), ["run"])
        # Beside a built application, its own options follow.
        done = subprocess.run([os.path.join(SOURCE, "run"), "--help"], capture_output=True,
                              text=True, timeout=10)
        self.assertIn("--content-url URL", done.stdout)
        self.assertIn("--device NAME", done.stdout)

    def test_ports_move_the_servers_and_the_application_follows(self):
        port, rtmp_port = free_port(), free_port()
        data = fresh_dir("ce-e2e-run-")
        self.addCleanup(shutil.rmtree, data, True)
        prefix = fresh_dir("ce-e2e-run-servers-")
        self.addCleanup(shutil.rmtree, prefix, True)
        _, package, _ = paths()
        # The content the other end-to-end tests use, rather than a second copy in the tree.
        env = dict(os.environ, SERVERS_PREFIX=prefix, QT_QPA_PLATFORM="offscreen",
                   CONTENT_OUT=os.path.join(os.environ["CE_BUILD_DIR"], "content-www"))
        app = App.over(subprocess.Popen(
            [os.path.join(SOURCE, "run"), "--port", str(port), "--rtmp-port", str(rtmp_port),
             "--drive", "--data-dir", data, "--package-dir", package, "--ads", "none"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=env, bufsize=1))
        try:
            app.ok("waitfor homePageList/1 visible=true 60000")
            app.ok("tap homePageList/1")
            app.ok("waitfor classList/0 visible=true 5000")
            app.ok("tap classList/0")
            app.ok("waitfor subGroup/list1 visible=true 30000")
            # The lesson came from the server on the port given.
            with open(os.path.join(prefix, "logs", "access.log")) as log:
                self.assertIn("/vozidadivezod/json/", log.read())
        finally:
            app.quit(timeout=20)
        # The servers it started are stopped again.
        status = subprocess.run([os.path.join(SOURCE, "scripts", "servers"), "status", "--prefix",
                                 prefix], capture_output=True, text=True)
        self.assertEqual(status.returncode, 3, status.stdout)


if __name__ == "__main__":
    unittest.main()
