// What a person sees and hears, on one clock: a few pixels of the X screen, polled, and the sound
// sink's monitor, recorded, while a video that flashes white and beeps plays. Prints each flash
// (the patch turning bright after a dark while) and each beep (a loud sample after a quiet while)
// as "flash MS" and "beep MS" on the steady clock, for bench/av_sync.py to pair.
// Usage: bench_av_capture SECONDS X Y [MONITOR_SOURCE]   (DISPLAY and PULSE_SERVER name the two)

#include <pulse/error.h>
#include <pulse/simple.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
// A flash or a beep counts once it follows this long a dark or quiet spell.
constexpr double kSpellMs = 300;

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::mutex printing;

void report(const char* what, double ms) {
    std::lock_guard lock(printing);
    std::printf("%s %.2f\n", what, ms);
    std::fflush(stdout);
}

// The monitor's frames come in small blocks; each block's arrival bounds from above the moment
// each of its frames was rendered, and so does every later block's, less the frames between. The
// least bound over the next half second places a frame on the clock (the source's own buffering
// is then the least it was, the same for every player). Only that near: the sink's clock runs at
// its own pace, a little off the steady clock.
void listen(const std::string& source, double untilMs, std::atomic<bool>& ready) {
    const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = 128 * 2;
    int error = 0;
    pa_simple* in = pa_simple_new(nullptr, "av-capture", PA_STREAM_RECORD, source.c_str(),
                                  "monitor", &format, nullptr, &attr, &error);
    if (in == nullptr) {
        std::fprintf(stderr, "bench_av_capture: no monitor %s: %s\n", source.c_str(),
                     pa_strerror(error));
        std::exit(1);
    }
    std::vector<std::int16_t> block(128);
    std::vector<std::int64_t> onsets;
    std::vector<std::pair<std::int64_t, double>> arrivals;  // frames so far, and when
    std::int64_t frames = 0, quiet = 0;
    ready = true;
    while (nowMs() < untilMs) {
        if (pa_simple_read(in, block.data(), block.size() * 2, &error) < 0) {
            std::fprintf(stderr, "bench_av_capture: monitor: %s\n", pa_strerror(error));
            std::exit(1);
        }
        const double at = nowMs();
        for (std::size_t k = 0; k < block.size(); ++k) {
            if (std::abs(static_cast<int>(block[k])) > 32767 * 3 / 10) {
                if (quiet > static_cast<std::int64_t>(kSpellMs * kRate / 1000)) {
                    onsets.push_back(frames + static_cast<std::int64_t>(k));
                }
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        frames += static_cast<std::int64_t>(block.size());
        arrivals.emplace_back(frames, at);
    }
    pa_simple_free(in);
    std::size_t first = 0;
    for (std::int64_t onset : onsets) {
        while (first < arrivals.size() && arrivals[first].first <= onset) {
            ++first;
        }
        double best = 1e300;
        for (std::size_t j = first; j < arrivals.size() && arrivals[j].first - onset < kRate / 2;
             ++j) {
            best =
                std::min(best, arrivals[j].second -
                                   static_cast<double>(arrivals[j].first - onset) * 1000.0 / kRate);
        }
        if (best < 1e300) {
            report("beep", best);
        }
    }
}

// Polls a 4x4 patch of the root window; each reading is placed halfway through its round trip.
void watch(int x, int y, double untilMs, std::atomic<bool>& ready) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_av_capture: no X display\n");
        std::exit(1);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    bool bright = false;
    double darkSince = nowMs();
    ready = true;
    while (nowMs() < untilMs) {
        const double asked = nowMs();
        xcb_get_image_cookie_t cookie =
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 4, 4, ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
        const double at = (asked + nowMs()) / 2;
        if (reply == nullptr) {
            std::fprintf(stderr, "bench_av_capture: the patch is off the screen\n");
            std::exit(1);
        }
        const std::uint8_t* data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        long sum = 0;
        for (int i = 0; i + 2 < length; i += 4) {
            sum += data[i + 1];  // green, in every 32-bit pixel layout
        }
        std::free(reply);
        const bool now = length >= 4 && sum / (length / 4) > 128;
        if (now && !bright && at - darkSince > kSpellMs) {
            report("flash", at);
        }
        if (!now) {
            darkSince = bright ? at : darkSince;
        }
        bright = now;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    xcb_disconnect(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_av_capture SECONDS X Y [MONITOR_SOURCE]\n");
        return 2;
    }
    const double until = nowMs() + std::atof(argv[1]) * 1000;
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const std::string source = argc > 4 ? argv[4] : "ce_speaker.monitor";
    std::atomic<bool> heard{false}, seen{false};
    std::thread ears([&] { listen(source, until, heard); });
    std::thread eyes([&] { watch(x, y, until, seen); });
    while (!heard || !seen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    report("ready", nowMs());
    eyes.join();
    ears.join();
    return 0;
}
