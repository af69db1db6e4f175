"""Drives the real application binary through its --drive protocol (one command a line on
standard input, one line of JSON a reply on standard output)."""

import atexit
import json
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest


class DriverError(AssertionError):
    pass


# What this process started and made, undone when it ends however it ends: a passed or failed
# test, an exception, Ctrl-C, or a SIGTERM (the processes first, then the folders they used).
_processes = []
_servers = []
_folders = []
_exit_calls = []


def track(proc):
    """Registers a subprocess.Popen to be killed, if still running, when this process ends."""
    _processes.append(proc)
    return proc


def on_exit(call):
    """Registers CALL() to run when this process ends, before the folders are removed."""
    _exit_calls.append(call)


def _clean_up():
    for proc in _processes:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    for call in reversed(_exit_calls):
        call()
    for server in _servers:
        server.stop()
    for folder in reversed(_folders):
        shutil.rmtree(folder, ignore_errors=True)
    _processes.clear()
    _exit_calls.clear()
    _servers.clear()
    _folders.clear()


def _end_by_signal(number, _frame):
    _clean_up()
    os._exit(128 + number)


atexit.register(_clean_up)
for _number in (signal.SIGTERM, signal.SIGHUP):
    if signal.getsignal(_number) == signal.SIG_DFL:
        signal.signal(_number, _end_by_signal)


# Held bound and never listening: a connection to it is refused at once.
_refusing = None


def refused_address():
    """host:port on 127.0.0.1 where nothing will ever answer."""
    global _refusing
    if _refusing is None:
        import socket
        _refusing = socket.socket()
        _refusing.bind(("127.0.0.1", 0))
    return "127.0.0.1:%d" % _refusing.getsockname()[1]


def missing_addresses(extra_args, probe_content=False):
    """Options for every server address that EXTRA_ARGS leaves out, so that the application's
    defaults (the ports of a running ./run) are never reached. The media come from the content
    server named with --content-url when it is one of ours; the reachability probe refuses (the
    network is never found, so no news covers the screen) unless PROBE_CONTENT asks for that
    server's /ping; whatever else is missing refuses. Pages opened in the browser are never
    fetched and keep their defaults."""
    extra_args = list(extra_args)

    def value(option):
        for i, a in enumerate(extra_args):
            if a == option and i + 1 < len(extra_args):
                return extra_args[i + 1]
            if a.startswith(option + "="):
                return a.split("=", 1)[1]
        return None

    content = value("--content-url")
    server = next((s for s in _servers if s.url == content), None)
    dead = refused_address()
    media = server.media_url if server else f"rtmp://{dead}/chapter5"
    probe = content if content and probe_content else f"http://{dead}"
    defaults = {
        "--content-url": f"http://{dead}",
        "--reachability-url": probe + "/ping",
        "--media-url": media,
        "--slide-video-url": media.replace("chapter5", "slides"),
    }
    out = []
    for option, address in defaults.items():
        if value(option) is None:
            out += [option, address]
    return out


class App:
    def __init__(self, binary, data_dir, package_dir, extra_args=(), env=None):
        args = [binary, "--drive", "--data-dir", data_dir, "--package-dir", package_dir]
        args += list(extra_args)

        def given(option):
            return any(a == option or a.startswith(option + "=") for a in extra_args)

        # CTest runs some files again with house ads and on another device (CE_E2E_ADS,
        # CE_E2E_DEVICE); a test that names its own ads or device keeps them.
        device = os.environ.get("CE_E2E_DEVICE")
        if device and not given("--device"):
            args += ["--device", device]
        # Otherwise a full-screen ad would cover whatever a test means to tap: only tests that ask
        # get ads, and then handle the full-screen ad themselves.
        self.closes_ads = False
        if not given("--ads"):
            ads = os.environ.get("CE_E2E_ADS", "none")
            args += ["--ads", ads]
            self.closes_ads = ads != "none"
        # The banner comes while the content server answers the probe.
        args += missing_addresses(extra_args, probe_content=self.closes_ads)
        full_env = dict(os.environ)
        full_env.setdefault("QT_QPA_PLATFORM", "offscreen")
        full_env.update(env or {})
        self.proc = track(subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True, env=full_env,
                                           bufsize=1))

    @classmethod
    def over(cls, proc):
        """Drives a process started otherwise (a script that starts the application), without
        closing ads."""
        app = cls.__new__(cls)
        app.closes_ads = False
        app.proc = track(proc)
        return app

    def send(self, command):
        reply = self._send(command)
        # With ads the test did not ask for (and so the network, which brings the news picture
        # too), what covers a touch is closed as a learner would, and the touch made again.
        touch = command.split(" ", 1)[0] in ("tap", "press", "drag", "swipe")
        closed = set()
        while self.closes_ads and touch and "covered by" in reply.get("error", ""):
            covers = [c for c in (("adInterstitial", "adInterstitial/closeBtn"),
                                  ("newsGroup", "newsGroup"))
                      if c[0] not in closed
                      and self._send(f"get {c[0]} visible").get("value") is True]
            if not covers:
                break
            cover, control = covers[0]
            closed.add(cover)
            answer = self._send(f"tap {control}")
            if not answer.get("ok"):
                raise DriverError(f"{cover} does not close: {answer}")
            reply = self._send(command)
        return reply

    def _send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            err = self.proc.stderr.read()
            try:
                status = self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                status = "still running"
            raise DriverError(f"application ended during {command!r} (exit status {status}); "
                              f"stderr:\n{err}")
        return json.loads(line)

    def ok(self, command):
        reply = self.send(command)
        if not reply.get("ok"):
            raise DriverError(f"{command!r} failed: {reply}")
        return reply

    def quit(self, timeout=10):
        try:
            self.send("quit")
        except (DriverError, BrokenPipeError):
            pass
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode

    def kill(self):
        self.proc.kill()
        self.proc.wait()


# Screen in pixels of the device profiles the tests run on.
SCREENS = {"phone": (750, 1334), "pad": (1536, 2048)}


def screen_size():
    """Width and height of the device the application runs on (CE_E2E_DEVICE, phone by default)."""
    return SCREENS[os.environ.get("CE_E2E_DEVICE", "phone")]


def find_nodes(tree, predicate, out=None):
    """All nodes of a dump for which predicate(node) is true, depth first."""
    if out is None:
        out = []
    if predicate(tree):
        out.append(tree)
    for child in tree.get("children", []):
        find_nodes(child, predicate, out)
    return out


def paths():
    """Binary, package folder and screenshot folder, from the environment CTest sets."""
    build = os.environ["CE_BUILD_DIR"]
    shots = os.path.join(build, "screenshots")
    # A run again with ads or on another device keeps its pictures apart.
    variant = "-".join(os.environ[k] for k in ("CE_E2E_ADS", "CE_E2E_DEVICE") if os.environ.get(k))
    if variant:
        shots = os.path.join(shots, variant)
    return (os.path.join(build, "corvan-english"), os.path.join(build, "package"), shots)


def fresh_dir(prefix):
    """A new folder in $TMPDIR, removed when this process ends (or earlier by its user)."""
    folder = tempfile.mkdtemp(prefix=prefix)
    _folders.append(folder)
    return folder


class ContentServer:
    """The sample content (generated, cached) served by a private nginx on a free port; or, given
    WWW, that folder as it stands. LIMIT_RATE (such as "64k") sends each answer that slowly."""

    def __init__(self, www=None, limit_rate="0"):
        source = os.environ["CE_SOURCE_DIR"]
        if www is None:
            self.www = os.path.join(os.environ["CE_BUILD_DIR"], "content-www")
            subprocess.run([os.path.join(source, "scripts", "content"), self.www], check=True,
                           stdout=subprocess.DEVNULL)
        else:
            self.www = www
        self.prefix = fresh_dir("ce-e2e-nginx-")
        self.port = free_port()
        # The media server: the same nginx streams the videos over RTMP.
        self.rtmp_port = free_port()
        self.script = os.path.join(source, "scripts", "servers")
        self.limit_rate = limit_rate
        _servers.append(self)
        self.start()

    def start(self):
        subprocess.run([self.script, "start", "--port", str(self.port), "--www", self.www,
                        "--prefix", self.prefix, "--rtmp-port", str(self.rtmp_port),
                        "--limit-rate", self.limit_rate],
                       check=True, stdout=subprocess.DEVNULL)

    def stop(self):
        """Stops nginx (by the pid file in its prefix); start() brings it back."""
        subprocess.run([self.script, "stop", "--prefix", self.prefix], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        """Stops nginx for good and removes its prefix."""
        self.stop()
        shutil.rmtree(self.prefix, ignore_errors=True)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    @property
    def media_url(self):
        return f"rtmp://127.0.0.1:{self.rtmp_port}/chapter5"

    def get(self, path):
        import urllib.parse
        import urllib.request
        quoted = urllib.parse.quote(path, safe="/%")
        with urllib.request.urlopen(self.url + quoted, timeout=10) as reply:
            return reply.read()


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class AppTestCase(unittest.TestCase):
    """Each test on a fresh data folder named by DATA_PREFIX. Every application a test starts
    with launch() or start() is killed when the test ends (the latest is self.app), and the
    folder goes; the environment's ads and device (see App) apply to each."""

    DATA_PREFIX = "ce-e2e-"

    @classmethod
    def setUpClass(cls):
        os.makedirs(paths()[2], exist_ok=True)

    def setUp(self):
        self.data = fresh_dir(self.DATA_PREFIX)
        self.apps = []
        self.app = None

    def tearDown(self):
        self.kill_apps()
        shutil.rmtree(self.data, ignore_errors=True)

    def kill_apps(self):
        for app in self.apps:
            if app.proc.poll() is None:
                app.kill()

    def launch(self, args=(), data=None, package=None, env=None):
        """The application on DATA (the test's folder by default), not waited for."""
        binary, default_package, _ = paths()
        self.app = App(binary, data or self.data, package or default_package, args, env=env)
        self.apps.append(self.app)
        return self.app

    def start(self, args=(), **kwargs):
        """launch(), then waits for the home screen's lesson tiles."""
        app = self.launch(args, **kwargs)
        app.ok("waitfor homePageList/1 visible=true 10000")
        return app


class ServerTestCase(AppTestCase):
    """An AppTestCase with the sample content served by one private nginx for the whole class."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = ContentServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        super().tearDownClass()


class PrivateAudioServer:
    """A PulseAudio of a test class's own (scripts/pulse in a fresh prefix), so that what it hears
    on the speaker's monitor or records is only its application's. start() points PULSE_SERVER
    and XDG_RUNTIME_DIR at it (or only keeps them in `exports`), stop() (also at the process's
    end) stops it and puts them back."""

    NAMES = ("PULSE_SERVER", "XDG_RUNTIME_DIR")

    def __init__(self, prefix):
        self.prefix = fresh_dir(prefix)
        self.script = os.path.join(os.environ["CE_SOURCE_DIR"], "scripts", "pulse")
        self.saved = None

    def start(self, into_environ=True):
        on_exit(self.stop)
        lines = subprocess.run([self.script, "start"], env=self._env(), check=True,
                               capture_output=True, text=True).stdout
        self.exports = {}
        for line in lines.splitlines():
            name, _, value = line.removeprefix("export ").partition("=")
            if name in self.NAMES:
                self.exports[name] = shlex.split(value)[0]
        if into_environ:
            self.saved = {name: os.environ.get(name) for name in self.NAMES}
            os.environ.update(self.exports)

    def stop(self):
        subprocess.run([self.script, "stop"], env=self._env(), check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name, value in (self.saved or {}).items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        self.saved = None
        shutil.rmtree(self.prefix, ignore_errors=True)

    def _env(self):
        return dict(os.environ, PULSE_PREFIX=self.prefix)


def tap_past_network_notice(test, control, notice):
    """Taps CONTROL until NOTICE stays hidden: what needs the network asks the reachability
    monitor first, and its notice stands (closed by a tap) until the network has been found."""
    deadline = time.monotonic() + 15
    while True:
        test.app.ok(f"tap {control}")
        test.app.ok("wait 300")
        if not test.app.ok(f"get {notice} visible")["value"]:
            return
        test.assertLess(time.monotonic(), deadline, "the network never came")
        test.app.ok(f"tap {notice}")
        test.app.ok("wait 1000")


def open_first_video(test):
    """Opens the grammar catalogue's first video."""
    tap_past_network_notice(test, "thisList/0", "messageBox")


def wait_until(app, probe, what, timeout=10):
    """Asks PROBE() every 50 ms of the application's time until it gives something true, and
    returns that: for a condition the driver's waitfor cannot state (a value that changes, a
    bound)."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise DriverError(f"{what}: not so after {timeout} s")
        app.ok("wait 50")


def wait_for_store(app, key, value, timeout=10):
    """Polls the store until KEY holds VALUE (the news feed, say, writes it after start)."""
    wait_until(app, lambda: app.ok(f"store {key}")["value"] == value,
               f"store {key} is {value!r}", timeout)


def open_record_tab(app):
    """Chooses the lesson screen's recording step. While the sample news file has prompting on,
    the rating prompt stands in front of it the first time: it is accepted, and its wait of ten
    seconds passes before the step shows."""
    app.ok("tap topChooseItemView/record")
    if app.ok("get estimateView visible")["value"]:
        app.ok("tap estimateAccept")
        app.ok("waitfor RecordView visible=true 12000")
    app.ok("waitfor RecordView/controlGroup/record visible=true 2000")
