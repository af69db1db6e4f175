// One lesson through the application's downloader, on the desktop services, against curl
// fetching the same files from the same server (bench/download.sh makes the lesson and serves
// it).
//
//   bench_download --server URL --id ID --number NN --package DIR --work DIR --runs N
//                  --paths FILE --expect-files N --expect-bytes N
//
// Each repetition is one download into an empty data folder (store and private storage) with a
// new HTTP service (no connection kept from the repetition before), timed from startDownLoad to
// "loadFinish", followed by one curl process fetching the paths of FILE (the description, then
// every file in the downloader's order) one by one over one kept-alive connection, timed from
// its start to its end. Taking turns keeps both under the same load. The
// first repetition of each is not counted (the network stack and caches warm up).
//
// Where the downloader's time goes is shown too: the services are wrapped to add up the time
// from each request to its answer, the time writing files and the time writing the store, and
// each file's step (between the "loadProgress" events at the ends of two files) is timed. The last
// line is the ratio of the medians.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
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
    int runs = 7;
    long long expectFiles = -1;
    long long expectBytes = -1;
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
    int saves = 0;
    std::size_t storeBytes = 0;
};

class TimedHttp : public device::HttpService {
public:
    TimedHttp(device::HttpService& inner, Spent& spent) : inner_(inner), spent_(spent) {}

    RequestId get(Request request) override {
        auto start = std::make_shared<Clock::time_point>(Clock::now());
        auto done = std::move(request.onDone);
        request.onDone = [this, start, done](const device::HttpResult& result) {
            spent_.answersMs += msBetween(*start, Clock::now());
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
        spent_.filesMs += msBetween(start, Clock::now());
        return ok;
    }

private:
    Spent& spent_;
};

class TimedBackend : public desktop::SqliteStoreBackend {
public:
    TimedBackend(const std::string& path, Spent& spent) : SqliteStoreBackend(path), spent_(spent) {}

    bool write(const Batch& batch) override {
        Clock::time_point start = Clock::now();
        bool ok = SqliteStoreBackend::write(batch);
        spent_.storeMs += msBetween(start, Clock::now());
        ++spent_.saves;
        for (const Record& r : batch.upserts) {
            spent_.storeBytes += r.key.size() + r.value.size();
        }
        return ok;
    }

private:
    Spent& spent_;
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
};

// One download into an empty data folder; exits on any failure, so a figure is always of a
// lesson that arrived whole.
Run downloadOnce(const Options& o, const fs::path& dataDir, desktop::DesktopPackageFiles& package) {
    fs::remove_all(dataDir);
    fs::create_directories(dataDir);
    Run run;
    {
        // A new service, as in a new process: no connection kept from the run before.
        desktop::CurlHttpService http;
        auto store = tk::Store::open(
            std::make_shared<TimedBackend>((dataDir / "store.db").string(), run.spent));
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
        run.totalMs = msBetween(start, Clock::now());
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

// The curl command: "-o FILE URL" per path, FILE numbered from 0 (the description) in `dir`.
std::vector<std::string> curlCommand(const Options& o, const fs::path& dir) {
    std::ifstream in(o.paths);
    if (!in) {
        die("cannot read " + o.paths);
    }
    std::vector<std::string> args = {"curl", "-s", "--fail"};
    std::string path;
    for (int n = 0; std::getline(in, path);) {
        if (!path.empty()) {
            args.insert(args.end(),
                        {"-o", (dir / ("f" + std::to_string(n++))).string(), o.server + path});
        }
    }
    return args;
}

// One curl process in a new folder; exits unless it stored every file but the description.
double curlOnce(const Options& o, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> args = curlCommand(o, dir);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        die("cannot run curl");
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        die("lost the curl process");
    }
    double ms = msBetween(start, Clock::now());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        die("curl failed (status " + std::to_string(status) + ")");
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
        die("curl stored " + std::to_string(files) + " files of " + std::to_string(bytes) +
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
    std::vector<double> totals, curls, gaps;
    std::vector<double> answers, fileWrites, storeWrites, saves, storeKb;
    for (int i = 0; i <= o.runs; ++i) {
        Run run = downloadOnce(o, work / ("app" + std::to_string(i)), package);
        double curl = curlOnce(o, work / ("curl" + std::to_string(i)));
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
        storeKb.push_back(static_cast<double>(run.spent.storeBytes) / 1024.0);
    }
    printSeries("downloader", totals);
    if (!gaps.empty()) {
        std::printf("downloader per file: median %.2f ms, max %.2f ms (%zu files)\n", median(gaps),
                    *std::max_element(gaps.begin(), gaps.end()), gaps.size());
    }
    std::printf(
        "downloader spent (medians): %.1f ms from requests to answers, %.1f ms writing files, "
        "%.1f ms in %.0f store saves of %.0f KB in all\n",
        median(answers), median(fileWrites), median(storeWrites), median(saves), median(storeKb));
    printSeries("curl", curls);
    std::printf("download ratio vs curl: %.2f\n", median(totals) / median(curls));
    return 0;
}
