// Fills a data folder's store as a learner's store grows: LESSONS lessons stored whole (ids 901
// on, numbers 01 on, 4 slides of 10 lines, with the keys the downloader keeps), and RECORDINGS
// recordings of 5 s (the samples the recording step keeps, 32-bit float at 44.1 kHz) spread over
// those lessons' lines. The application must not be running on DATA_DIR. Prints the file's size.
//
//   bench_big_store DATA_DIR LESSONS RECORDINGS

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/store/SqliteStoreBackend.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"

using tk::Value;

namespace {

constexpr int kSlides = 4;
constexpr int kLines = 10;
// Seconds times samples a second times 4 bytes a sample, one channel: 882,000 bytes, so 100
// recordings add about 88 MB.
constexpr std::size_t kRecordingBytes = 5 * 44100 * 4;

// Pads to at least two digits and never cuts: 9 gives "09", 16 gives "16", 100 gives "100".
std::string two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

Value language(int id) {
    return Value::object({{"langId", id}, {"code", id == 1 ? "en" : "zh"}});
}

// Sets one lesson's keys in the store without saving, and appends its entry to `hasLoad`, which
// must already hold a list. The caller stores that list and saves. Index 0 becomes id 901 with
// number "01".
void storeLesson(tk::Store& store, int index, Value& hasLoad) {
    const std::string id = std::to_string(901 + index);
    const std::string number = two(index + 1);
    const std::string folder = "app-storage:/MirelQuenlyeEnglish/" + id + "/";
    Value slides = Value::list();
    Value lines = Value::list();
    Value pictures = Value::list();
    std::string allSub;
    for (int s = 0; s < kSlides; ++s) {
        Value dialog = Value::list();
        Value slideLines = Value::list();
        for (int l = 0; l < kLines; ++l) {
            std::string english = "Line " + std::to_string(l) + " of slide " + std::to_string(s) +
                                  ": could I have a cup of coffee, please?";
            std::string chinese =
                "第" + std::to_string(s) + "页第" + std::to_string(l) + "句：请给我一杯咖啡好吗？";
            std::string sound = "/audio/" + std::to_string(s) + "-" + std::to_string(l) + ".mp3";
            dialog.asList()->push(Value::object(
                {{"id", index * 10000 + s * 100 + l},
                 {"dialogLineSounds",
                  Value::list({Value::object(
                      {{"language", language(1)}, {"library", Value::object({{"url", sound}})}})})},
                 {"dialogLineSubtitles",
                  Value::list(
                      {Value::object({{"language", language(1)}, {"subtitle", english}}),
                       Value::object({{"language", language(2)}, {"subtitle", chinese}})})}}));
            slideLines.asList()->push(Value::object(
                {{"mp3", folder + "mp3" + std::to_string(s) + std::to_string(kLines - l)},
                 {"eSub", english},
                 {"cSub", chinese}}));
            allSub += chinese + "\n" + english + "\n\n";
        }
        slides.asList()->push(Value::object(
            {{"library", Value::object({{"url", "/picture/slide" + std::to_string(s) + ".png"}})},
             {"dialogLines", dialog}}));
        lines.asList()->push(slideLines);
        pictures.asList()->push(
            Value::object({{"video", ""}, {"picture", folder + "image" + std::to_string(s)}}));
    }
    store.set(id + "assets", Value::object({{"slides", slides}, {"title", "课 " + number}}));
    store.set(id + "imageArray", Value::list());
    store.set(id + "videoArray", Value::list());
    store.set(id + "mp3Array", Value::list());
    store.set(id + "allLength", kSlides);
    // One file for each line's sound and one for each slide's picture: 4 * (10 + 1) = 44. The
    // count of files already loaded is set to the same number, to agree with the "finish" mark
    // below.
    store.set(id + "allDownLoadNum", kSlides * (kLines + 1));
    store.set(id + "haveDownLoadNum", kSlides * (kLines + 1));
    store.set(id + "allSub", allSub);
    store.set(id + "mp3UrlArray", lines);
    store.set(id + "imageUrlArray", pictures);
    store.set(id + "loadFinish", "finish");
    hasLoad.asList()->push(Value::object({{"id", number}, {"studyNum", id}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_big_store DATA_DIR LESSONS RECORDINGS\n");
        return 2;
    }
    const std::string file = std::string(argv[1]) + "/store.db";
    const int lessons = std::atoi(argv[2]);
    const int recordings = std::atoi(argv[3]);
    auto store = tk::Store::open(std::make_shared<desktop::SqliteStoreBackend>(file));
    // Nothing is written unless the existing records were read whole and no file was set aside.
    if (!store->opening().readWhole || store->setAsidePath()) {
        std::fprintf(stderr, "bench_big_store: %s\n", store->describeOpening().c_str());
        return 1;
    }
    Value hasLoad = store->get("hasLoadArray");
    // A store without this list yet gets an empty one, since storeLesson pushes through asList()
    // unchecked. Entries already there are kept, with the new ones after them.
    if (!hasLoad.asList()) {
        hasLoad = Value::list();
    }
    for (int i = 0; i < lessons; ++i) {
        storeLesson(*store, i, hasLoad);
    }
    store->set("hasLoadArray", hasLoad);
    // All the lessons and their list go in this one save, before the first recording.
    if (!store->save()) {
        std::fprintf(stderr, "bench_big_store: the lessons were not saved\n");
        return 1;
    }
    // One save per recording, as the recording step makes them.
    for (int r = 0; r < recordings; ++r) {
        int line = r % (kSlides * kLines);
        std::string key = two(r / (kSlides * kLines) % 16 + 1) + "recordObj" +
                          std::to_string(line / kLines) + std::to_string(line % kLines);
        std::vector<std::uint8_t> samples(kRecordingBytes);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // A fixed pattern shifted by r, so that neighbouring recordings differ and every run
            // writes the same bytes.
            samples[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(r)) >> 3);
        }
        // The samples are moved into the value, which is why each turn builds a new vector.
        store->set(
            key, Value::object({{"recordByte", Value::bytes(std::move(samples))}, {"times", 50}}));
        if (!store->save()) {
            std::fprintf(stderr, "bench_big_store: recording %d was not saved\n", r);
            return 1;
        }
    }
    // The store is let go before the file is measured, so that the size is read after its last use
    // here.
    store.reset();
    std::printf("%s: %.1f MB\n", file.c_str(),
                static_cast<double>(std::filesystem::file_size(file)) / 1e6);
    return 0;
}
