// Load-and-decode time of a spoken line against the line's own length.
//
// Makes a line of about five seconds the way the sample lessons make theirs (espeak-ng, then
// LAME at 64 kb/s mono with its tag), then times, many times over, each median:
//   - FfmpegDecoder alone,
//   - a sound's load() until its answer, decoding on the worker thread,
//   - a sound's load() until its answer, decoding as the app does (a line: inline),
// and the audio server probe (AudioServerProbe) against the server of PULSE_SERVER.
// The last line is the figure it is judged by (target: at most 1 ms per second of sound).
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/media/AudioServerProbe.h"
#include "desktop/media/FfmpegDecoder.h"
#include "desktop/media/FfmpegPulseSoundService.h"

namespace fs = std::filesystem;

namespace {

// Removes a folder when it goes out of scope, on every way out of main().
struct RemovedAtEnd {
    fs::path dir;
    ~RemovedAtEnd() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

bool sh(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Times one finished-when-done() operation, with Qt's event loop running until it is done.
double timeOnce(const std::function<void(std::function<void()>)>& once) {
    bool finished = false;
    const double start = nowMs();
    double end = 0;
    once([&] {
        end = nowMs();
        finished = true;
    });
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return end - start;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;

    const fs::path dir = fs::temp_directory_path() / ("ce-sound-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const RemovedAtEnd removed{dir};
    const std::string wav = (dir / "line.wav").string();
    const std::string mp3 = (dir / "line.mp3").string();
    if (!sh("espeak-ng -s 150 -w '" + wav +
            "' 'Good morning. Could you tell me how to get to the railway station? I am "
            "afraid I am a little lost.'") ||
        !sh("lame --quiet -m m -b 64 --noreplaygain '" + wav + "' '" + mp3 + "'")) {
        std::fprintf(stderr, "bench_sound: could not make the line (espeak-ng, lame)\n");
        return 1;
    }

    const auto line = desktop::FfmpegDecoder::decodeFile(mp3);
    if (!line.ok()) {
        std::fprintf(stderr, "bench_sound: %s\n", line.error.c_str());
        return 1;
    }
    const double lengthS = line.pcm->lengthMs() / 1000.0;
    std::printf("line: %.3f s, %d Hz, %d channel(s); %d runs each\n", lengthS, line.pcm->sampleRate,
                line.pcm->channels, runs);

    desktop::FfmpegPulseSoundService workerService(
        desktop::FfmpegPulseSoundService::Decoding::OnWorker);
    desktop::FfmpegPulseSoundService appService;  // as the application makes it
    bool ok = true;
    auto load = [&](desktop::FfmpegPulseSoundService& service) {
        return [&](std::function<void()> done) {
            // As the lessons do: a new sound for each line, the previous one released.
            auto sound = std::shared_ptr<device::Sound>(service.createSound());
            sound->load(mp3, [&ok, sound, done](bool loaded) {
                ok = ok && loaded;
                done();
            });
        };
    };
    auto decodeOnly = [&](std::function<void()> done) {
        desktop::FfmpegDecoder::decodeFile(mp3);
        done();
    };
    // Warm up: the first runs pay for loading code and tables and starting the worker.
    for (int i = 0; i < 5; ++i) {
        timeOnce(decodeOnly);
        timeOnce(load(workerService));
        timeOnce(load(appService));
    }
    // Round by round, so that whatever else the machine does weighs on all three alike.
    std::vector<double> decoderOnly, workerLoads, appLoads;
    for (int i = 0; i < runs; ++i) {
        decoderOnly.push_back(timeOnce(decodeOnly));
        workerLoads.push_back(timeOnce(load(workerService)));
        appLoads.push_back(timeOnce(load(appService)));
    }
    if (!ok) {
        std::fprintf(stderr, "bench_sound: a load failed\n");
        return 1;
    }

    auto report = [&](const char* name, const std::vector<double>& t) {
        std::printf("%-34s median %6.2f ms  p95 %6.2f ms  (%.2f ms per second of sound)\n", name,
                    median(t), percentile(t, 0.95), median(t) / lengthS);
    };
    report("FfmpegDecoder::decodeFile", decoderOnly);
    report("load() to answer, on the worker", workerLoads);
    report("load() to answer, as the app does", appLoads);

    // The question "is there a microphone?" is answered from: asked on the event loop, from the
    // start of the probe to its answer.
    std::vector<double> probes;
    bool answered = false;
    desktop::AudioServerProbe probe([&answered] { answered = true; });
    for (int i = 0; i < 20; ++i) {
        answered = false;
        probe.start();
        while (!answered) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const auto& answer = probe.latest();
        if (!answer || answer->answer != desktop::AudioServerProbe::Answer::Ready) {
            std::printf("audio server probe: no server answered (%s)\n",
                        answer ? answer->error.c_str() : "");
            probes.clear();
            break;
        }
        probes.push_back(answer->ms);
    }
    if (!probes.empty()) {
        std::printf("%-34s median %6.2f ms  p95 %6.2f ms\n", "audio server probe", median(probes),
                    percentile(probes, 0.95));
    }

    std::printf("decode time per second of sound: %.2f ms\n", median(appLoads) / lengthS);
    return 0;
}
