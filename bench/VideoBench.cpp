// The video stream's figures, against a private nginx-rtmp serving the sample grammar videos:
// - from connect() to the first picture handed to the event loop, against `ffmpeg -i rtmp://...
//   -frames:v 1 -f null -` on the same server in the same run (medians of several runs);
// - the offset between picture and sound: a video that flashes white and beeps once a second is
//   played, its pictures taken as they come and its sound by a model of a sink that plays each
//   sample at its place on the wall clock from the first one (the sink's own latency is not in
//   it); each flash is paired with the beep nearest to it;
// - the process's CPU time while a video plays, in cores.
// Usage: bench_video RTMP_APP_URL STREAM SYNC_STREAM

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/video/FfmpegRtmpService.h"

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

// The 95th percentile of |sound - picture| in ms over the flashes; negative without pairs.
double syncP95(desktop::FfmpegRtmpService& service, const std::string& url,
               const std::string& name) {
    auto stream = service.createStream();
    std::vector<double> flashes, beeps;
    bool bright = false;
    stream->setOnStatus([&](const std::string& code) {
        if (code == "NetConnection.Connect.Success") {
            stream->play(name);
        }
    });
    stream->setOnFrame([&](std::shared_ptr<const device::VideoFrame> f) {
        long sum = 0, count = 0;
        for (std::size_t i = 0; i < f->rgba.size(); i += 4 * 97) {
            sum += f->rgba[i];
            ++count;
        }
        const bool now = count > 0 && sum / count > 128;
        if (now && !bright) {
            flashes.push_back(nowMs());
        }
        bright = now;
    });
    stream->connect(url);
    // The sink: every sample has its time from the first one on; what is not there is silence.
    double first = -1;
    std::size_t played = 0, quiet = 44100;
    std::vector<float> block(44100 * 2);
    QTimer sink;
    QObject::connect(&sink, &QTimer::timeout, [&] {
        if (first < 0) {
            const std::size_t got = stream->readSound(block.data(), 1);
            if (got == 0) {
                return;
            }
            first = nowMs();
            played = 1;
            return;
        }
        const auto due = static_cast<std::size_t>((nowMs() - first) * 44.1);
        while (played < due) {
            const std::size_t want = std::min<std::size_t>(due - played, 44100);
            const std::size_t got = stream->readSound(block.data(), want);
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(got * 2),
                      block.begin() + static_cast<std::ptrdiff_t>(want * 2), 0.0f);
            for (std::size_t k = 0; k < want; ++k) {
                if (std::abs(block[k * 2]) > 0.3f) {
                    if (quiet > 22050) {
                        beeps.push_back(first + static_cast<double>(played + k) / 44.1);
                    }
                    quiet = 0;
                } else {
                    ++quiet;
                }
            }
            played += want;
        }
    });
    sink.start(5);
    spin([] { return false; }, 9000);
    sink.stop();
    std::vector<double> offsets;
    for (double f : flashes) {
        double best = 1e9;
        for (double b : beeps) {
            if (std::abs(b - f) < std::abs(best)) {
                best = b - f;
            }
        }
        if (std::abs(best) < 500) {
            offsets.push_back(std::abs(best));
        }
    }
    std::printf("flashes %zu, beeps %zu, pairs %zu\n", flashes.size(), beeps.size(),
                offsets.size());
    if (offsets.size() < 3) {
        return -1;
    }
    std::sort(offsets.begin(), offsets.end());
    return offsets[std::min(offsets.size() - 1,
                            static_cast<std::size_t>(std::ceil(0.95 * offsets.size())) - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_video RTMP_APP_URL STREAM SYNC_STREAM\n");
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
    stream.reset();
    const double sync = syncP95(service, url, argv[3]);
    std::printf("pictures shown in 5 s: %d\n", frames);
    std::printf("first frame vs ffmpeg: %.2f\n", median(ours) / median(theirs));
    if (sync < 0) {
        std::printf("av sync p95: n/a (no flash or no beep came)\n");
    } else {
        std::printf("av sync p95: %.1f ms\n", sync);
    }
    std::printf("cpu while playing: %.3f cores\n", cores);
    return 0;
}
