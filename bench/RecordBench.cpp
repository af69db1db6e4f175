// The recording step's three figures, against the real audio server (scripts/pulse) and SQLite:
// - from the start of a capture to its first block of samples;
// - from the start of a generated sound to its first sample heard on the speaker's monitor
//   (read by parec with a 5 ms latency, each sample dated by when its read arrived);
// - a store save of a 10 s recording against a bare SQLite write of the same bytes.

#include <sqlite3.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>


#include "desktop/ParecMonitor.h"
#include "desktop/media/AudioOutput.h"
#include "desktop/media/FfmpegPulseSoundService.h"
#include "desktop/media/PulseMicrophone.h"
#include "desktop/media/PulseSampleOutput.h"
#include "desktop/store/SqliteStoreBackend.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"
#include "toolkit/ValueCodec.h"

namespace fs = std::filesystem;

namespace {

// Onset times are compared with the arrival times ParecMonitor reports, so both have to come from
// the same clock.
double nowMs() {
    return desktop::AudioOutput::monotonicMs();
}

// Runs Qt's event loop until done() holds or ms milliseconds have passed. With a condition that is
// always false it serves as a pause during which events are still handled.
bool spin(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // Asked once more, so that a condition met during the last round still counts.
    return done();
}

// Nearest-rank percentile, for p above 0. Of 30 values, p = 0.95 gives ceil(28.5) - 1 = 28, the
// 29th smallest, and p = 1.0 gives the largest. The vector is taken by value because it gets
// sorted. An empty one gives NAN, which is printed as such.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())) - 1);
    return v[std::min(i, v.size() - 1)];
}

// For an even count this is the lower of the two middle values: the 10th of 20.
double median(std::vector<double> v) {
    return percentile(std::move(v), 0.5);
}

// The speaker's monitor, read by parec; the moment the first loud sample after `since` arrived.
class Monitor {
public:
    bool start() {
        return parec_.start([this](const float* samples, std::size_t n, double arrived) {
            std::lock_guard lock(mutex_);
            // Does nothing until arm() has set a time, and stops at the first loud sample, so
            // later ones cannot move the onset.
            for (std::size_t i = 0; i < n && since_ >= 0 && onset_ < 0; ++i) {
                // The arrival time belongs to the last sample of the block, and each earlier one
                // lies 1000/44100 ms further back. In a block of 128 the first sample is dated
                // about 2.9 ms before the arrival.
                const double at = arrived - static_cast<double>(n - 1 - i) * 1000.0 / 44100;
                // The test tone passes 0.05 at its third sample (0, 0.043, 0.085), so the
                // threshold adds next to no delay. Samples dated before the arming are ignored.
                if (std::fabs(samples[i]) > 0.05f && at >= since_) {
                    onset_ = at;
                }
            }
        });
    }
    // Both fields change under one lock, so the reading callback cannot pair a new start time with
    // an old onset.
    void arm(double since) {
        std::lock_guard lock(mutex_);
        since_ = since;
        onset_ = -1;
    }
    double onset() {
        std::lock_guard lock(mutex_);
        return onset_;
    }

private:
    std::mutex mutex_;
    // Negative means not armed yet.
    double since_ = -1;
    // Negative means nothing loud has been heard since arm().
    double onset_ = -1;
    ParecMonitor parec_{128};  // last: its reads stop before what they write to goes
};

std::vector<double> recordStart(int runs) {
    desktop::PulseMicrophone mic;
    // Whether there is a microphone is known once the server answered.
    spin([&mic] { return mic.isSupported(); }, 3000);
    mic.setSilenceLevel(0, 0);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // Stays negative until the first block comes. The callback writes it by reference, so the
        // microphone is stopped before it goes out of scope.
        double first = -1;
        // Taken before start(), so the time to open the capture is part of the figure.
        const double started = nowMs();
        if (!mic.start([&](const float*, std::size_t) {
                if (first < 0) {
                    first = nowMs();
                }
            })) {
            throw std::runtime_error("the microphone does not open");
        }
        spin([&] { return first >= 0; }, 2000);
        mic.stop();
        // A run without a block within 2 s is left out, so the printed number of runs can be below
        // the number asked for.
        if (first >= 0) {
            ms.push_back(first - started);
        }
        spin([] { return false; }, 60);
    }
    return ms;
}

std::vector<double> playbackStart(int runs) {
    // Declared before the output that is built on it, so it is destroyed after it.
    desktop::FfmpegPulseSoundService sound;
    desktop::PulseSampleOutput out(sound.output());
    Monitor monitor;
    if (!monitor.start()) {
        throw std::runtime_error("parec does not start");
    }
    // Leaves parec half a second to get going before the first tone, since a tone played earlier
    // could go unheard.
    spin([] { return false; }, 500);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // A quarter of a second: 11025 frames.
        const std::size_t total = 44100 / 4;
        std::size_t given = 0;
        bool ended = false;
        const double started = nowMs();
        // Armed before the output starts, with the same time the latency is counted from, so the
        // first sample of the tone cannot slip by.
        monitor.arm(started);
        out.start(
            [&](float* interleaved, std::size_t frames) {
                // Returns fewer frames than asked for at the end of the tone, and 0 after that.
                // With requests of 1024 frames, ten are filled whole and the eleventh gets 785.
                const std::size_t n = std::min(frames, total - given);
                for (std::size_t k = 0; k < n; ++k) {
                    // The phase counts from the start of the tone rather than of the block, so
                    // consecutive blocks join without a jump.
                    const auto v = static_cast<float>(
                        0.5 * std::sin(2 * M_PI * 600.0 * static_cast<double>(given + k) / 44100));
                    interleaved[2 * k] = interleaved[2 * k + 1] = v;
                }
                given += n;
                return n;
            },
            [&] { ended = true; });
        spin([&] { return monitor.onset() >= 0; }, 2000);
        const double onset = monitor.onset();
        if (onset >= 0) {
            ms.push_back(onset - started);
        }
        // The callbacks refer to this round's variables, so the end of the tone is awaited before
        // the next round.
        spin([&] { return ended; }, 2000);
        // A quiet gap, so that the tail of this tone is not taken for the onset of the next.
        spin([] { return false; }, 300);
    }
    return ms;
}

// A fresh folder in $TMPDIR, removed when it goes out of scope (also when a measure throws).
struct TempDir {
    // mkdtemp() overwrites the X's in place with a unique ending, hence the writable string. If it
    // fails, the constructor throws and the destructor does not run, so nothing gets removed.
    explicit TempDir(const char* name) {
        std::string tmpl = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            throw std::runtime_error("no temporary directory");
        }
        path = tmpl;
    }
    ~TempDir() {
        // The overload with an error code does not throw on a failed removal, which matters in a
        // destructor that may run while another exception is on its way.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // A copy would remove the folder while the original still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path path;
};

tk::Value recording(int seed) {
    // 10 s of samples, different each time so that nothing is spared by sameness.
    std::vector<std::uint8_t> bytes(44100 * 10 * sizeof(float));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Keeps the low eight bits of a running pattern: seed 0 begins 0, 16, 32, and seed 1
        // begins 0, 17, 33.
        bytes[i] = static_cast<std::uint8_t>((i * 131 + static_cast<std::size_t>(seed) * 7) >> 3);
    }
    return tk::Value::object({{"recordByte", tk::Value::bytes(std::move(bytes))}, {"times", 100}});
}

// SQLITE_DONE is what sqlite3_step() returns for a finished insert, so it passes along with
// SQLITE_OK. Other codes throw, which ends the whole benchmark.
void check(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errstr(rc));
    }
}

// Returns the median milliseconds of a store save and of a bare SQLite write, in that order. Both
// write the same key in each run, so after the first run both replace an existing value.
std::pair<double, double> saveVsBare(int runs) {
    const TempDir temp("record-bench");
    const fs::path& dir = temp.path;
    auto store =
        tk::Store::open(std::make_shared<desktop::SqliteStoreBackend>((dir / "store.db").string()));
    for (int i = 0; i < 200; ++i) {
        store->set("key" + std::to_string(i), tk::Value::object({{"n", i}, {"text", "你好"}}));
    }
    // Saved before the timing starts, so the first write of these 200 entries is not part of the
    // measured saves.
    store->save();
    std::vector<double> saves, bares;
    std::size_t encodedSize = 0;
    for (int i = 0; i < runs; ++i) {
        tk::Value value = recording(i);
        // Encoded here just for its size, so that the bare write below handles the same number of
        // bytes.
        encodedSize = tk::ValueCodec::encode(value)->size();
        store->set("07recordObj00", value);
        const auto t = std::chrono::steady_clock::now();
        if (!store->save()) {
            throw std::runtime_error("the store did not save");
        }
        saves.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
                .count());
    }
    sqlite3* db = nullptr;
    check(sqlite3_open((dir / "bare.db").c_str(), &db));
    // With a write-ahead log and NORMAL synchronisation, a commit appends to the log without
    // waiting for the disk each time.
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                       "CREATE TABLE kv (key TEXT PRIMARY KEY, value BLOB)",
                       nullptr, nullptr, nullptr));
    sqlite3_stmt* upsert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT(key) "
                             "DO UPDATE SET value = excluded.value",
                             -1, &upsert, nullptr));
    for (int i = 0; i < runs; ++i) {
        std::vector<std::uint8_t> bytes(encodedSize);
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            bytes[k] = static_cast<std::uint8_t>((k * 131 + static_cast<std::size_t>(i) * 7) >> 3);
        }
        // The clock starts once the bytes are built and covers the whole transaction, from BEGIN
        // to COMMIT.
        const auto t = std::chrono::steady_clock::now();
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
        sqlite3_bind_text(upsert, 1, "07recordObj00", -1, SQLITE_STATIC);
        // SQLITE_STATIC makes SQLite read the vector in place, so it must outlive the step. The
        // binding survives the reset, but the next round binds new bytes before stepping again.
        sqlite3_bind_blob64(upsert, 2, bytes.data(), bytes.size(), SQLITE_STATIC);
        check(sqlite3_step(upsert));
        sqlite3_reset(upsert);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
        bares.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
                .count());
    }
    // sqlite3_close() refuses to close a connection that still has a prepared statement.
    sqlite3_finalize(upsert);
    sqlite3_close(db);
    store.reset();
    return {median(saves), median(bares)};
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    try {
        // All three measures finish before anything is printed, so an exception in one of them
        // leaves just the error message and exit code 1.
        const std::vector<double> rec = recordStart(30);
        const std::vector<double> play = playbackStart(20);
        const auto [save, bare] = saveVsBare(15);
        std::printf("record start: %zu runs, median %.1f ms, max %.1f ms\n", rec.size(),
                    median(rec), percentile(rec, 1.0));
        std::printf("playback start: %zu runs, median %.1f ms, max %.1f ms\n", play.size(),
                    median(play), percentile(play, 1.0));
        std::printf("10 s recording: store save median %.2f ms, bare sqlite %.2f ms\n", save, bare);
        std::printf("record start latency p95: %.1f ms\n", percentile(rec, 0.95));
        std::printf("playback start latency p95: %.1f ms\n", percentile(play, 0.95));
        // 1.20 means that the store took a fifth longer than the bare write.
        std::printf("recording save vs bare sqlite: %.2f\n", save / bare);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench record: %s\n", e.what());
        return 1;
    }
    return 0;
}
