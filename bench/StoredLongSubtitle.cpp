// Makes a lesson stored whole look as an older version of the application stored a lesson whose
// first line has a long English subtitle, which the download now refuses: that subtitle becomes
// BYTES letters without a break wherever the lesson keeps it (its description, its list of
// lines, and the text of all its subtitles that the panels of subtitles and key points show).
// The application must not be running on DATA_DIR. Prints what it changed.
//
//   bench_stored_long_subtitle DATA_DIR LESSON_ID BYTES

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/store/SqliteStoreBackend.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "bench_stored_long_subtitle: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_stored_long_subtitle DATA_DIR LESSON_ID BYTES\n");
        return 2;
    }
    const std::string id = argv[2];
    char* end = nullptr;
    const long long bytes = std::strtoll(argv[3], &end, 10);
    if (*end != '\0' || bytes <= 0) {
        return fail("BYTES is not a positive number");
    }
    auto store = tk::Store::open(
        std::make_shared<desktop::SqliteStoreBackend>(std::string(argv[1]) + "/store.db"));
    if (!store->opening().readWhole || store->setAsidePath()) {
        return fail("the store was not read whole: " + store->describeOpening());
    }
    if (!store->has(id + "loadFinish")) {
        return fail("lesson " + id + " is not stored whole");
    }

    // The list of lines as the lesson screen reads it: slides, then lines {mp3, eSub, cSub}.
    auto line = store->get(id + "mp3UrlArray").at(0).at(0).asObject();
    if (!line) {
        return fail("lesson " + id + " has no first line");
    }
    const std::string before = line->get("eSub").text();
    const std::string chinese = line->get("cSub").text();
    std::string longText;
    while (longText.size() < static_cast<std::size_t>(bytes)) {
        longText += "Morning";
    }
    longText.resize(static_cast<std::size_t>(bytes));

    // The description the lesson was built from, kept whole.
    auto subtitles = store->get(id + "assets")
                         .get("slides")
                         .at(0)
                         .get("dialogLines")
                         .at(0)
                         .get("dialogLineSubtitles")
                         .asList();
    int changed = 0;
    for (std::size_t i = 0; subtitles && i < subtitles->size(); ++i) {
        auto entry = subtitles->at(i).asObject();
        if (entry && entry->get("language").get("code").text() == "en" &&
            entry->get("subtitle").text() == before) {
            entry->set("subtitle", longText);
            ++changed;
        }
    }
    if (changed == 0) {
        return fail("the description's first line has no English subtitle \"" + before + "\"");
    }

    // All subtitles as one text: Chinese, then English, for each line, the first line first.
    const std::string allSub = store->get(id + "allSub").text();
    const std::string firstLine = chinese + "\n" + before + "\n";
    if (allSub.compare(0, firstLine.size(), firstLine) != 0) {
        return fail("the text of all subtitles does not begin with the first line");
    }
    store->set(id + "allSub", chinese + "\n" + longText + "\n" + allSub.substr(firstLine.size()));
    line->set("eSub", longText);

    if (!store->save()) {
        return fail("the store could not be saved: " + store->lastError());
    }
    // A subtitle made long by an earlier run is named by its size only.
    const std::string was =
        before.size() <= 80 ? "\"" + before + "\"" : std::to_string(before.size()) + " bytes";
    std::printf("lesson %s: first English subtitle %s -> %lld bytes without a break\n", id.c_str(),
                was.c_str(), bytes);
    return 0;
}
