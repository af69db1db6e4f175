// Slowing a spoken line down without changing its pitch: the CPU it costs against the line's own
// length, and how exact the result is, for FFmpeg's atempo (what the application uses, through
// TempoStretch) and for SoundTouch on the same decoded samples, in the same process.
//
// Makes a line of about five seconds the way the sample lessons make theirs (espeak-ng, then LAME
// at 64 kb/s mono) and a 440 Hz tone, decodes both with FfmpegDecoder, then for each speed times
// many stretches of the line (median) and measures the stretched length and the tone's frequency.
// The last line is the figure it is judged by (target: at most 2 ms per second of sound at 0.75x).
#include <SoundTouch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/media/FfmpegDecoder.h"
#include "desktop/media/TempoStretch.h"

namespace fs = std::filesystem;
using Pcm = desktop::FfmpegDecoder::Pcm;

namespace {

struct RemovedAtEnd {
    fs::path dir;
    ~RemovedAtEnd() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool sh(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// SoundTouch with its settings for speech (shorter sequences and seek window than for music).
std::shared_ptr<const Pcm> soundTouch(const std::shared_ptr<const Pcm>& in, double tempo) {
    soundtouch::SoundTouch st;
    st.setSampleRate(static_cast<unsigned>(in->sampleRate));
    st.setChannels(static_cast<unsigned>(in->channels));
    st.setTempo(tempo);
    st.setSetting(SETTING_SEQUENCE_MS, 40);
    st.setSetting(SETTING_SEEKWINDOW_MS, 15);
    st.setSetting(SETTING_OVERLAP_MS, 8);
    auto out = std::make_shared<Pcm>();
    out->sampleRate = in->sampleRate;
    out->channels = in->channels;
    out->samples.reserve(static_cast<std::size_t>(static_cast<double>(in->samples.size()) / tempo) +
                         8192);
    std::vector<float> block(4096 * static_cast<std::size_t>(in->channels));
    auto drain = [&] {
        unsigned n = 0;
        while ((n = st.receiveSamples(block.data(), 4096)) > 0) {
            out->samples.insert(out->samples.end(), block.begin(),
                                block.begin() + static_cast<long>(n) * in->channels);
        }
    };
    const std::size_t frames = in->frames();
    for (std::size_t at = 0; at < frames; at += 4096) {
        const auto n = static_cast<unsigned>(std::min<std::size_t>(4096, frames - at));
        st.putSamples(in->samples.data() + at * static_cast<std::size_t>(in->channels), n);
        drain();
    }
    st.flush();
    drain();
    return out;
}

std::shared_ptr<const Pcm> atempo(const std::shared_ptr<const Pcm>& in, double tempo) {
    return desktop::TempoStretch::apply(in, tempo);
}

// The frequency of a tone, from its rising zero crossings over the middle half of the sound.
double toneHz(const Pcm& pcm) {
    const std::size_t frames = pcm.frames();
    const std::size_t from = frames / 4, to = frames * 3 / 4;
    auto at = [&](std::size_t i) {
        return pcm.samples[i * static_cast<std::size_t>(pcm.channels)];
    };
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (at(i - 1) < 0 && at(i) >= 0) {
            const double t = static_cast<double>(i - 1) + at(i - 1) / (at(i - 1) - at(i));
            if (first < 0) {
                first = t;
            } else {
                ++crossings;
            }
            last = t;
        }
    }
    return crossings > 0 ? crossings * pcm.sampleRate / (last - first) : 0;
}

// How well the stretched sound keeps the line's shape: the correlation of its loudness per 10 ms
// with the original's, read at the stretched times (1: the same words at the same places).
double envelopeMatch(const Pcm& original, const Pcm& stretched, double tempo) {
    const auto hop = static_cast<std::size_t>(original.sampleRate / 100);
    auto envelope = [hop](const Pcm& p, std::size_t frame) {
        double sum = 0;
        for (std::size_t i = frame; i < std::min(p.frames(), frame + hop); ++i) {
            const float v = p.samples[i * static_cast<std::size_t>(p.channels)];
            sum += v * v;
        }
        return std::sqrt(sum / static_cast<double>(hop));
    };
    std::vector<double> a, b;
    for (std::size_t f = 0; f + hop < stretched.frames(); f += hop) {
        const auto source = static_cast<std::size_t>(static_cast<double>(f) * tempo);
        if (source + hop >= original.frames()) {
            break;
        }
        a.push_back(envelope(original, source));
        b.push_back(envelope(stretched, f));
    }
    const auto n = static_cast<double>(a.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const fs::path dir = fs::temp_directory_path() / ("ce-speed-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const RemovedAtEnd removed{dir};
    const std::string wav = (dir / "line.wav").string(), mp3 = (dir / "line.mp3").string();
    const std::string tone = (dir / "tone.mp3").string();
    if (!sh("espeak-ng -s 150 -w '" + wav +
            "' 'Good morning. Could you tell me how to get to the railway station? I am "
            "afraid I am a little lost.'") ||
        !sh("lame --quiet -m m -b 64 --noreplaygain '" + wav + "' '" + mp3 + "'") ||
        !sh("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=3:sample_rate=22050 -ac 1 "
            "-b:a 64k '" +
            tone + "'")) {
        std::fprintf(stderr, "bench_speed: could not make the sounds (espeak-ng, lame, ffmpeg)\n");
        return 1;
    }
    const auto line = desktop::FfmpegDecoder::decodeFile(mp3);
    const auto sine = desktop::FfmpegDecoder::decodeFile(tone);
    if (!line.ok() || !sine.ok()) {
        std::fprintf(stderr, "bench_speed: %s%s\n", line.error.c_str(), sine.error.c_str());
        return 1;
    }
    const double lengthS = line.pcm->lengthMs() / 1000.0;
    const double toneIn = toneHz(*sine.pcm);
    std::printf("line: %.3f s, %d Hz, %d channel(s); tone %.1f Hz; %d runs each (CPU time)\n",
                lengthS, line.pcm->sampleRate, line.pcm->channels, toneIn, runs);

    using Stretch =
        std::function<std::shared_ptr<const Pcm>(const std::shared_ptr<const Pcm>&, double)>;
    const std::pair<const char*, Stretch> stretchers[] = {{"atempo", atempo},
                                                          {"SoundTouch", soundTouch}};
    double judged = 0;
    for (double tempo : {0.5, 0.6, 0.75, 0.9}) {
        for (const auto& [name, stretch] : stretchers) {
            for (int i = 0; i < 3; ++i) {
                stretch(line.pcm, tempo);  // warm up
            }
            std::vector<double> cpu;
            std::shared_ptr<const Pcm> out;
            for (int i = 0; i < runs; ++i) {
                const double start = cpuMs();
                out = stretch(line.pcm, tempo);
                cpu.push_back(cpuMs() - start);
            }
            if (!out) {
                std::fprintf(stderr, "bench_speed: %s failed at %.2fx\n", name, tempo);
                return 1;
            }
            const double lengthError =
                (out->lengthMs() - line.pcm->lengthMs() / tempo) / (line.pcm->lengthMs() / tempo);
            const auto slowTone = stretch(sine.pcm, tempo);
            const double hz = slowTone ? toneHz(*slowTone) : 0;
            std::printf(
                "%-10s %.2fx  cpu %5.2f ms per second of sound  length %+6.2f%%  tone %6.1f "
                "Hz (%+.2f%%)  envelope match %.3f\n",
                name, tempo, median(cpu) / lengthS, 100 * lengthError, hz,
                100 * (hz - toneIn) / toneIn, envelopeMatch(*line.pcm, *out, tempo));
            if (tempo == 0.75 && std::string(name) == "atempo") {
                judged = median(cpu) / lengthS;
            }
        }
    }
    std::printf("stretch cpu per second of sound: %.2f ms\n", judged);
    return 0;
}
