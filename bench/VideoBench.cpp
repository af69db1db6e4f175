// The video stream's figures, against a private nginx-rtmp serving the sample grammar videos:
// - from connect() to the first picture handed to the event loop, against `ffmpeg -i rtmp://...
//   -frames:v 1 -f null -` on the same server in the same run (medians of several runs);
// - the sound of the video is not played yet, so there is no audio/video offset to measure;
// - the process's CPU time while a video plays, in cores.
// Usage: bench_video RTMP_APP_URL STREAM

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/FfmpegRtmpService.h"

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

bool spin(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    // Sleeps until something arrives, so that the waiting costs no CPU of its own.
    QTimer tick;
    tick.start(5);
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Connect to the first picture; negative when none came.
double firstFrameMs(desktop::FfmpegRtmpService& service, const std::string& url,
                    const std::string& name) {
    auto stream = service.createStream();
    bool framed = false;
    double at = 0;
    stream->setOnStatus([&](const std::string& code) {
        if (code == "NetConnection.Connect.Success") {
            stream->play(name);
        }
    });
    stream->setOnFrame([&](std::shared_ptr<const device::VideoFrame>) {
        if (!framed) {
            framed = true;
            at = nowMs();
        }
    });
    const double start = nowMs();
    stream->connect(url);
    if (!spin([&] { return framed; }, 10000)) {
        return -1;
    }
    return at - start;
}

double ffmpegMs(const std::string& url, const std::string& name) {
    const std::string command = "ffmpeg -nostdin -v error -rtmp_app '" +
                                url.substr(url.rfind('/') + 1) + "' -rtmp_playpath '" + name +
                                "' -i '" + url + "/" + name + "' -frames:v 1 -f null - >/dev/null";
    const double start = nowMs();
    if (std::system(command.c_str()) != 0) {
        return -1;
    }
    return nowMs() - start;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_video RTMP_APP_URL STREAM\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string url = argv[1], name = argv[2];
    const int runs =
        std::getenv("BENCH_VIDEO_RUNS") ? std::atoi(std::getenv("BENCH_VIDEO_RUNS")) : 7;
    desktop::FfmpegRtmpService service;

    std::vector<double> ours, theirs;
    firstFrameMs(service, url, name);  // warm: libraries and the server's file cache
    ffmpegMs(url, name);
    for (int i = 0; i < runs; ++i) {
        ours.push_back(firstFrameMs(service, url, name));
        theirs.push_back(ffmpegMs(url, name));
        if (ours.back() < 0 || theirs.back() < 0) {
            std::fprintf(stderr, "bench_video: no picture from %s/%s\n", url.c_str(), name.c_str());
            return 1;
        }
    }
    std::printf("first frame: %.1f ms (median of %d)\n", median(ours), runs);
    std::printf("ffmpeg first frame: %.1f ms (median of %d)\n", median(theirs), runs);

    // Five seconds of playing.
    auto stream = service.createStream();
    int frames = 0;
    stream->setOnStatus([&](const std::string& code) {
        if (code == "NetConnection.Connect.Success") {
            stream->play(name);
        }
    });
    stream->setOnFrame([&](std::shared_ptr<const device::VideoFrame>) { ++frames; });
    stream->connect(url);
    spin([&] { return frames > 0; }, 10000);
    const double cpu0 = cpuMs(), wall0 = nowMs();
    spin([] { return false; }, 5000);
    const double cores = (cpuMs() - cpu0) / (nowMs() - wall0);
    std::printf("pictures shown in 5 s: %d\n", frames);
    std::printf("first frame vs ffmpeg: %.2f\n", median(ours) / median(theirs));
    std::printf("av sync p95: n/a (the video's sound is not played yet)\n");
    std::printf("cpu while playing: %.3f cores\n", cores);
    return 0;
}
