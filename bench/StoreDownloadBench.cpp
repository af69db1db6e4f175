// What a download writes into the store: the downloader fetches a lesson of SLIDES slides of
// LINES lines (default 100 x 10: a 1000-line lesson) from a scripted server in virtual time, into
// a real SQLite store that counts the bytes of every batch it is given (keys and values). The
// reference is the size of the lesson's description (shaped as the sample content's), which the
// store keeps whole; the lesson's files (sized as the sample content's) are told too.
//
//   bench_store_download [SLIDES LINES]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/Config.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "desktop/store/SqliteStoreBackend.h"
#include "support/FakeDevice.h"
#include "toolkit/Store.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Runs the application's downloader against a fake device and reports how many bytes its saves
// hand to the store. lesson() makes the description, the fake HTTP layer serves it along with
// filler files, and Config ties the downloader to the server address and to a store over
// CountingBackend. The clock is then moved on in one call, and the counts are compared with the
// files and the description. The downloader, HttpNet and Config are global state, so they are torn
// down before the device and store go away.
constexpr const char* kServer = "http://127.0.0.1:8080";

// Counts what each batch carries, then passes it on to the real backend unchanged. A delete counts
// as its key alone, and a batch counts even if the write then fails, so the figures are bytes
// handed over, not growth of the file.
class CountingBackend : public desktop::SqliteStoreBackend {
public:
    using SqliteStoreBackend::SqliteStoreBackend;
    bool write(const Batch& batch) override {
        for (const Record& r : batch.upserts) {
            bytes += r.key.size() + r.value.size();
        }
        for (const std::string& key : batch.deletes) {
            bytes += key.size();
        }
        ++batches;
        return SqliteStoreBackend::write(batch);
    }
    std::size_t bytes = 0;
    int batches = 0;
};

// Gives each line its own sound and each slide its own picture, so no two share an address.
// Starting from json::array() keeps an empty lesson an empty list instead of null.
json lesson(int slides, int lines) {
    json out = json::array();
    for (int s = 0; s < slides; ++s) {
        json dialog = json::array();
        for (int l = 0; l < lines; ++l) {
            std::string tag = std::to_string(s) + "-" + std::to_string(l);
            dialog.push_back(
                {{"id", 9010000 + s * 100 + l},
                 {"position", l},
                 {"speaker", {{"name", l % 2 == 0 ? "Sam" : "Alex"}, {"role", "barista"}}},
                 {"dialogLineSounds",
                  {{{"language", {{"langId", 1}, {"code", "en"}}},
                    {"library", {{"url", "/audio/" + tag + ".mp3"}, {"mimeType", "audio/mpeg"}}}}}},
                 {"dialogLineSubtitles",
                  {{{"language", {{"langId", 1}, {"code", "en"}}},
                    {"subtitle", "Could I have a cup of coffee, please? (" + tag + ")"}},
                   {{"language", {{"langId", 2}, {"code", "zh-CN"}}},
                    {"subtitle", "请给我一杯咖啡好吗？（" + tag + "）"}}}}});
        }
        out.push_back(
            {{"id", s},
             {"position", s},
             {"library",
              {{"url", "/picture/slide" + std::to_string(s) + ".png"}, {"mimeType", "image/png"}}},
             {"dialogLines", dialog}});
    }
    return {{"status", "success"}, {"content", {{"id", 901}, {"number", "41"}, {"slides", out}}}};
}

}  // namespace

int main(int argc, char** argv) {
    // Both numbers must be given; a single argument leaves both defaults in place.
    const int slides = argc > 2 ? std::atoi(argv[1]) : 100;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 10;
    const std::string body = lesson(slides, lines).dump();

    std::string tmpl = (fs::temp_directory_path() / "store-download-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        return 1;
    }
    const fs::path dir = tmpl;
    int status = 0;
    {
        // Everything using the directory lives in this block, so it is gone before remove_all.
        FakeDevice device;
        device.http.answer(std::string(kServer) + "/vozidadivezod/json/901.json",
                           FakeHttp::Answer::ok(body).after(1));
        // Files the size of the sample content's: sounds of 25 KB, pictures of 32 KB.
        std::size_t files = 0;
        // Answers with filler of a size chosen by extension. The size is added before the body is
        // moved away. At the defaults, fetching each file once gives 1000 x 25 KB + 100 x 32 KB,
        // about 28.9 MB.
        device.http.setHandler([&files](const std::string& url) -> std::optional<FakeHttp::Answer> {
            std::string body(url.ends_with(".png") ? 32 * 1024 : 25 * 1024, 'x');
            files += body.size();
            return FakeHttp::Answer::ok(std::move(body)).after(1).withProgress(1);
        });
        std::string videos = "<xml>";
        // One entry per slide, each with an empty video. The 41 in the file name matches the
        // lesson's number and localClassStr.
        for (int s = 0; s < slides; ++s) {
            videos += "<EnVideo video=\"\"/>";
        }
        device.package.provide("XML/41.xml", videos + "</xml>");
        // Kept in a variable of its own so the counts can be read after the download.
        auto backend = std::make_shared<CountingBackend>((dir / "store.db").string());
        auto store = tk::Store::open(backend);
        ConfigSettings settings;
        // Same address as the scripted answer above, or the request for the description would not
        // match it.
        settings.contentUrl = kServer;
        Config::reset(settings, store);
        Config::localClassStr = "41";
        // Real time, although the download itself runs on the device's virtual clock.
        auto start = std::chrono::steady_clock::now();
        DownLoad::getInstance().startDownLoad("901");
        device.advance(1e9);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // A partial download would give a figure that is too low, so nothing is reported then. The
        // status is only noted, so the cleanup below still runs.
        if (store->get("901loadFinish").text() != "finish") {
            std::fprintf(stderr, "bench_store_download: the lesson was not stored whole\n");
            status = 1;
        } else {
            std::printf(
                "lesson of %d lines: description %zu bytes; the store was given %.1f KB in "
                "%d saves, %.0f ms of the user-interface thread in all\n",
                slides * lines, body.size(), static_cast<double>(backend->bytes) / 1024,
                backend->batches, ms);
            std::printf("store bytes written per download: %.3f x the lesson's files (%.1f MB)\n",
                        static_cast<double>(backend->bytes) / static_cast<double>(files),
                        static_cast<double>(files) / 1e6);
            // For example, 1,000,000 bytes written for a description of 400,000 prints 2.50.
            std::printf("store bytes written per download: %.2f x description\n",
                        static_cast<double>(backend->bytes) / static_cast<double>(body.size()));
        }
        // These globals would otherwise outlive the device and keep the store in use after its
        // directory is deleted.
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
        Config::reset(ConfigSettings{}, nullptr);
    }
    fs::remove_all(dir);
    return status;
}
