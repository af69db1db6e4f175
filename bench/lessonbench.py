"""What the lesson benchmarks share: the end-to-end driver pointed at a build, the application
started on a fresh data folder against a content server, and the way into the first lesson."""

import json
import os
import sys


def driver(build, source):
    """The end-to-end tests' driver module (App, ContentServer), for the build in BUILD."""
    os.environ.setdefault("CE_BUILD_DIR", build)
    os.environ.setdefault("CE_SOURCE_DIR", source)
    sys.path.insert(0, os.path.join(source, "tests", "e2e"))
    import appdriver
    return appdriver


def tall_screen_env(work):
    """The environment for a screen tall enough for the phone at full size (offscreen, unless
    QT_QPA_PLATFORM names another platform); its configuration is written into WORK. BENCH_DPR
    gives its device pixel ratio (default 1): 2 is a display of twice the density."""
    if "QT_QPA_PLATFORM" in os.environ:
        return {}
    # Qt 6.4's offscreen screens have no ratio of their own: a screen of that many more pixels,
    # scaled by Qt, is the same.
    dpr = int(os.environ.get("BENCH_DPR", "1"))
    screens = os.path.join(work, "screens.json")
    with open(screens, "w") as f:
        json.dump({"screens": [{"name": "tall", "x": 0, "y": 0, "width": 1024 * dpr,
                                "height": 1600 * dpr, "logicalDpi": 96 * dpr,
                                "logicalBaseDpi": 96, "dpr": 1}]}, f)
    env = {"QT_QPA_PLATFORM": f"offscreen:configfile={screens}"}
    if dpr != 1:
        env["QT_SCALE_FACTOR"] = str(dpr)
    return env


def start_app(appdriver, build, data, server, env):
    """The application on `data`, its lessons and media from `server`, once its home screen
    shows. Every address is named: none falls back to the ports of a running ./run. The
    reachability probe refuses, so that no news covers the home screen."""
    given = ["--content-url", server.url, "--media-url", server.media_url,
             "--slide-video-url", server.media_url.replace("chapter5", "slides")]
    app = appdriver.App(os.path.join(build, "corvan-english"), data,
                        os.path.join(build, "package"), given + appdriver.missing_addresses(given),
                        env=env)
    app.ok("waitfor homePageList/1 visible=true 10000")
    return app


def open_first_lesson(app):
    """From the home screen: the second category's list, then its first lesson."""
    app.ok("tap homePageList/1")
    app.ok("waitfor classList/0 visible=true 5000")
    app.ok("tap classList/0")
