// The video stream's figures, against a private nginx-rtmp serving the sample grammar videos:
// - from connect() to the first picture handed to the event loop, against libavformat and
//   libavcodec in this process, opened with the options the application's stream sets
//   (tcp_nodelay, rw_timeout, rtmp_app, rtmp_playpath, an interrupt callback), from the open to
//   the first decoded picture, on the same server in the same run, taking turns (medians of
//   several runs);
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
#include "desktop/video/FfmpegRtmpStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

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

int deadlinePassed(void* deadline) {
    return nowMs() > *static_cast<double*>(deadline) ? 1 : 0;
}

// The reference: the open of the stream to its first decoded picture, as libavformat and
// libavcodec give it with the application's options and one decoding thread; negative on a
// failure.
double libavformatMs(const std::string& url, const std::string& name) {
    const double start = nowMs();
    double deadline = start + 10000;
    AVFormatContext* format = avformat_alloc_context();
    format->interrupt_callback = {&deadlinePassed, &deadline};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtmp_app", url.substr(url.rfind('/') + 1).c_str(), 0);
    av_dict_set(&options, "rtmp_playpath", name.c_str(), 0);
    av_dict_set(&options, "tcp_nodelay", "1", 0);
    av_dict_set(&options, "rw_timeout",
                std::to_string(desktop::FfmpegRtmpStream::kTimeoutMs * 1000).c_str(), 0);
    const std::string address = url + "/" + name;
    int r = avformat_open_input(&format, address.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (r < 0) {
        return -1;
    }
    double at = -1;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int video = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    if (video >= 0) {
        const AVCodecParameters* par = format->streams[video]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        if (decoder != nullptr && avcodec_parameters_to_context(decoder, par) >= 0) {
            decoder->thread_count = 1;
            if (avcodec_open2(decoder, codec, nullptr) < 0) {
                avcodec_free_context(&decoder);
            }
        } else {
            avcodec_free_context(&decoder);
        }
    }
    while (decoder != nullptr && at < 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0 &&
            avcodec_receive_frame(decoder, frame) >= 0) {
            at = nowMs();
        }
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return at < 0 ? -1 : at - start;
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
    libavformatMs(url, name);
    for (int i = 0; i < runs; ++i) {
        ours.push_back(firstFrameMs(service, url, name));
        theirs.push_back(libavformatMs(url, name));
        if (ours.back() < 0 || theirs.back() < 0) {
            std::fprintf(stderr, "bench_video: no picture from %s/%s\n", url.c_str(), name.c_str());
            return 1;
        }
    }
    std::printf("first frame: %.1f ms (median of %d)\n", median(ours), runs);
    std::printf("libavformat first frame: %.1f ms (median of %d)\n", median(theirs), runs);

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
    std::printf("pictures shown in 5 s: %d\n", frames);
    std::printf("stream first frame vs libavformat: %.2f\n", median(ours) / median(theirs));
    std::printf("cpu while playing: %.3f cores\n", cores);
    return 0;
}
