// One lesson through the application's downloader, on the desktop services, against libcurl in
// this process fetching the same files from the same server (bench/download.sh makes the lesson
// and serves it).
//
//   bench_download --server URL --id ID --number NN --package DIR --work DIR --runs N
//                  --paths FILE --expect-files N --expect-bytes N [--name NAME]
//                  [--description-bytes N] [--discarding-runs N]
//
// Each repetition is one download into an empty data folder (store and private storage) with a
// new HTTP service (no connection kept from the repetition before), timed from startDownLoad to
// "loadFinish", followed by the reference: one new libcurl multi handle, with the options the
// application's service sets, fetching the paths of FILE (the description, then every file in the
// downloader's order) one after the other over the one connection it keeps, each body written to
// a file of its own as it ends. Taking turns keeps both under the same load. The first repetition
// of each is not counted (the network stack and caches warm up).
//
// Where the downloader's time goes is shown too: the services are wrapped to add up the time
// from each request to its answer, the time writing files and the time writing the store, and
// each file's step (between the "loadProgress" events at the ends of two files) is timed. The last
// line is the ratio of the medians, "NAME vs libcurl: X". With --discarding-runs the same download
// runs again on a store that encodes its values but writes nothing, to show what the writing costs.

#include <curl/curl.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Config.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "desktop/net/CurlHttpService.h"
#include "desktop/store/DesktopPackageFiles.h"
#include "desktop/store/DesktopPrivateStorage.h"
#include "desktop/store/SqliteStoreBackend.h"
#include "desktop/window/QtScheduler.h"
#include "device/Services.h"
#include "toolkit/Store.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string server, id, number, package, work, paths;
    std::string name = "download";
    int runs = 7;
    long long expectFiles = -1;
    long long expectBytes = -1;
    long long descriptionBytes = 0;  // shown against the bytes written to the store when given
    int discardingRuns = 0;          // more downloads on a store that writes nothing
};

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "bench_download: %s\n", message.c_str());
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            die("missing value for " + arg);
        }
        std::string value = argv[++i];
        if (arg == "--server") {
            o.server = value;
        } else if (arg == "--id") {
            o.id = value;
        } else if (arg == "--number") {
            o.number = value;
        } else if (arg == "--package") {
            o.package = value;
        } else if (arg == "--work") {
            o.work = value;
        } else if (arg == "--paths") {
            o.paths = value;
        } else if (arg == "--discarding-runs") {
            o.discardingRuns = std::stoi(value);
        } else if (arg == "--description-bytes") {
            o.descriptionBytes = std::stoll(value);
        } else if (arg == "--name") {
            o.name = value;
        } else if (arg == "--runs") {
            o.runs = std::stoi(value);
        } else if (arg == "--expect-files") {
            o.expectFiles = std::stoll(value);
        } else if (arg == "--expect-bytes") {
            o.expectBytes = std::stoll(value);
        } else {
            die("unknown option " + arg);
        }
    }
    if (o.server.empty() || o.id.empty() || o.number.empty() || o.package.empty() ||
        o.work.empty() || o.paths.empty() || o.runs < 1 || o.expectFiles < 1 || o.expectBytes < 0) {
        die("usage: --server URL --id ID --number NN --package DIR --work DIR --runs N --paths "
            "FILE --expect-files N --expect-bytes N");
    }
    return o;
}

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Time spent in each service during one download.
struct Spent {
    double answersMs = 0;  // from a request to its answer
    double filesMs = 0;
    double storeMs = 0;
    int saves = 0;      // written on the user-interface thread, timed in storeMs
    int savesAway = 0;  // written on the store's thread
    std::size_t storeBytes = 0;
    // From a file written to its save handed to the store's thread: the values encoded.
    double encodeMs = 0;
    std::optional<Clock::time_point> fileWritten;
    // When the requests of the description, of the first file and of the last file were made, and
    // when the last answer came.
    std::vector<Clock::time_point> asked;
    Clock::time_point lastAnswer;
};

class TimedHttp : public device::HttpService {
public:
    TimedHttp(device::HttpService& inner, Spent& spent) : inner_(inner), spent_(spent) {}

    RequestId get(Request request) override {
        auto start = std::make_shared<Clock::time_point>(Clock::now());
        spent_.asked.push_back(*start);
        auto done = std::move(request.onDone);
        request.onDone = [this, start, done](const device::HttpResult& result) {
            spent_.lastAnswer = Clock::now();
            spent_.answersMs += msBetween(*start, spent_.lastAnswer);
            if (done) {
                done(result);
            }
        };
        return inner_.get(std::move(request));
    }
    void cancel(RequestId id) override { inner_.cancel(id); }

private:
    device::HttpService& inner_;
    Spent& spent_;
};

class TimedStorage : public desktop::DesktopPrivateStorage {
public:
    TimedStorage(const std::string& dataDir, Spent& spent)
        : DesktopPrivateStorage(dataDir), spent_(spent) {}

    WriteResult writeFile(const std::string& relativePath,
                          const std::vector<std::uint8_t>& bytes) override {
        Clock::time_point start = Clock::now();
        WriteResult ok = DesktopPrivateStorage::writeFile(relativePath, bytes);
        spent_.fileWritten = Clock::now();
        spent_.filesMs += msBetween(start, *spent_.fileWritten);
        return ok;
    }

private:
    Spent& spent_;
};

// As the application's: writes given to writeLater() go to the backend's own thread and their
// answers come back through the event loop. The store's figures are added up on whichever thread
// writes.
class TimedBackend : public desktop::SqliteStoreBackend {
public:
    TimedBackend(const std::string& path, Spent& spent)
        : SqliteStoreBackend(path,
                             [](std::function<void()> task) {
                                 QMetaObject::invokeMethod(QCoreApplication::instance(),
                                                           std::move(task), Qt::QueuedConnection);
                             }),
          spent_(spent) {}

    bool write(const Batch& batch) override {
        Clock::time_point start = Clock::now();
        bool ok = SqliteStoreBackend::write(batch);
        std::size_t bytes = 0;
        for (const Record& r : batch.upserts) {
            bytes += r.key.size() + r.value.size();
        }
        std::lock_guard lock(mutex_);
        spent_.storeMs += msBetween(start, Clock::now());
        ++spent_.saves;
        spent_.storeBytes += bytes;
        return ok;
    }

    void writeLater(std::function<Batch()> make, std::function<void(bool)> done) override {
        if (spent_.fileWritten) {
            spent_.encodeMs += msBetween(*spent_.fileWritten, Clock::now());
            spent_.fileWritten.reset();
        }
        SqliteStoreBackend::writeLater(
            [this, make = std::move(make)] {
                Batch batch = make();
                std::size_t bytes = 0;
                for (const Record& r : batch.upserts) {
                    bytes += r.key.size() + r.value.size();
                }
                std::lock_guard lock(mutex_);
                ++spent_.savesAway;
                spent_.storeBytes += bytes;
                return batch;
            },
            std::move(done));
    }

private:
    std::mutex mutex_;
    Spent& spent_;
};

// A device that takes every batch and keeps nothing: the same download with the store's values
// still encoded but never written, to tell the store's writing apart from the rest.
class DiscardingBackend : public device::StoreBackend {
public:
    std::string location() const override { return "nowhere"; }
    std::vector<Record> loadAll() override { return {}; }
    std::optional<std::vector<std::uint8_t>> read(const std::string&) override {
        return std::nullopt;
    }
    bool readWhole() const override { return true; }
    bool write(const Batch&) override { return true; }
    bool setAside() override { return true; }
    std::optional<std::string> setAsidePath() const override { return std::nullopt; }
    std::string lastError() const override { return {}; }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Run {
    double totalMs = 0;
    Spent spent;
    std::vector<double> fileGapsMs;  // from one file's end (or the start) to the next file's end
    // From the start to the description's request and to the first file's, and from the last
    // answer to the end.
    std::vector<double> phasesMs;
};

// One download into an empty data folder; exits on any failure, so a figure is always of a
// lesson that arrived whole.
Run downloadOnce(const Options& o, const fs::path& dataDir, desktop::DesktopPackageFiles& package,
                 bool discardSaves = false) {
    fs::remove_all(dataDir);
    fs::create_directories(dataDir);
    Run run;
    {
        // A new service, as in a new process: no connection kept from the run before.
        desktop::CurlHttpService http;
        auto store = tk::Store::open(
            discardSaves
                ? std::shared_ptr<device::StoreBackend>(std::make_shared<DiscardingBackend>())
                : std::make_shared<TimedBackend>((dataDir / "store.db").string(), run.spent));
        tk::Store::setShared(store);
        TimedStorage storage(dataDir.string(), run.spent);
        TimedHttp timedHttp(http, run.spent);
        device::Services services;
        services.storage = &storage;
        services.package = &package;
        services.http = &timedHttp;
        device::Services::install(services);
        ConfigSettings settings;
        settings.contentUrl = o.server;
        Config::reset(settings, store);
        Config::localClassStr = o.number;

        // A new downloader for the new store, as after a restart.
        DownLoad::destroyInstance();
        DownLoad& down = DownLoad::getInstance();
        QEventLoop loop;
        bool finished = false;
        bool failed = false;
        double lastRate = 0;
        Clock::time_point start;
        Clock::time_point mark;
        down.addEventListener("loadFinish", [&](tk::Event&) {
            finished = true;
            loop.quit();
        });
        down.addEventListener("netDisconnect", [&](tk::Event&) {
            failed = true;
            loop.quit();
        });
        // Only the event at a file's end raises the rate to a whole number of files.
        down.addEventListener("loadProgress", [&](tk::Event&) {
            double files = down.downLoadRate * static_cast<double>(o.expectFiles);
            if (down.downLoadRate > lastRate && std::abs(files - std::round(files)) < 1e-6) {
                Clock::time_point now = Clock::now();
                run.fileGapsMs.push_back(msBetween(mark, now));
                mark = now;
                lastRate = down.downLoadRate;
            }
        });
        start = Clock::now();
        mark = start;
        down.startDownLoad(o.id);
        if (!finished && !failed) {
            loop.exec();
        }
        const Clock::time_point end = Clock::now();
        run.totalMs = msBetween(start, end);
        if (run.spent.asked.size() >= 2) {
            run.phasesMs = {msBetween(start, run.spent.asked.front()),
                            msBetween(start, run.spent.asked[1]),
                            msBetween(run.spent.lastAnswer, end)};
        }
        if (!finished) {
            die("the downloader reported netDisconnect (is the server up at " + o.server + "?)");
        }
        if (store->get(o.id + "loadFinish").text() != "finish") {
            die("the lesson is not recorded as finished in the store");
        }
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
        device::Services::install(device::Services{});
        tk::Store::setShared(nullptr);
        Config::reset(ConfigSettings{}, nullptr);
    }

    long long files = 0;
    long long bytes = 0;
    fs::path folder = dataDir / "app-storage" / DownLoad::kFolder / o.id;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            ++files;
            bytes += static_cast<long long>(entry.file_size());
        }
    }
    if (files != o.expectFiles || bytes != o.expectBytes) {
        die("stored " + std::to_string(files) + " files of " + std::to_string(bytes) +
            " bytes, expected " + std::to_string(o.expectFiles) + " of " +
            std::to_string(o.expectBytes));
    }
    return run;
}

std::vector<std::string> readPaths(const Options& o) {
    std::ifstream in(o.paths);
    if (!in) {
        die("cannot read " + o.paths);
    }
    std::vector<std::string> paths;
    for (std::string path; std::getline(in, path);) {
        if (!path.empty()) {
            paths.push_back(path);
        }
    }
    return paths;
}

std::size_t keep(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The reference: a new multi handle, so a new connection, then the paths one at a time, each body
// written to the file numbered as its path (f0 the description) in `dir`, with the options the
// application's service sets. Exits unless every file arrived whole over one connection.
double libcurlOnce(const Options& o, const std::vector<std::string>& paths, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    Clock::time_point start = Clock::now();
    CURLM* multi = curl_multi_init();
    long connections = 0;
    std::string body;
    for (std::size_t n = 0; n < paths.size(); ++n) {
        CURL* easy = curl_easy_init();
        const std::string url = o.server + paths[n];
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        // Tells its requests from the downloader's in the server's log.
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "libcurl-reference");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        body.clear();
        curl_multi_add_handle(multi, easy);
        int running = 1;
        while (running > 0) {
            if (curl_multi_perform(multi, &running) != CURLM_OK ||
                (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK)) {
                die("libcurl's multi handle failed");
            }
        }
        int left = 0;
        CURLMsg* message = curl_multi_info_read(multi, &left);
        if (message == nullptr || message->msg != CURLMSG_DONE ||
            message->data.result != CURLE_OK) {
            die("libcurl failed on " + url);
        }
        long made = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &made);
        connections += made;
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        std::ofstream out(dir / ("f" + std::to_string(n)), std::ios::binary);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        if (!out) {
            die("cannot write " + (dir / ("f" + std::to_string(n))).string());
        }
    }
    curl_multi_cleanup(multi);
    double ms = msBetween(start, Clock::now());
    if (connections != 1) {
        die("libcurl made " + std::to_string(connections) + " connections for one lesson");
    }
    long long files = 0;
    long long bytes = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() != "f0") {
            ++files;
            bytes += static_cast<long long>(entry.file_size());
        }
    }
    if (files != o.expectFiles || bytes != o.expectBytes) {
        die("libcurl stored " + std::to_string(files) + " files of " + std::to_string(bytes) +
            " bytes, expected " + std::to_string(o.expectFiles) + " of " +
            std::to_string(o.expectBytes));
    }
    return ms;
}

void printSeries(const char* name, const std::vector<double>& ms) {
    std::printf("%s: %.1f ms (median of %zu, min %.1f, max %.1f)\n", name, median(ms), ms.size(),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    QCoreApplication app(argc, argv);
    desktop::QtScheduler scheduler;
    tk::Scheduler::setCurrent(&scheduler);
    desktop::DesktopPackageFiles package(o.package);

    fs::path work = fs::absolute(o.work);
    const std::vector<std::string> paths = readPaths(o);
    std::vector<double> totals, curls, gaps;
    std::vector<double> answers, fileWrites, storeWrites, saves, savesAway, storeKb, encodes;
    std::vector<double> toDescription, toFirstFile, afterLast;
    for (int i = 0; i <= o.runs; ++i) {
        Run run = downloadOnce(o, work / ("app" + std::to_string(i)), package);
        double curl = libcurlOnce(o, paths, work / ("libcurl" + std::to_string(i)));
        // Each folder goes once measured: a long lesson's repetitions would fill the disk.
        fs::remove_all(work / ("app" + std::to_string(i)));
        fs::remove_all(work / ("libcurl" + std::to_string(i)));
        if (i == 0) {
            continue;  // warm-up of both
        }
        totals.push_back(run.totalMs);
        curls.push_back(curl);
        gaps.insert(gaps.end(), run.fileGapsMs.begin(), run.fileGapsMs.end());
        answers.push_back(run.spent.answersMs);
        fileWrites.push_back(run.spent.filesMs);
        storeWrites.push_back(run.spent.storeMs);
        saves.push_back(run.spent.saves);
        savesAway.push_back(run.spent.savesAway);
        encodes.push_back(run.spent.encodeMs);
        if (run.phasesMs.size() == 3) {
            toDescription.push_back(run.phasesMs[0]);
            toFirstFile.push_back(run.phasesMs[1]);
            afterLast.push_back(run.phasesMs[2]);
        }
        storeKb.push_back(static_cast<double>(run.spent.storeBytes) / 1024.0);
    }
    const std::string& n = o.name;
    printSeries((n + ": downloader").c_str(), totals);
    if (!gaps.empty()) {
        std::printf("%s: downloader per file: median %.2f ms, max %.2f ms (%zu files)\n", n.c_str(),
                    median(gaps), *std::max_element(gaps.begin(), gaps.end()), gaps.size());
    }
    std::printf(
        "%s: downloader spent (medians): %.1f ms from requests to answers, %.1f ms writing files, "
        "%.1f ms in %.0f store saves on this thread, %.1f ms handing %.0f saves to the store's "
        "own (the values encoded), %.0f KB written to the store in all\n",
        n.c_str(), median(answers), median(fileWrites), median(storeWrites), median(saves),
        median(encodes), median(savesAway), median(storeKb));
    if (!toDescription.empty()) {
        std::printf(
            "%s: downloader's description asked for after %.2f ms, its first file after %.2f ms, "
            "loadFinish %.2f ms after the last answer (medians)\n",
            n.c_str(), median(toDescription), median(toFirstFile), median(afterLast));
    }
    if (o.descriptionBytes > 0) {
        std::printf("%s: bytes written to the store: %.0f KB, %.1f times its description\n",
                    n.c_str(), median(storeKb),
                    median(storeKb) * 1024.0 / static_cast<double>(o.descriptionBytes));
    }
    if (o.discardingRuns > 0) {
        std::vector<double> discarding;
        for (int i = 0; i < o.discardingRuns; ++i) {
            discarding.push_back(downloadOnce(o, work / "discarding", package, true).totalMs);
            fs::remove_all(work / "discarding");
        }
        printSeries(
            (n + ": downloader, the store writing nothing (its values still encoded)").c_str(),
            discarding);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: peak memory of this process: %.1f MB\n", n.c_str(),
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    printSeries((n + ": libcurl in-process").c_str(), curls);
    std::printf("%s vs libcurl: %.2f\n", n.c_str(), median(totals) / median(curls));
    return 0;
}
