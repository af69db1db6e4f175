/*
 * Checks the lesson downloader from start to finish on a fake device, where network, storage,
 * package files and the key-value store are simulated and time moves only when a test advances it.
 * A test prepares answers, sets the lesson number and starts a lesson id, lets virtual time run,
 * then compares the events raised, the addresses requested, the files written and the keys stored.
 * The downloader, the network layer and the configuration are process-wide, so the fixture builds
 * them in a fixed order and takes them down again, and a simulated restart keeps only what reached
 * the device. Smaller tests at the level of plain functions cover address encoding, JSON reading
 * and the rules a lesson description must meet. A last group stores finished lessons directly and
 * moves between neighbours without the network.
 */
#include "app/views/ThreeStep/StepAs/DownLoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/Config.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "app/views/ThreeStep/StepAs/JsonValueReader.h"
#include "app/views/ThreeStep/StepAs/LessonDescription.h"
#include "app/views/ThreeStep/StepAs/MediaAddress.h"
#include "support/FakeDevice.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"

namespace {

// Checked at compile time: code outside the class can neither construct nor copy a downloader,
// which leaves getInstance() as the way to reach the single one. A constructor made public by
// accident would stop this file from compiling.
static_assert(!std::is_default_constructible_v<DownLoad>);
static_assert(!std::is_copy_constructible_v<DownLoad>);

using json = nlohmann::json;

// Ends without a slash, because the address helpers below append a path that begins with one.
constexpr const char* kServer = "http://127.0.0.1:8080";

// The "/json/" segment matters beyond the address itself: the default handler and requestedFiles()
// use it to tell a description from a media file, so media paths in these tests must not contain
// it.
std::string descriptionUrl(const std::string& id) {
    return std::string(kServer) + "/vozidadivezod/json/" + id + ".json";
}
// Here path must bring its own leading slash: number "01" and path "/pic/0.png" end in
// "/vozidadivezod/01/pic/0.png".
std::string mediaUrl(const std::string& number, const std::string& path) {
    return std::string(kServer) + "/vozidadivezod/" + number + path;
}
// Both indexes count from zero and both go into the name, so no two lines of a lesson share a
// sound address and a mixed-up order shows in the request list.
std::string soundPath(std::size_t s, std::size_t l) {
    return "/snd/" + std::to_string(s) + "-" + std::to_string(l) + ".mp3";
}
std::string picturePath(std::size_t s) {
    return "/pic/" + std::to_string(s) + ".png";
}
// With an empty name the result ends in a slash, which lets a test use it as a folder prefix: the
// prefix of lesson 30 does not match the files of lesson 301.
std::string fileOf(const std::string& id, const std::string& name) {
    return std::string(DownLoad::kFolder) + id + "/" + name;
}
// What the fake server sends for a media address.
std::string bytesOf(const std::string& url) {
    // Deriving the bytes from the address means that a file saved under the wrong name, or fetched
    // from the wrong place, fails a comparison of contents.
    return "bytes of " + url;
}

// A value as text, to compare it with what it was before a change in place.
std::string shown(const tk::Value& v) {
    // Text is a snapshot. A kept tk::Value may share its list with the store, so it could follow a
    // later change and compare equal to it.
    std::ostringstream out;
    out << v;
    return out.str();
}

// The length of a list value, -1 when it is not a list.
long sizeOf(const tk::Value& v) {
    // The -1 keeps a missing list apart from an empty one, which gives 0; a slide without lines is
    // expected to give 0.
    auto list = v.asList();
    return list ? static_cast<long>(list->size()) : -1;
}

// In these tests langId 1 is the study language and 2 the local one; 3 appears once as a language
// that is neither.
json langEntry(int lang) {
    return {{"langId", lang}};
}

// A lesson as the content server describes it: per slide a number of lines, each with a sound in
// the local language first (never to be taken) and one in the study language, and a subtitle in
// each language.
struct TestLesson {
    // One number per slide, in slide order. {3, 2} means five sounds and two pictures, so seven
    // files; most of the expected rates are built on that seven.
    std::vector<int> lines;
    // Held as JSON rather than text because the tests pass strings, whole numbers, fractions and
    // null to see which of them count as a lesson id.
    json next = nullptr;
    json previous = nullptr;

    // The order inside both lists matters to the tests that edit a lesson: the study-language
    // sound is at index 1, and the study-language subtitle at index 0. The local sound has one
    // address per slide, so taking it by mistake would show at once in the requested addresses.
    static json line(std::size_t s, std::size_t l) {
        return {
            {"dialogLineSounds",
             json::array({{{"language", langEntry(2)},
                           {"library", {{"url", "/snd/zh-" + std::to_string(s) + ".mp3"}}}},
                          {{"language", langEntry(1)}, {"library", {{"url", soundPath(s, l)}}}}})},
            {"dialogLineSubtitles",
             json::array({{{"language", langEntry(1)}, {"subtitle", eSub(s, l)}},
                          {{"language", langEntry(2)}, {"subtitle", cSub(s, l)}}})}};
    }
    static std::string eSub(std::size_t s, std::size_t l) {
        return "Line " + std::to_string(s) + "." + std::to_string(l);
    }
    static std::string cSub(std::size_t s, std::size_t l) {
        return "第" + std::to_string(s) + "." + std::to_string(l) + "句";
    }

    json content() const {
        json slides = json::array();
        for (std::size_t s = 0; s < lines.size(); ++s) {
            json dialog = json::array();
            for (int l = 0; l < lines[s]; ++l) {
                dialog.push_back(line(s, static_cast<std::size_t>(l)));
            }
            slides.push_back({{"library", {{"url", picturePath(s)}}}, {"dialogLines", dialog}});
        }
        // The title is a decoy. The downloader is expected to take its title from the stored
        // titleObj, so this word must not turn up in the results.
        json c = {{"slides", slides}, {"title", "ignored"}};
        // A null neighbour leaves the key out altogether instead of writing a JSON null, so the
        // default lesson covers a description without the key.
        if (!next.is_null()) {
            c["nextLessonId"] = next;
        }
        if (!previous.is_null()) {
            c["previousLessonId"] = previous;
        }
        return c;
    }
    // Wraps the content the way the server does. The status must be the text "success"; the test
    // of unusable descriptions shows that other values are refused.
    std::string body() const { return json{{"status", "success"}, {"content", content()}}.dump(); }
};

// An empty name still produces an element, because the position in this list is what ties a video
// to a slide. Dropping it would move the following video one slide forward.
std::string videoListXml(const std::vector<std::string>& names) {
    std::string xml = "<xml>";
    for (const auto& n : names) {
        xml += "<EnVideo video=\"" + n + "\"/>";
    }
    return xml + "</xml>";
}

// Two different names, so a video given to the wrong slide or taken from the wrong lesson's list
// can be told apart.
const std::string kVideo0 = "0123456789abcdef0123456789abcdef.flv";
const std::string kVideo1 = "fedcba9876543210fedcba9876543210.flv";

// Fixture for tests that run the real downloader on a FakeDevice. Tests go through start() or
// download() so that the lesson number is set before the id is started, and through restart() when
// they need to know what survives on the device.
class DownLoadTest : public ::testing::Test {
protected:
    FakeDevice device;
    // Filled by the listeners that watch() installs. Tests clear it between attempts, since
    // comparisons are made against the whole list.
    std::vector<std::string> events;
    // One entry per "loadProgress", read at the moment of the event because downLoadRate goes on
    // changing afterwards.
    std::vector<double> rates;

    void SetUp() override {
        // Config comes first and watch() last: watch() creates the downloader, whose per is
        // expected to be the very store that Config holds. Created earlier, it would be tied to
        // whatever store was set before.
        ConfigSettings settings;
        settings.contentUrl = kServer;
        Config::reset(settings, device.store);
        // Every media address answers with its own bytes, in 40 virtual ms and four reports.
        device.http.setHandler([](const std::string& url) -> std::optional<FakeHttp::Answer> {
            // A description gets no default answer here. Tests that need one register it with
            // serve() or directly on the fake network.
            if (url.find("/json/") != std::string::npos) {
                return std::nullopt;
            }
            return FakeHttp::Answer::ok(bytesOf(url)).after(40).withProgress(4);
        });
        // Only lesson number 01 has a video list by default. The empty second entry gives slide 1
        // no video, and the third is beyond the last slide of a two-slide lesson, so kVideo1
        // should not appear there.
        device.package.provide("XML/01.xml", videoListXml({kVideo0, "", kVideo1}));
        watch();
    }

    void TearDown() override {
        // The order is the reverse of use: the downloader goes first, then the network layer, then
        // the configuration. The reset without a store drops the one that belongs to this test's
        // device.
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
        Config::reset(ConfigSettings{}, nullptr);
    }

    // Asks for the instance anew on each call. Tests destroy and recreate the downloader, so a
    // reference kept across a restart would dangle.
    DownLoad& dl() { return DownLoad::getInstance(); }

    // Listeners live on the instance, so this has to be called again after destroyInstance().
    // Calling it twice on one instance would record its events twice.
    void watch() {
        for (const char* type :
             {"startLoad", "loadProgress", "loadFinish", "netDisconnect", "downLoadClean"}) {
            // type is captured by value. It points to a string literal, which outlives the loop
            // and the listener, whereas a reference to the loop variable would not.
            dl().addEventListener(type, [this, type](tk::Event&) {
                events.emplace_back(type);
                if (std::string(type) == "loadProgress") {
                    rates.push_back(dl().downLoadRate);
                }
            });
        }
    }
    // Events other than "loadProgress", in order.
    std::vector<std::string> milestones() const {
        std::vector<std::string> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [](const std::string& e) { return e != "loadProgress"; });
        return out;
    }

    // The application ends (nothing unsaved survives) and starts again on the same device.
    void restart(const std::string& server = kServer) {
        // The downloader and the network layer go first, as in TearDown(), so nothing of the old
        // run is still there to react when its requests are cancelled.
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
        // The fake device outlives the simulated application, and so would its open requests.
        // Without this, an answer meant for the old run could still arrive in the new one.
        for (auto id : device.http.pending()) {
            device.http.cancel(id);
        }
        // Lets go of the old store before the device opens it again, so that Config no longer
        // holds changes that were never saved.
        Config::per.reset();
        ConfigSettings settings;
        settings.contentUrl = server;
        Config::reset(settings, device.reopenStore());
        events.clear();
        rates.clear();
        // The listeners went with the old instance, and this call also creates the new one, after
        // Config has its new store.
        watch();
    }

    // Only registers the answer; nothing is requested until start(). The 10 virtual ms leave a gap
    // in which a test can stop the download with the request still open.
    void serve(const std::string& id, const TestLesson& lesson) {
        device.http.answer(descriptionUrl(id), FakeHttp::Answer::ok(lesson.body()).after(10));
    }
    // The lesson number travels through Config, not through the call, so it has to be set before
    // startDownLoad(), which takes only the id.
    void start(const std::string& number, const std::string& id) {
        Config::localClassStr = number;
        dl().startDownLoad(id);
    }
    // Ten virtual minutes. That is far beyond the thirty seconds allowed for a description, yet a
    // stalled file is still waiting afterwards, because files have no time-out of their own.
    void runAll() { device.advance(600000); }
    // The ASSERT leaves only this helper when it fails; the calling test goes on, with the failure
    // already recorded under the number and id.
    void download(const std::string& number, const std::string& id, const TestLesson& lesson) {
        serve(id, lesson);
        start(number, id);
        runAll();
        ASSERT_EQ(milestones().back(), "loadFinish") << number << " " << id;
    }

    // Reads the network's full log, so the result covers requests of earlier starts and of the
    // time before a restart as well.
    std::vector<std::string> requestedFiles() const {
        std::vector<std::string> out;
        for (const auto& url : device.http.urls()) {
            if (url.find("/json/") == std::string::npos) {
                out.push_back(url);
            }
        }
        return out;
    }
    // A key counts only when it begins with the id and holds a value, so a key set to null is
    // treated as absent. This is a plain prefix match and works because the ids used have equal
    // length; "23" would also match the keys of "236".
    std::vector<std::string> keysOf(const std::string& id) const {
        std::vector<std::string> out;
        for (const auto& k : device.store->keys()) {
            if (k.rfind(id, 0) == 0 && !device.store->get(k).isNull()) {
                out.push_back(k);
            }
        }
        return out;
    }
    tk::Value stored(const std::string& key) const { return Config::per->get(key); }
    // The outer list has one element per slide, the inner one an entry per line in the lesson's
    // own order. An index past the end means the list is shorter than the test assumed, so sizes
    // are usually asserted first.
    tk::Value entry(std::size_t slide, std::size_t line) {
        return dl().mp3UrlArray->at(slide).at(line);
    }
};

// ---------------------------------------------------------------------------------------------
// The whole flow of a new lesson.

TEST_F(DownLoadTest, NewLessonFetchesSoundsSlideBySlideThenPicturesWithTheGivenNames) {
    // Titles and key phrases are kept outside the description, in two objects keyed by lesson id.
    // Both have to be stored before the start for the downloader to find them.
    Config::per->set("titleObj", tk::Value::object({{"236", "在咖啡店点单"}}));
    Config::per->set("keyObj", tk::Value::object({{"236", "could I have"}}));
    // Only the next lesson is named, so hasNext must end up true and hasPre false.
    TestLesson lesson{{3, 2}, "237", nullptr};
    serve("236", lesson);
    start("01", "236");
    // Inside the call only "startLoad" is raised. Reading the list and asking for the description
    // happen later, which gives the caller time to react first.
    EXPECT_EQ(milestones(), std::vector<std::string>{"startLoad"});
    EXPECT_TRUE(device.http.urls().empty()) << "the video list is read before the description";
    runAll();

    EXPECT_EQ(device.package.reads(), std::vector<std::string>{"XML/01.xml"});
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    // The order is part of the check: the description, then the sounds slide by slide, and the
    // pictures only after the last sound.
    std::vector<std::string> expectedUrls = {
        descriptionUrl("236"),           mediaUrl("01", soundPath(0, 0)),
        mediaUrl("01", soundPath(0, 1)), mediaUrl("01", soundPath(0, 2)),
        mediaUrl("01", soundPath(1, 0)), mediaUrl("01", soundPath(1, 1)),
        mediaUrl("01", picturePath(0)),  mediaUrl("01", picturePath(1))};
    EXPECT_EQ(device.http.urls(), expectedUrls);
    for (const auto& r : device.http.requests()) {
        if (r.url != descriptionUrl("236")) {
            EXPECT_LE(r.timeoutMs, 0) << "files have no time-out of their own: " << r.url;
            EXPECT_EQ(r.maxBytes, DownLoad::kMaxFileBytes);
        }
    }
    // A sound is named "mp3", the slide index, then the slide's line count minus the line index.
    // Slide 0 has three lines, so its names run down from mp303 to mp301; slide 1 has two, giving
    // mp312 and mp311. Pictures simply take the slide index.
    std::vector<std::string> names = {"mp303", "mp302",  "mp301", "mp312",
                                      "mp311", "image0", "image1"};
    std::vector<std::string> expectedFiles;
    for (const auto& n : names) {
        expectedFiles.push_back(fileOf("236", n));
    }
    EXPECT_EQ(device.storage.writeLog(), expectedFiles);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The offset of one skips the description, which is requested first but is not written as
        // a file.
        EXPECT_EQ(device.storage.text(expectedFiles[i]), bytesOf(expectedUrls[i + 1]));
    }

    // The results the lesson screens read.
    ASSERT_EQ(dl().mp3UrlArray->size(), 2u);
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(0)), 3);
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(1)), 2);
    EXPECT_EQ(entry(0, 0).get("mp3").text(), "app-storage:/MirelQuenlyeEnglish/236/mp303");
    EXPECT_EQ(entry(0, 2).get("mp3").text(), "app-storage:/MirelQuenlyeEnglish/236/mp301");
    EXPECT_EQ(entry(1, 0).get("mp3").text(), "app-storage:/MirelQuenlyeEnglish/236/mp312");
    EXPECT_EQ(entry(1, 1).get("eSub").text(), TestLesson::eSub(1, 1));
    EXPECT_EQ(entry(1, 1).get("cSub").text(), TestLesson::cSub(1, 1));
    ASSERT_EQ(dl().imageUrlArray->size(), 2u);
    EXPECT_EQ(dl().imageUrlArray->at(0).get("picture").text(),
              "app-storage:/MirelQuenlyeEnglish/236/image0");
    EXPECT_EQ(dl().imageUrlArray->at(0).get("video").text(), kVideo0);
    EXPECT_EQ(dl().imageUrlArray->at(1).get("video").text(), "") << "an empty entry: no video";
    // Per line the local subtitle comes first, then the study-language one, each ending in a
    // newline. A further newline separates two lines, also across slides, and none follows the
    // last.
    EXPECT_EQ(dl().allSub,
              "第0.0句\nLine 0.0\n\n第0.1句\nLine 0.1\n\n第0.2句\nLine 0.2\n\n"
              "第1.0句\nLine 1.0\n\n第1.1句\nLine 1.1\n");
    EXPECT_EQ(dl().title, "在咖啡店点单");
    EXPECT_EQ(dl().key, "could I have");
    EXPECT_EQ(dl().studyName, "236");
    // isFristDown turns false once the lesson is complete, while cleanAll() is expected to set it
    // back to true.
    EXPECT_FALSE(dl().isFristDown);
    EXPECT_TRUE(Config::hasNext.get());
    EXPECT_FALSE(Config::hasPre.get());

    // The lists handed out are the stored ones.
    EXPECT_EQ(stored("236mp3UrlArray").asList(), dl().mp3UrlArray);
    EXPECT_EQ(stored("236imageUrlArray").asList(), dl().imageUrlArray);
    EXPECT_EQ(stored("236loadFinish").text(), "finish");
    EXPECT_EQ(stored("hasLoadArray"),
              tk::Value::list({tk::Value::object({{"id", "01"}, {"studyNum", "236"}})}));
}

TEST_F(DownLoadTest, ProgressIsTheFileFractionOverAllFilesPlusTheFilesDone) {
    serve("236", TestLesson{{3, 2}});
    start("01", "236");
    runAll();

    // Four reports per file, seven files.
    ASSERT_EQ(rates.size(), 28u);
    // The progress log of the fake network is used to compute the expected rates, so the test does
    // not depend on how the bytes are split into four reports.
    const auto& requests = device.http.requests();
    for (std::size_t file = 0; file < 7; ++file) {
        const auto& progress = requests[file + 1].progress;
        ASSERT_EQ(progress.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            double fraction =
                static_cast<double>(progress[k].first) / static_cast<double>(progress[k].second);
            // Each file weighs the same whatever its size. With half of the second file received,
            // the rate is 0.5 / 7 + 1 / 7, about 0.214.
            EXPECT_DOUBLE_EQ(rates[file * 4 + k], fraction / 7 + file / 7.0)
                << "file " << file << " report " << k;
        }
    }
    // While the second file arrives the rate runs from 1/7 towards 2/7.
    for (std::size_t k = 4; k < 8; ++k) {
        EXPECT_GT(rates[k], 1 / 7.0);
        EXPECT_LE(rates[k], 2 / 7.0 + 1e-12);
    }
    // Compared with a tolerance, because sums of sevenths are not exact in floating point.
    EXPECT_NEAR(rates.back(), 1.0, 1e-12);
    EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
}

TEST_F(DownLoadTest, EachMomentWritesItsKeysWithOneSave) {
    serve("236", TestLesson{{1, 1}});
    start("01", "236");
    // Counted after start(), so the saves compared below are those made while virtual time runs.
    std::size_t before = device.storeBackend->writes().size();
    runAll();
    std::vector<std::vector<std::string>> saves;
    for (std::size_t i = before; i < device.storeBackend->writes().size(); ++i) {
        // The store's keys, not the records it keeps lists' items in.
        std::vector<std::string> keys;
        for (const std::string& key : device.storeBackend->writes()[i].upserted) {
            if (key[0] != '\x01' && key[0] != device::StoreBackend::kDeferredPrefix) {
                keys.push_back(key);
            }
        }
        // The order of keys inside one save is not part of the rule, so both sides are compared
        // sorted.
        std::sort(keys.begin(), keys.end());
        saves.push_back(keys);
    }
    using Keys = std::vector<std::string>;
    // Counter, queue and result list of a file go to the device together. Split over two saves, an
    // application that ends in between would leave a count that disagrees with the lists, and the
    // next start would skip or repeat a file.
    Keys sound = {"236haveDownLoadNum", "236mp3Array", "236mp3UrlArray"};
    Keys picture = {"236haveDownLoadNum", "236imageArray", "236imageUrlArray", "236videoArray"};
    // Seven saves for two sounds and two pictures: the description alone, the totals and queues,
    // one save per file, and finally the finish mark together with the list of downloaded lessons.
    // The mark comes last, so a lesson is not called finished while a file is missing.
    std::vector<Keys> expected = {{"236assets"},
                                  {"236allDownLoadNum", "236allLength", "236allSub",
                                   "236imageArray", "236mp3Array", "236videoArray"},
                                  sound,
                                  sound,
                                  picture,
                                  picture,
                                  {"236loadFinish", "hasLoadArray"}};
    EXPECT_EQ(saves, expected);
}

TEST_F(DownLoadTest, TheNextFileTravelsWhileTheOneBeforeIsWrittenAndSaved) {
    // Answers without progress reports: each file's end moves the bar, after its save.
    device.http.setHandler([](const std::string& url) -> std::optional<FakeHttp::Answer> {
        return FakeHttp::Answer::ok(bytesOf(url)).after(40);
    });
    serve("236", TestLesson{{3, 2}});
    std::vector<std::size_t> askedAtWrite;  // files asked for when each file is written
    std::vector<std::size_t> unsavedAtEnd;  // saves not yet on the device when a file is done
    // The failure hook serves as a probe here. It is called at the moment of each write and
    // returns false, so the write itself goes through.
    device.storage.setWriteFailure([&](const std::string&) {
        askedAtWrite.push_back(requestedFiles().size());
        return false;
    });
    // With no progress reports from the network, this event comes once per file, when the file is
    // done.
    dl().addEventListener("loadProgress", [&](tk::Event&) {
        unsavedAtEnd.push_back(device.storeBackend->waitingWrites());
    });
    start("01", "236");
    runAll();
    ASSERT_EQ(milestones().back(), "loadFinish");
    // Five sounds and two pictures, each asked for once, the next one before the last is written.
    EXPECT_EQ(requestedFiles().size(), 7u);
    // When the first file is written two have been asked for, at the second three, and so on. The
    // final 7 repeats because the last picture has no successor to ask for. A start value of 1
    // would mean that the network sits idle during writes.
    EXPECT_EQ(askedAtWrite, (std::vector<std::size_t>{2, 3, 4, 5, 6, 7, 7}));
    // The device writes each file's save while the download goes on; the lesson is on it whole
    // when it is told finished.
    EXPECT_EQ(unsavedAtEnd, std::vector<std::size_t>(7, 1));
    // Once everything has run, nothing may be left waiting: a finished lesson must not depend on a
    // save that is still to come.
    EXPECT_EQ(device.storeBackend->waitingWrites(), 0u);
    EXPECT_FALSE(device.store->hasUnsavedChanges());
}

// A device that writes what is given to writeLater() only when made to wait for it: a disk far
// slower than the network.
class SlowStoreBackend : public device::StoreBackend {
public:
    std::string location() const override { return "slow"; }
    std::vector<Record> loadAll() override { return {}; }
    std::optional<std::vector<std::uint8_t>> read(const std::string& key) override {
        // Looks only at what has been written; batches still held are not visible here, as with a
        // disk that has not caught up.
        const auto it = kept.find(key);
        return it == kept.end() ? std::nullopt : std::optional(it->second);
    }
    bool readWhole() const override { return true; }
    // The direct write changes kept at once, without queueing. wait() uses the same path for the
    // batches it drains.
    bool write(const Batch& batch) override {
        for (const Record& r : batch.upserts) {
            kept[r.key] = r.value;
        }
        for (const std::string& key : batch.deletes) {
            kept.erase(key);
        }
        return true;
    }
    // Stores the function that makes the batch, not a batch. The contents are produced only when
    // wait() runs it.
    void writeLater(std::function<Batch()> make, std::function<void(bool)> done) override {
        held.emplace_back(std::move(make), std::move(done));
    }
    // Drains the queue oldest first, so a later save of the same key overwrites an earlier one and
    // not the reverse.
    void wait() override {
        while (!held.empty()) {
            // The pair is moved out and removed before make() and write() run, so the queue is
            // already consistent if that work adds another save.
            auto [make, done] = std::move(held.front());
            held.pop_front();
            write(make());
            // The completion is posted to the scheduler instead of being called here, so it runs
            // on a later turn and not in the middle of the code that is waiting.
            tk::Scheduler::current().post([done = std::move(done)] { done(true); });
        }
    }
    bool setAside() override { return true; }
    std::optional<std::string> setAsidePath() const override { return std::nullopt; }
    std::string lastError() const override { return {}; }

    // Its size is the number of saves the downloader is ahead of the disk, which is what the test
    // measures.
    std::deque<std::pair<std::function<Batch()>, std::function<void(bool)>>> held;
    std::map<std::string, std::vector<std::uint8_t>> kept;
};

TEST_F(DownLoadTest, ADeviceSlowerThanTheNetworkHoldsAFewSavesAtMost) {
    auto slow = std::make_shared<SlowStoreBackend>();
    ConfigSettings settings;
    settings.contentUrl = kServer;
    Config::reset(settings, tk::Store::open(slow));
    // The fixture has already created a downloader on the old store. It has to go after the reset,
    // so that watch() makes a new one that works with the slow backend.
    DownLoad::destroyInstance();
    watch();
    // Twenty sounds and two pictures mean 22 file saves, plenty to run ahead of a device that
    // writes only when waited for.
    serve("236", TestLesson{{10, 10}});
    std::size_t most = 0;
    // Sampled at each progress event, so the largest backlog seen during the download is kept, not
    // the one left at the end.
    dl().addEventListener("loadProgress",
                          [&](tk::Event&) { most = std::max(most, slow->held.size()); });
    start("01", "236");
    runAll();
    ASSERT_EQ(milestones().back(), "loadFinish");
    // The download went on while the device wrote, but never far ahead of it; all of it is on
    // the device when it is told finished.
    EXPECT_GT(most, 1u);
    // The bound is inclusive. Past it the downloader has to wait for the device, which keeps the
    // number of unsaved batches limited on a slow disk.
    EXPECT_LE(most, DownLoad::kSavesAhead);
    EXPECT_TRUE(slow->held.empty());
    EXPECT_EQ(slow->kept.count("236loadFinish"), 1u);
    EXPECT_EQ(slow->kept.count("236haveDownLoadNum"), 1u);
}

TEST_F(DownLoadTest, AWriteThatFailsEndsTheFileAskedForAhead) {
    serve("236", TestLesson{{3}});
    // The slide has three lines, so mp302 is the second sound. The first is written normally, and
    // the failure strikes while the third is already on its way.
    device.storage.setWriteFailure([](const std::string& p) { return p == fileOf("236", "mp302"); },
                                   device::PrivateStorage::WriteResult::Status::NoSpace);
    start("01", "236");
    runAll();
    ASSERT_EQ(milestones().back(), "netDisconnect");
    ASSERT_EQ(requestedFiles().size(), 3u);  // the third sound, asked for while the second failed
    // The file asked for ahead has to be given up too. Were it to arrive later, mp301 would be
    // written although the download has already been reported as failed.
    EXPECT_TRUE(device.http.last()->cancelled);
    EXPECT_TRUE(device.http.pending().empty());
    EXPECT_FALSE(device.storage.exists(fileOf("236", "mp301")));
}

TEST_F(DownLoadTest, AListenerThatCleansOnLoadFinishLeavesTheLessonHeldAndTheCountersAtZero) {
    // As the lesson list does: its screen cleans the downloader, its row still opens the lesson.
    bool rowHeard = false;
    // This runs between the fixture's own listener and the row listener, because listeners are
    // added in that order.
    dl().addEventListener("loadFinish", [this](tk::Event&) { dl().cleanAll(); });
    auto rowListener = dl().addEventListener("loadFinish", [&](tk::Event&) { rowHeard = true; });
    // Cleaning raises "downLoadClean", which removes the row listener while "loadFinish" is still
    // being delivered. The row must hear it all the same, so delivery may not drop a listener that
    // was registered when the event began.
    dl().addEventListener("downLoadClean",
                          [&](tk::Event&) { dl().removeEventListener(rowListener); });
    serve("236", TestLesson{{2}});
    start("01", "236");
    runAll();
    EXPECT_TRUE(rowHeard);
    EXPECT_TRUE(dl().isFristDown);
    // cleanAll() resets the counters but leaves the results of the finished lesson in place, since
    // a screen may be about to open them.
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(0)), 2);
    EXPECT_EQ(dl().studyName, "236");

    // The next lesson's progress starts from nothing.
    serve("237", TestLesson{{1}});
    rates.clear();
    start("02", "237");
    runAll();
    ASSERT_FALSE(rates.empty());
    // The new lesson has one sound and one picture, so the first report can be at most 1 / 2.
    // Three files left over from the lesson before would already push it above 1.
    EXPECT_LE(rates.front(), 0.5);
}

// ---------------------------------------------------------------------------------------------
// Stopping and going on.

TEST_F(DownLoadTest, ClosedAfterThreeOfSevenGoesOnWithTheFourthAndStartsAtThreeSevenths) {
    serve("236", TestLesson{{3, 2}});
    // Slide 0 has three lines, so the first line of slide 1 is the fourth file. Three files are
    // complete when it stalls.
    const std::string fourth = mediaUrl("01", soundPath(1, 0));
    // The stalled answer applies to one request only; the second attempt gets the default answer
    // and can finish.
    device.http.answerOnce(fourth, FakeHttp::Answer::stalled());
    start("01", "236");
    runAll();
    ASSERT_EQ(device.storage.files().size(), 3u);
    ASSERT_EQ(device.http.last()->url, fourth);

    dl().cleanAll();  // the pop-up's close
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "downLoadClean"}));
    EXPECT_TRUE(device.http.last()->cancelled);
    EXPECT_TRUE(dl().isFristDown);

    events.clear();
    rates.clear();
    double rateAtStart = -1;
    // Reads the rate inside the event, to show that the resumed value is already set when
    // "startLoad" is raised and a bar drawn then does not begin at zero.
    dl().addEventListener("startLoad", [&](tk::Event&) { rateAtStart = dl().downLoadRate; });
    std::size_t requestsBefore = device.http.requests().size();
    start("01", "236");
    EXPECT_EQ(milestones(), std::vector<std::string>{"startLoad"});
    EXPECT_NEAR(rateAtStart, 3 / 7.0, 1e-12);
    // The request goes out within the call itself. A resumed lesson has its description and video
    // names stored, so there is nothing to read first.
    ASSERT_EQ(device.http.requests().size(), requestsBefore + 1);
    EXPECT_EQ(device.http.last()->url, fourth) << "no description, no video list again";
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    ASSERT_FALSE(rates.empty());
    EXPECT_GT(rates.front(), 3 / 7.0);
    // The first report belongs to the fourth file, so it must lie above 3 / 7 and no higher than 4
    // / 7.
    EXPECT_LE(rates.front(), 4 / 7.0);
    EXPECT_EQ(device.http.countOf(descriptionUrl("236")), 1);
    EXPECT_EQ(device.http.countOf(mediaUrl("01", soundPath(0, 0))), 1);
    EXPECT_EQ(device.package.reads().size(), 1u);
    EXPECT_EQ(device.storage.files().size(), 7u);
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(1)), 2);
}

TEST_F(DownLoadTest, KilledWhileTheFifthFileIsOnItsWayGoesOnWithTheFifthAfterARestart) {
    serve("236", TestLesson{{3, 2}});
    // The last of five sounds. Four files are recorded at that point, so the new run has to begin
    // at 4 / 7.
    const std::string fifth = mediaUrl("01", soundPath(1, 1));
    device.http.answerOnce(fifth, FakeHttp::Answer::stalled());
    start("01", "236");
    runAll();
    ASSERT_EQ(device.http.last()->url, fifth);

    restart();
    double rateAtStart = -1;
    // Added after restart(), because the instance that existed before is gone together with its
    // listeners.
    dl().addEventListener("startLoad", [&](tk::Event&) { rateAtStart = dl().downLoadRate; });
    start("01", "236");
    EXPECT_EQ(milestones(), std::vector<std::string>{"startLoad"});
    EXPECT_NEAR(rateAtStart, 4 / 7.0, 1e-12);
    EXPECT_EQ(device.http.last()->url, fifth);
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    for (std::size_t l = 0; l < 3; ++l) {
        EXPECT_EQ(device.http.countOf(mediaUrl("01", soundPath(0, l))), 1);
    }
    EXPECT_EQ(device.http.countOf(mediaUrl("01", soundPath(1, 0))), 1);
    // Once stalled in the first run and once answered in the second. The network log belongs to
    // the device and is not emptied by a restart.
    EXPECT_EQ(device.http.countOf(fifth), 2);
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(0)), 3);
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(1)), 2);
    EXPECT_EQ(entry(1, 1).get("mp3").text(), "app-storage:/MirelQuenlyeEnglish/236/mp311");

    // And it reads back whole after another restart.
    restart();
    start("01", "236");
    EXPECT_EQ(milestones(), std::vector<std::string>{"loadFinish"});
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(1)), 2);
}

TEST_F(DownLoadTest, AfterARestartOnAnotherContentServerTheRestComesFromThatServer) {
    serve("236", TestLesson{{3, 2}});
    const std::string fifth = mediaUrl("01", soundPath(1, 1));
    device.http.answerOnce(fifth, FakeHttp::Answer::stalled());
    start("01", "236");
    runAll();
    ASSERT_EQ(device.http.last()->url, fifth);

    // Host port and leading path both differ from the first server, so replacing the host alone
    // would not be enough.
    const std::string other = "http://127.0.0.1:9090/mirror";
    restart(other);
    std::size_t before = device.http.requests().size();
    start("01", "236");
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    std::vector<std::string> rest;
    // Collects only the requests made after the restart: the fifth sound and the two pictures.
    for (std::size_t i = before; i < device.http.requests().size(); ++i) {
        rest.push_back(device.http.requests()[i].url);
    }
    const std::string media = other + "/vozidadivezod/01";
    EXPECT_EQ(rest, (std::vector<std::string>{media + soundPath(1, 1), media + picturePath(0),
                                              media + picturePath(1)}));
    EXPECT_EQ(device.storage.text(fileOf("236", "image1")), bytesOf(media + picturePath(1)));
}

TEST(MediaAddressOnCurrentServer, TakesTheLessonFolderOnToTheServerInUse) {
    // The stored queue keeps complete addresses, so after a change of server they must be moved
    // over. What precedes the lesson folder is replaced, the rest stays, query included. The first
    // occurrence of the folder counts: a later repetition belongs to the file's own path.
    ConfigSettings settings;
    settings.contentUrl = "http://127.0.0.1:9090/mirror";
    Config::reset(settings, nullptr);
    const std::string now = "http://127.0.0.1:9090/mirror/vozidadivezod/01";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {now + "/snd/a.mp3", now + "/snd/a.mp3"},
        {"http://127.0.0.1:8080/vozidadivezod/01/snd/a.mp3", now + "/snd/a.mp3"},
        {"https://127.0.0.1/old/path/vozidadivezod/01/pic/1.png?v=2", now + "/pic/1.png?v=2"},
        // The description's own path may hold the folder's name again.
        {"http://127.0.0.1:8080/vozidadivezod/01/vozidadivezod/01/a.mp3",
         now + "/vozidadivezod/01/a.mp3"},
        // Not an address of this lesson's media: left as it was.
        {"http://127.0.0.1:8080/vozidadivezod/02/a.mp3",
         "http://127.0.0.1:8080/vozidadivezod/02/a.mp3"},
        {"http://127.0.0.1:8080/other/a.mp3", "http://127.0.0.1:8080/other/a.mp3"},
    };
    for (const auto& [stored, resolved] : cases) {
        EXPECT_EQ(MediaAddress::onCurrentServer(stored, "01"), resolved) << stored;
    }
    // Config is global, so the mirror address has to be removed again before other tests run.
    Config::reset(ConfigSettings{}, nullptr);
}

TEST_F(DownLoadTest, AFileWrittenButNotRecordedIsFetchedAgainUnderItsNameAndRecordedOnce) {
    serve("236", TestLesson{{3, 2}});
    const std::string fifth = mediaUrl("01", soundPath(1, 1));
    // The save after the fourth file never reaches the device; then the application dies while
    // the fifth is on its way.
    device.http.answerOnce(fifth, FakeHttp::Answer::stalled());
    start("01", "236");
    // Steps of one virtual millisecond stop right behind the third write. A larger step could pass
    // the fourth file, and the failure set next would then hit a different save.
    while (device.storage.files().size() < 3) {
        device.advance(1);
    }
    device.storeBackend->failWrites(1);
    runAll();
    ASSERT_EQ(device.storage.files().size(), 4u);
    ASSERT_EQ(device.storeBackend->failedWrites(), 1);

    restart();
    start("01", "236");
    // The device still says three files, so the fourth is requested again even though its bytes
    // are on the disk. Storage is not searched for files that were never recorded.
    EXPECT_EQ(device.http.last()->url, mediaUrl("01", soundPath(1, 0)));
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    // Two entries, not three: the repeated file takes its old name and overwrites itself, so
    // neither the list nor the number of files grows.
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(1)), 2);
    EXPECT_EQ(entry(1, 0).get("mp3").text(), "app-storage:/MirelQuenlyeEnglish/236/mp312");
    EXPECT_EQ(device.storage.files().size(), 7u);
}

TEST_F(DownLoadTest, ALessonStoredWholeIsReadyInsideTheCallWithoutTheNetwork) {
    Config::per->set("titleObj", tk::Value::object({{"236", "问路"}}));
    Config::per->set("keyObj", tk::Value::object({{"236", "excuse me"}}));
    // This time only the previous lesson is named, the opposite of the first test.
    serve("236", TestLesson{{3, 2}, nullptr, "235"});
    start("01", "236");
    runAll();
    restart();
    // Both logs continue across the restart, so the totals are noted here and must be unchanged at
    // the end.
    std::size_t requests = device.http.requests().size();
    std::size_t reads = device.package.reads().size();
    // Set to the wrong value on purpose. It can be true afterwards only if starting the stored
    // lesson worked it out again.
    Config::hasPre.set(false);

    start("01", "236");
    // A finished lesson raises "loadFinish" before the call returns and no "startLoad", so
    // listeners have to be in place before the start.
    EXPECT_EQ(milestones(), std::vector<std::string>{"loadFinish"});
    EXPECT_FALSE(dl().isFristDown);
    EXPECT_EQ(dl().title, "问路");
    EXPECT_EQ(dl().key, "excuse me");
    EXPECT_EQ(dl().studyName, "236");
    EXPECT_TRUE(dl().allSub.starts_with("第0.0句\nLine 0.0\n"));
    EXPECT_TRUE(Config::hasPre.get());
    EXPECT_FALSE(Config::hasNext.get());
    EXPECT_EQ(entry(1, 1).get("mp3").text(), "app-storage:/MirelQuenlyeEnglish/236/mp311");
    // Lets time run once more to show that nothing was merely postponed: no request, no read and
    // no second event.
    runAll();
    EXPECT_EQ(device.http.requests().size(), requests);
    EXPECT_EQ(device.package.reads().size(), reads);
    EXPECT_EQ(milestones(), std::vector<std::string>{"loadFinish"});
}

TEST_F(DownLoadTest, TheHasAddFlagOfAHandedOutLineSurvivesARestart) {
    download("01", "236", TestLesson{{3, 2}});
    // The entry is the stored object itself and not a copy, so setting the flag here and saving
    // the store is enough to keep it.
    entry(0, 1).asObject()->set("hasAdd", true);
    Config::per->save();
    restart();
    start("01", "236");
    EXPECT_TRUE(entry(0, 1).get("hasAdd").boolean());
    // Only the line that was marked has the flag; a neighbour without it reads as null, not as
    // false.
    EXPECT_TRUE(entry(0, 0).get("hasAdd").isNull());
}

TEST_F(DownLoadTest, CleanAllAbandonsTheFileInFlight) {
    serve("236", TestLesson{{2}});
    start("01", "236");
    // Stops at the first progress report, one of four for the file, so part of the sound has been
    // received but nothing has been written.
    while (rates.empty()) {
        device.advance(1);
    }
    dl().cleanAll();
    events.clear();
    runAll();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(device.storage.files().empty());
    // The result list is created with the first complete file, so it must not exist after only a
    // part of one.
    EXPECT_TRUE(stored("236mp3UrlArray").isNull());
    EXPECT_EQ(stored("236haveDownLoadNum").number(), 0);
}

TEST_F(DownLoadTest, CleanAllCancelsTheDescriptionRequest) {
    device.http.answer(descriptionUrl("236"),
                       FakeHttp::Answer::ok(TestLesson{{2}}.body()).after(500));
    start("01", "236");
    // The answer would come after 500 ms, so at 100 ms the request is open and its time-out is
    // still far away.
    device.advance(100);
    ASSERT_EQ(device.http.urls(), std::vector<std::string>{descriptionUrl("236")});
    dl().cleanAll();
    events.clear();
    runAll();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(device.http.last()->cancelled);
    // The description is stored only when it arrives, so a cancelled request must leave no key of
    // the lesson.
    EXPECT_TRUE(keysOf("236").empty());
}

TEST_F(DownLoadTest, ALateVideoListNeverRestartsACancelledDownloadNorServesAnotherLesson) {
    device.package.provide("XML/02.xml", videoListXml({kVideo1}));
    serve("236", TestLesson{{1}});
    serve("237", TestLesson{{1}});
    start("01", "236");
    // At this moment the read of the list is on its way but not answered. Its answer has to be
    // recognised as belonging to a start that was given up.
    dl().cleanAll();  // before the list has been read
    start("02", "237");
    runAll();
    // Both lists are read, so the first answer does arrive. It is ignored: no description of 236
    // is requested, and its videos are not used for 237.
    EXPECT_EQ(device.package.reads(), (std::vector<std::string>{"XML/01.xml", "XML/02.xml"}));
    EXPECT_EQ(device.http.countOf(descriptionUrl("236")), 0);
    // The list for 02 begins with kVideo1 and the one for 01 with kVideo0, so this value shows
    // whose list was used.
    EXPECT_EQ(dl().imageUrlArray->at(0).get("video").text(), kVideo1);
    EXPECT_TRUE(keysOf("236").empty());

    // Cleaned and not started again: the list's answer starts nothing.
    events.clear();
    start("01", "238");
    dl().cleanAll();
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "downLoadClean"}));
    EXPECT_EQ(device.http.countOf(descriptionUrl("238")), 0);
}

TEST_F(DownLoadTest, AListenerThatStopsTheDownloadOnStartLoadStopsItForGood) {
    serve("236", TestLesson{{1}});
    // The listener cleans while startDownLoad() is still running. After raising the event the
    // downloader has to notice that it was stopped, or it would go on to read the list.
    dl().addEventListener("startLoad", [this](tk::Event&) { dl().cleanAll(); });
    start("01", "236");
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "downLoadClean"}));
    EXPECT_TRUE(device.package.reads().empty());
    EXPECT_TRUE(device.http.requests().empty());
}

TEST_F(DownLoadTest, StartingAnotherLessonDropsTheDownloadThatRuns) {
    download("02", "202", TestLesson{{1}});
    serve("236", TestLesson{{2}});
    events.clear();
    start("01", "236");
    // Half of the 10 ms that serve() sets, so the description has been requested but has not come
    // back.
    device.advance(5);
    ASSERT_EQ(device.http.last()->url, descriptionUrl("236"));
    start("02", "202");  // stored whole
    // "startLoad" belongs to 236 and "loadFinish" to 202. The dropped download raises no
    // "downLoadClean", so a listener is not told of a clean that nobody asked for.
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    EXPECT_TRUE(device.http.last()->cancelled);
    // Gives the cancelled description time to arrive, to show that it changes neither the events
    // nor the stored keys.
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    EXPECT_TRUE(keysOf("236").empty());
    EXPECT_EQ(dl().studyName, "202");
}

// ---------------------------------------------------------------------------------------------
// Failures.

TEST_F(DownLoadTest, WithoutNetworkTheLessonIsCleanedThenReportedAndNothingIsStored) {
    device.http.setOnline(false);
    start("01", "236");
    runAll();
    // The clean comes before the report, so a listener of "netDisconnect" finds the downloader
    // already reset and can start again from there.
    EXPECT_EQ(milestones(),
              (std::vector<std::string>{"startLoad", "downLoadClean", "netDisconnect"}));
    EXPECT_TRUE(keysOf("236").empty());
    EXPECT_TRUE(device.storage.files().empty());
    EXPECT_TRUE(dl().isFristDown);

    // The network is back: the lesson starts as new.
    device.http.setOnline(true);
    serve("236", TestLesson{{1}});
    events.clear();
    start("01", "236");
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
}

TEST_F(DownLoadTest, ADescriptionRequestWithoutAnswerFailsAfterThirtySeconds) {
    device.http.answer(descriptionUrl("236"), FakeHttp::Answer::stalled());
    start("01", "236");
    // The limit is thirty seconds. The test looks 10 ms before it and 10 ms after, so a limit of
    // another length fails on one of the two sides.
    device.advance(29990);
    EXPECT_EQ(milestones(), std::vector<std::string>{"startLoad"});
    device.advance(20);
    EXPECT_EQ(milestones(),
              (std::vector<std::string>{"startLoad", "downLoadClean", "netDisconnect"}));
}

// One refused body; the name appears in the failure output through SCOPED_TRACE.
struct BadDescription {
    const char* name;
    std::string body;
};

// Puts the success wrapper around a content that a test has edited, so that a refusal comes from
// the content and not from the status.
std::string withContent(json content) {
    return json{{"status", "success"}, {"content", std::move(content)}}.dump();
}

TEST_F(DownLoadTest, AnUnusableDescriptionIsReportedAndLeavesNothingBehind) {
    json good = TestLesson{{2}}.content();
    // Starts from a fresh copy of the good content each time, so a case differs from a usable
    // lesson in a single point.
    auto changed = [&](auto edit) {
        json c = good;
        edit(c);
        return withContent(c);
    };
    // The brackets are balanced, so the text is well-formed JSON; its 200 levels reach beyond the
    // depth that the reader accepts.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    // Each case breaks one rule. The size cases exceed their limit by exactly one: kMaxSlides + 1
    // slides, (kMaxLines - 9) + 10 lines, and a subtitle of kMaxTextBytes + 1 bytes. Picture paths
    // are refused when they climb upwards, also through escaped dots, or lack the leading slash.
    const std::vector<BadDescription> cases = {
        {"not JSON", "<html>502 Bad Gateway</html>"},
        {"cut short", TestLesson{{2}}.body().substr(0, 40)},
        {"status not success", json{{"status", "fail"}, {"content", good}}.dump()},
        {"no status", json{{"content", good}}.dump()},
        {"status of another kind", json{{"status", 1}, {"content", good}}.dump()},
        {"success without content", json{{"status", "success"}}.dump()},
        {"content not an object", withContent("slides")},
        {"no slides", changed([](json& c) { c["slides"] = json::array(); })},
        {"slides not a list", changed([](json& c) {
             c["slides"] = {{"a", 1}};
         })},
        {"slide not an object", changed([](json& c) { c["slides"][0] = 3; })},
        {"slide without picture", changed([](json& c) { c["slides"][0].erase("library"); })},
        {"picture url a number", changed([](json& c) { c["slides"][0]["library"]["url"] = 12; })},
        {"picture path climbing out of the lesson folder",
         changed([](json& c) { c["slides"][0]["library"]["url"] = "/pic/../../08/p.png"; })},
        {"picture path climbing out through escapes",
         changed([](json& c) { c["slides"][0]["library"]["url"] = "/pic/%2e%2E%2f%2e./p.png"; })},
        {"picture path not starting a segment",
         changed([](json& c) { c["slides"][0]["library"]["url"] = "p.png"; })},
        {"lines not a list", changed([](json& c) { c["slides"][0]["dialogLines"] = "x"; })},
        {"line not an object", changed([](json& c) { c["slides"][0]["dialogLines"][1] = 7; })},
        {"nested too deep", deep},
        {"a JSON text", "\"success\""},
        {"more slides than a lesson may have",
         TestLesson{std::vector<int>(LessonDescription::kMaxSlides + 1, 1)}.body()},
        {"more lines than a lesson may have",
         TestLesson{{static_cast<int>(LessonDescription::kMaxLines) - 9, 10}}.body()},
        {"a subtitle longer than a label shows", changed([](json& c) {
             c["slides"][0]["dialogLines"][1]["dialogLineSubtitles"][0]["subtitle"] =
                 std::string(tk::Label::kMaxTextBytes + 1, 'w');
         })},
    };
    // The same lesson id is used for all cases without resetting the device, so something left
    // behind by one case would disturb the next.
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        device.http.answer(descriptionUrl("236"), FakeHttp::Answer::ok(bad.body));
        events.clear();
        start("01", "236");
        runAll();
        EXPECT_EQ(milestones(),
                  (std::vector<std::string>{"startLoad", "downLoadClean", "netDisconnect"}));
        EXPECT_TRUE(keysOf("236").empty());
        EXPECT_TRUE(requestedFiles().empty());
        EXPECT_TRUE(dl().isFristDown);
    }
    // And the list stays usable.
    serve("236", TestLesson{{2}});
    events.clear();
    start("01", "236");
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
}

// One limit for every picture: a slide picture beyond it is a file that did not arrive.
TEST_F(DownLoadTest, ASlidePictureBeyondThePictureLimitIsAFailedFile) {
    struct Case {
        const char* name;
        int width, height;
        bool taken;
    };
    // The limit is on the number of pixels: 4096 x 4096 is 16,777,216 and accepted, one row more
    // is 16,781,312 and refused, as is 5000 x 5000 with 25,000,000.
    const std::vector<Case> cases = {
        {"a slide", 1388, 1040, true},
        {"the most pixels", 4096, 4096, true},
        {"a row more", 4096, 4097, false},
        {"5000 x 5000", 5000, 5000, false},
    };
    int lesson = 240;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, so a lesson refused before is not resumed with its stored queue.
        const std::string id = std::to_string(++lesson);
        const std::string picture = mediaUrl("01", picturePath(0));
        // Only the header's size matters here. The answer is used once, in place of the default
        // bytes.
        device.http.answerOnce(picture,
                               FakeHttp::Answer::ok(FakeImageDecoder::png(16, c.width, c.height)));
        serve(id, TestLesson{{1}});
        events.clear();
        start("01", id);
        runAll();
        // A picture beyond the limit is handled like a lost connection: the lesson ends with
        // "netDisconnect", no file is written, and the address remains in the queue for the next
        // attempt.
        EXPECT_EQ(milestones().back(), c.taken ? "loadFinish" : "netDisconnect");
        EXPECT_EQ(device.storage.exists(fileOf(id, "image0")), c.taken);
        EXPECT_EQ(stored(id + "imageArray").at(0).text(), c.taken ? "" : picture)
            << "still first in the queue";
    }
}

struct BadFile {
    const char* name;
    FakeHttp::Answer answer;
};

TEST_F(DownLoadTest, ABadFileIsAFailureThatWritesNothingAndStaysFirstInTheQueue) {
    // The second of three sounds, so there is one recorded file that must remain untouched by the
    // failures.
    const std::string second = mediaUrl("01", soundPath(0, 1));
    const std::string body = bytesOf(second);
    // Four ways to fail: two statuses that are not a success although they have a body, a
    // connection that breaks after five bytes, and an answer that ends normally with 6 bytes
    // although the full size was announced. The last can be noticed only by comparing sizes.
    const std::vector<BadFile> cases = {
        {"not found", FakeHttp::Answer::withStatus(404, "<html>not found</html>")},
        {"server error", FakeHttp::Answer::withStatus(500, "oops")},
        {"connection lost", FakeHttp::Answer::failed("reset", body.substr(0, 5))},
        {"cut short of its size", FakeHttp::Answer::ok(body.substr(0, 6))
                                      .withProgress(2, static_cast<std::int64_t>(body.size()))},
    };
    // Served once for all cases. After the first attempt the description is stored, so each later
    // attempt resumes directly at the second sound.
    serve("236", TestLesson{{3}});
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        device.http.answerOnce(second, bad.answer);
        events.clear();
        start("01", "236");
        runAll();
        ASSERT_GE(milestones().size(), 2u);
        EXPECT_EQ(milestones().back(), "netDisconnect");
        // Only the last two events are compared, the clean and then the report, since what comes
        // before them is not the point here.
        EXPECT_EQ(milestones()[milestones().size() - 2], "downLoadClean");
        EXPECT_FALSE(device.storage.exists(fileOf("236", "mp302")));
        EXPECT_EQ(stored("236haveDownLoadNum").number(), 1);
        // A file leaves the queue only when it has been recorded. The failed one is therefore
        // still at the front, stored with its complete address.
        EXPECT_EQ(stored("236mp3Array").at(0).at(0).get("mp3").text(), second);
        EXPECT_EQ(sizeOf(stored("236mp3UrlArray").at(0)), 1);
    }
    events.clear();
    std::size_t before = device.http.requests().size();
    start("01", "236");
    // The index noted before the start picks out the first request of this attempt, which must be
    // the file that failed.
    EXPECT_EQ(device.http.requests()[before].url, second);
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    EXPECT_EQ(device.storage.text(fileOf("236", "mp302")), body);
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(0)), 3);
}

// One write that the device refuses, with the status it reports and the way the next attempt is
// made.
struct UnwritableFile {
    const char* name;
    std::string id;
    std::string file;
    device::PrivateStorage::WriteResult::Status status;
    bool restart;  // the next attempt after a restart, or in the same run
};

TEST_F(DownLoadTest, AFileThatCannotBeWrittenIsAFailureAndNothingIsRecorded) {
    using Status = device::PrivateStorage::WriteResult::Status;
    const std::vector<UnwritableFile> cases = {
        {"disk full at a sound", "236", "mp302", Status::NoSpace, false},
        {"disk full at a picture", "237", "image0", Status::NoSpace, true},
        {"another failure", "238", "mp302", Status::Failed, true},
    };
    // The stored values that change when a file is recorded. After a refused write all six must
    // read exactly as they did before.
    const std::vector<std::string> progressKeys = {
        "haveDownLoadNum", "mp3Array", "mp3UrlArray", "imageArray", "imageUrlArray", "videoArray"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.id, TestLesson{{3}});
        const std::string path = fileOf(c.id, c.file);
        std::size_t savesBefore = 0;
        std::vector<std::string> before;
        // When the awaited path comes up, the hook takes a snapshot of the saves and values and
        // then refuses the write. Taking it at that moment, rather than before the start, lets the
        // files that went well count as progress.
        device.storage.setWriteFailure(
            [&](const std::string& p) {
                if (p != path) {
                    return false;
                }
                savesBefore = device.storeBackend->writes().size();
                for (const auto& key : progressKeys) {
                    before.push_back(shown(stored(c.id + key)));
                }
                return true;
            },
            c.status);
        events.clear();
        start("01", c.id);
        runAll();
        EXPECT_EQ(milestones(),
                  (std::vector<std::string>{"startLoad", "downLoadClean", "netDisconnect"}));
        // storageFull separates a full disk from other write failures, so a screen can tell the
        // user to make room; the events are the same for both.
        EXPECT_EQ(dl().storageFull, c.status == Status::NoSpace);
        // Nothing claims the file: no save since, and the counters and queues as they were.
        EXPECT_EQ(device.storeBackend->writes().size(), savesBefore);
        // One refused write adds six entries. Twelve would mean that the downloader tried the same
        // write a second time in the same run.
        ASSERT_EQ(before.size(), progressKeys.size());
        for (std::size_t i = 0; i < progressKeys.size(); ++i) {
            EXPECT_EQ(shown(stored(c.id + progressKeys[i])), before[i]) << progressKeys[i];
        }
        EXPECT_FALSE(device.storage.exists(path));

        // Room again: the next attempt goes on with that very file.
        device.storage.setWriteFailure(nullptr);
        if (c.restart) {
            restart();
        }
        events.clear();
        std::size_t requests = device.http.requests().size();
        start("01", c.id);
        // The flag has to be cleared by the new start, or an old shortage of space would be shown
        // for an unrelated failure.
        EXPECT_FALSE(dl().storageFull);
        ASSERT_GT(device.http.requests().size(), requests);
        // The first request of the new attempt. mp302 is the second of three sounds, so its
        // address has line index 1.
        EXPECT_EQ(device.http.requests()[requests].url, c.file == "image0"
                                                            ? mediaUrl("01", picturePath(0))
                                                            : mediaUrl("01", soundPath(0, 1)));
        runAll();
        EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
        EXPECT_TRUE(device.storage.exists(path));
        // Three sounds and one picture, the repeated file counted once.
        EXPECT_EQ(stored(c.id + "haveDownLoadNum").number(), 4);
        dl().cleanAll();
    }
}

TEST_F(DownLoadTest, AnEmptyFileIsAFileLikeAnyOther) {
    serve("236", TestLesson{{2}});
    const std::string empty = mediaUrl("01", soundPath(0, 1));
    // The announced size is zero, so received divided by total would be 0 / 0. The rate still has
    // to end at exactly 1.
    device.http.answer(empty, FakeHttp::Answer::ok("").after(10).withProgress(1, 0));
    device.http.answer(mediaUrl("01", picturePath(0)), FakeHttp::Answer::ok(""));
    start("01", "236");
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    // Reading a missing file gives no value at all, so an empty text here proves that the file
    // exists.
    EXPECT_EQ(device.storage.text(fileOf("236", "mp301")), "");
    EXPECT_EQ(device.storage.text(fileOf("236", "image0")), "");
    EXPECT_EQ(entry(0, 1).get("mp3").text(), "app-storage:/" + fileOf("236", "mp301"));
    EXPECT_EQ(stored("236loadFinish").text(), "finish");
    EXPECT_DOUBLE_EQ(rates.back(), 1.0);
}

TEST_F(DownLoadTest, AnIdThatIsNotAllDigitsNeverReachesAPathAKeyOrTheNetwork) {
    // The last id is written with full-width digits. They look like numbers but are several bytes
    // each and must be refused like letters. "236/../1" shows that an id is checked as a whole and
    // not only at its start.
    for (const std::string id : {"", "23a", "../236", "236/../1", "-1", "2 3", "１２"}) {
        SCOPED_TRACE(id);
        events.clear();
        start("01", id);
        // A refused id behaves like a failed request: "startLoad" comes inside the call and the
        // failure later, so callers need no separate path for it.
        EXPECT_EQ(milestones(), std::vector<std::string>{"startLoad"})
            << "fails later, as a request";
        runAll();
        EXPECT_EQ(milestones(),
                  (std::vector<std::string>{"startLoad", "downLoadClean", "netDisconnect"}));
    }
    EXPECT_TRUE(device.http.requests().empty());
    EXPECT_TRUE(device.package.reads().empty());
    // Not even an empty save may happen, since the id would be part of the key.
    EXPECT_TRUE(device.storeBackend->writes().empty());
    EXPECT_TRUE(device.storage.writeLog().empty());
}

TEST_F(DownLoadTest, ALessonNumberThatIsNotTwoDigitsIsNeverUsedForAPathOrAnAddress) {
    // The description is available, so a failure can only come from the lesson number.
    serve("236", TestLesson{{1}});
    // Accepted numbers are two digits from 01 to 99. "00" has the right length but lies outside
    // that range, and "100" has one digit too many.
    for (const std::string number : {"", "1", "../01", "100", "00"}) {
        SCOPED_TRACE(number);
        events.clear();
        start(number, "236");
        runAll();
        EXPECT_EQ(milestones(),
                  (std::vector<std::string>{"startLoad", "downLoadClean", "netDisconnect"}));
    }
    EXPECT_TRUE(device.package.reads().empty());
    EXPECT_TRUE(device.http.requests().empty());
}

// ---------------------------------------------------------------------------------------------
// Lessons of unusual shapes.

struct NamingCase {
    // Names the shape in the failure output.
    const char* name;
    std::vector<int> lines;
    // (slide, line) -> the expected file name
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> expected;
};

TEST_F(DownLoadTest, FileNamesKeepTheirFormUnlessTwoSoundsOfTheLessonWouldMeet) {
    // Slide numbers of two digits alone are no problem: no slide of this lesson has enough lines
    // for two names to coincide.
    std::vector<int> twelveSlides(12, 2);
    std::vector<int> meeting(12, 1);
    meeting[1] = 11;  // slide 1 line-count 11 and slide 11 line-count 1: both "mp3111"
    const std::vector<NamingCase> cases = {
        {"a slide of eleven lines",
         {2, 11},
         {{1, 0, "mp3111"}, {1, 1, "mp3110"}, {1, 10, "mp311"}}},
        {"twelve slides of two lines",
         twelveSlides,
         {{11, 0, "mp3112"}, {11, 1, "mp3111"}, {10, 1, "mp3101"}}},
        {"names that would meet",
         meeting,
         {{1, 0, "mp3_1_11"}, {11, 0, "mp3_11_1"}, {0, 0, "mp3_0_1"}}},
    };
    int id = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lessonId = std::to_string(++id);
        download("01", lessonId, TestLesson{c.lines});
        for (const auto& [s, l, name] : c.expected) {
            EXPECT_EQ(entry(s, l).get("mp3").text(), "app-storage:/" + fileOf(lessonId, name));
            EXPECT_EQ(device.storage.text(fileOf(lessonId, name)),
                      bytesOf(mediaUrl("01", soundPath(s, l))));
        }
        // Adds up the expected sounds. If two sounds shared a name, one would overwrite the other
        // and fewer files than this plus the pictures would be found.
        std::size_t sounds = 0;
        for (int n : c.lines) {
            sounds += static_cast<std::size_t>(n);
        }
        std::size_t files = 0;
        for (const auto& [path, bytes] : device.storage.files()) {
            files += path.starts_with(fileOf(lessonId, "")) ? 1 : 0;
        }
        EXPECT_EQ(files, sounds + c.lines.size()) << "every file under a name of its own";
        // Picture names count from zero, so image11 exists only in the lessons of twelve slides.
        EXPECT_EQ(device.storage.text(fileOf(lessonId, "image11")).has_value(),
                  c.lines.size() > 11);
    }
}

TEST_F(DownLoadTest, SlidesWithoutAnEntryInTheVideoListHaveNoVideo) {
    struct Case {
        const char* name;
        std::optional<std::string> list;
    };
    // A missing list, a short one and a broken one are not failures of the download. The slides
    // concerned simply have no video, since the lesson can be used without it.
    const std::vector<Case> cases = {
        {"no list for the number", std::nullopt},
        {"a shorter list", videoListXml({kVideo0})},
        {"a list that does not parse", "<xml><EnVideo video="},
    };
    int id = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.list) {
            // Number 09 has no list by default, so each case decides alone what the package
            // contains.
            device.package.provide("XML/09.xml", *c.list);
        } else {
            device.package.remove("XML/09.xml");
        }
        std::string lessonId = std::to_string(++id);
        download("09", lessonId, TestLesson{{1, 1, 1}});
        ASSERT_EQ(dl().imageUrlArray->size(), 3u);
        // Only the complete list may supply a video. The broken text has no closing element, and
        // nothing may be taken from it.
        bool first = c.list && c.list->find("</xml>") != std::string::npos;
        EXPECT_EQ(dl().imageUrlArray->at(0).get("video").text(), first ? kVideo0 : "");
        EXPECT_EQ(dl().imageUrlArray->at(1).get("video").text(), "");
        EXPECT_EQ(dl().imageUrlArray->at(2).get("video").text(), "");
    }
}

TEST_F(DownLoadTest, SlidesWithoutLinesAndLinesWithoutSoundAreNotFetched) {
    json c = TestLesson{{0, 3, 1}}.content();
    // Slide 0 loses the key and slide 2 gets an empty list further down. Both forms have to mean a
    // slide without lines, not an unusable description.
    c["slides"][0].erase("dialogLines");
    // Line 1 of slide 1 only has a sound in the local language, and no English subtitle.
    json& line = c["slides"][1]["dialogLines"][1];
    // These indexes rely on the order built by TestLesson::line(): the study-language sound is
    // second, the study-language subtitle first.
    line["dialogLineSounds"].erase(1);
    line["dialogLineSubtitles"].erase(0);
    c["slides"][2]["dialogLines"] = json::array();
    device.http.answer(descriptionUrl("236"), FakeHttp::Answer::ok(withContent(c)));
    start("01", "236");
    runAll();

    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    EXPECT_EQ(stored("236allDownLoadNum").number(), 5) << "three pictures, two sounds";
    EXPECT_EQ(
        requestedFiles(),
        (std::vector<std::string>{mediaUrl("01", soundPath(1, 0)), mediaUrl("01", soundPath(1, 2)),
                                  mediaUrl("01", picturePath(0)), mediaUrl("01", picturePath(1)),
                                  mediaUrl("01", picturePath(2))}));
    // Slides without sounds still take a place in the list, so an index into it stays a slide
    // index.
    ASSERT_EQ(dl().mp3UrlArray->size(), 3u);
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(0)), 0);
    EXPECT_EQ(sizeOf(dl().mp3UrlArray->at(2)), 0);
    ASSERT_EQ(sizeOf(dl().mp3UrlArray->at(1)), 3);
    // The silent line counts in the line total. With three lines the names are mp313 and mp311,
    // and mp312 is simply not used.
    EXPECT_EQ(entry(1, 0).get("mp3").text(), "app-storage:/" + fileOf("236", "mp313"));
    EXPECT_EQ(entry(1, 1).get("mp3").text(), "") << "a line without sound, nothing carried over";
    EXPECT_EQ(entry(1, 1).get("eSub").text(), "");
    EXPECT_EQ(entry(1, 1).get("cSub").text(), TestLesson::cSub(1, 1));
    EXPECT_EQ(entry(1, 2).get("mp3").text(), "app-storage:/" + fileOf("236", "mp311"));
    // The total is five and not the number of lines plus pictures; a wrong total would make the
    // rate overshoot 1 or stop short of it.
    EXPECT_TRUE(std::all_of(rates.begin(), rates.end(), [](double r) { return r <= 1.0; }));
    EXPECT_NEAR(rates.back(), 1.0, 1e-12);
    EXPECT_EQ(dl().allSub, "第1.0句\nLine 1.0\n\n第1.1句\n\n\n第1.2句\nLine 1.2\n");
}

TEST_F(DownLoadTest, AFileWithoutAnnouncedSizeMovesTheBarWhenItIsComplete) {
    device.http.setHandler([](const std::string& url) -> std::optional<FakeHttp::Answer> {
        // A size of -1 means the server announced none. No fraction can be formed from that, so
        // reports during the file must repeat the rate already reached.
        return FakeHttp::Answer::ok(bytesOf(url)).after(20).withProgress(2, -1);
    });
    serve("236", TestLesson{{1}});
    start("01", "236");
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    // Per file two reports at the rate reached so far, then one at the new rate.
    EXPECT_EQ(rates, (std::vector<double>{0, 0, 0.5, 0.5, 0.5, 1.0}));
}

TEST_F(DownLoadTest, MediaAddressesWithSpacesOrChineseAreEncodedOnce) {
    json c = TestLesson{{2}}.content();
    // Each of these Chinese characters is three bytes in UTF-8 and becomes three escapes, and the
    // space becomes %20.
    c["slides"][0]["library"]["url"] = "/pic/第一张 图.png";
    c["slides"][0]["dialogLines"][0]["dialogLineSounds"][1]["library"]["url"] = "/snd/a b.mp3";
    // Already escaped by the server. Encoding the percent sign again would turn %20 into %2520 and
    // ask for a different file.
    c["slides"][0]["dialogLines"][1]["dialogLineSounds"][1]["library"]["url"] = "/snd/a%20c.mp3";
    device.http.answer(descriptionUrl("236"), FakeHttp::Answer::ok(withContent(c)));
    start("01", "236");
    runAll();
    EXPECT_EQ(milestones(), (std::vector<std::string>{"startLoad", "loadFinish"}));
    EXPECT_EQ(requestedFiles(),
              (std::vector<std::string>{
                  mediaUrl("01", "/snd/a%20b.mp3"), mediaUrl("01", "/snd/a%20c.mp3"),
                  mediaUrl("01", "/pic/%E7%AC%AC%E4%B8%80%E5%BC%A0%20%E5%9B%BE.png")}));
}

TEST(MediaAddressEncode, KeepsAddressSyntaxAndEscapesAndEncodesTheRest) {
    // A percent sign is kept only when two hexadecimal digits follow it. "%20" therefore passes
    // unchanged, while "%.m" and "%zz" have the sign itself written as %25. Characters that
    // structure an address, such as ? = & and #, are kept, and text outside ASCII is encoded byte
    // by byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/01/a.mp3", "/01/a.mp3"},
        {"/a b.mp3", "/a%20b.mp3"},
        {"/a%20b.mp3", "/a%20b.mp3"},
        {"/100%.mp3", "/100%25.mp3"},
        {"/%zz", "/%25zz"},
        {"/é", "/%C3%A9"},
        {"/x?y=1&z=(2)#f", "/x?y=1&z=(2)#f"},
        {"/a\"b<c>", "/a%22b%3Cc%3E"},
        {"/[a]{b}|\\^`", "/%5Ba%5D%7Bb%7D%7C%5C%5E%60"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(MediaAddress::encode(in), out) << in;
    }
}

TEST(JsonValueReaderRead, KeepsKindsAndRefusesWhatIsNotOneValue) {
    // The large number is 2^64 - 1, beyond a signed 64-bit integer. It is read as a double instead
    // of wrapping round to a negative value.
    auto v =
        JsonValueReader::read(R"({"a":[1,2.5,"x",true,null,{"b":-3}],"big":18446744073709551615})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get("a").at(0).kind(), tk::ValueKind::Int);
    EXPECT_EQ(v->get("a").at(1).kind(), tk::ValueKind::Double);
    EXPECT_EQ(v->get("a").at(2).text(), "x");
    EXPECT_EQ(v->get("a").at(3).asBool(), true);
    EXPECT_TRUE(v->get("a").at(4).isNull());
    // Checks the kind as well, because the null must be an element that was read and not just a
    // failed lookup.
    EXPECT_EQ(v->get("a").at(4).kind(), tk::ValueKind::Null);
    EXPECT_EQ(v->get("a").at(5).get("b").asInt(), -3);
    EXPECT_EQ(v->get("big").kind(), tk::ValueKind::Double);
    // In order: nothing, an object left open, a trailing comma, two values in one text, a byte
    // that UTF-8 never uses, and a two-byte character cut in half inside a string.
    for (const std::string bad : {"", "{", "[1,]", "{} {}", "\xff", "{\"a\":\"\xc3\"}"}) {
        EXPECT_FALSE(JsonValueReader::read(bad)) << bad;
    }
    // Exactly kMaxDepth levels are accepted and one more is refused, so the limit itself is
    // inclusive.
    std::string depth(JsonValueReader::kMaxDepth, '[');
    EXPECT_TRUE(JsonValueReader::read(depth + std::string(JsonValueReader::kMaxDepth, ']')));
    EXPECT_FALSE(
        JsonValueReader::read("[" + depth + "]" + std::string(JsonValueReader::kMaxDepth, ']')));
}

TEST(LessonDescriptionParse, TakesTheFirstStudySoundAndTheLastSubtitleOfEachLanguage) {
    // langId comes as a whole number, as text and as 1.0, and all three mean the study language.
    // For sounds the first match wins, hence /en1.mp3; for subtitles the last one wins. The number
    // 5 is not a text and must not replace the subtitle found before it.
    json line = {
        {"dialogLineSounds",
         json::array({{{"language", {{"langId", 2}}}, {"library", {{"url", "/zh.mp3"}}}},
                      {{"language", {{"langId", "1"}}}, {"library", {{"url", "/en1.mp3"}}}},
                      {{"language", {{"langId", 1}}}, {"library", {{"url", "/en2.mp3"}}}}})},
        {"dialogLineSubtitles",
         json::array({{{"language", {{"langId", 1}}}, {"subtitle", "first"}},
                      {{"language", {{"langId", 1.0}}}, {"subtitle", "last"}},
                      {{"language", {{"langId", 2}}}, {"subtitle", "中文"}},
                      {{"language", {{"langId", 2}}}, {"subtitle", 5}}})}};
    json content = {{"slides", json::array({{{"library", {{"url", "/p.png"}}},
                                             {"dialogLines", json::array({line})}}})}};
    auto lesson = LessonDescription::fromBody(withContent(content));
    ASSERT_TRUE(lesson);
    ASSERT_EQ(lesson->slides().size(), 1u);
    const auto& l = lesson->slides()[0].lines.at(0);
    EXPECT_EQ(l.sound, "/en1.mp3");
    EXPECT_EQ(l.eSub, "last");
    EXPECT_EQ(l.cSub, "中文");
    EXPECT_EQ(lesson->slides()[0].picture, "/p.png");
}

TEST(LessonDescriptionParse, TakesLessonsUpToTheLimitsAndRefusesLargerOnes) {
    constexpr int kSlides = LessonDescription::kMaxSlides;
    constexpr int kLines = LessonDescription::kMaxLines;
    struct Case {
        const char* name;
        std::vector<int> lines;
        bool taken;
    };
    // The slide case uses slides without lines, so only the slide limit can refuse it. In the line
    // case the two halves add up to kLines + 1, which depends on kLines being even.
    const std::vector<Case> cases = {
        {"the most slides and lines", std::vector<int>(kSlides, kLines / kSlides), true},
        {"the most lines on one slide", {kLines}, true},
        {"one slide too many", std::vector<int>(kSlides + 1, 0), false},
        {"one line too many", {kLines / 2, kLines / 2 + 1}, false},
    };
    for (const auto& c : cases) {
        auto lesson = LessonDescription::fromBody(TestLesson{c.lines}.body());
        EXPECT_EQ(lesson.has_value(), c.taken) << c.name;
        // A stored description is held to the same limits, so it never resumes either.
        auto content = JsonValueReader::read(TestLesson{c.lines}.content().dump());
        ASSERT_TRUE(content) << c.name;
        EXPECT_EQ(LessonDescription::fromContent(*content).has_value(), c.taken) << c.name;
    }
}

TEST(LessonDescriptionParse, SubtitlesAreTakenUpToWhatALabelShows) {
    // The limit is counted in bytes, not characters, so a Chinese subtitle reaches it with a third
    // as many characters.
    constexpr std::size_t kMost = tk::Label::kMaxTextBytes;
    const std::string chinese = "长";  // three bytes
    struct Case {
        const char* name;
        int language;
        std::string subtitle;
        bool taken;
    };
    // The limit also applies to a language that is not displayed: the whole description is
    // refused, not just the subtitle in question.
    const std::vector<Case> cases = {
        {"English at the limit", 1, std::string(kMost, 'a'), true},
        {"English one byte over", 1, std::string(kMost + 1, 'a'), false},
        {"Chinese over", 2,
         [&] {
             std::string t;
             // Adds whole characters until the limit is passed, so the text is too long by at most
             // three bytes and never ends inside a character.
             while (t.size() <= kMost) {
                 t += chinese;
             }
             return t;
         }(),
         false},
        {"256 KB without a break", 1, std::string(256 * 1024, 'x'), false},
        {"over in a language not shown", 3, std::string(kMost + 1, 'a'), false},
    };
    for (const auto& c : cases) {
        json line = {{"dialogLineSubtitles", json::array({{{"language", {{"langId", c.language}}},
                                                           {"subtitle", c.subtitle}}})}};
        json content = {{"slides", json::array({{{"library", {{"url", "/p.png"}}},
                                                 {"dialogLines", json::array({line})}}})}};
        EXPECT_EQ(LessonDescription::fromBody(withContent(content)).has_value(), c.taken) << c.name;
    }
}

TEST(LessonDescriptionParse, ASoundPathOutsideTheLessonFolderIsNoSound) {
    // Only a segment that is exactly one or two dots is refused, so "..a.mp3" and ".hidden" are
    // ordinary names. Escaped dots are decoded before the check, and a backslash separates
    // segments like a slash. What follows the question mark is not part of the path and may
    // contain dots.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/snd/a.mp3", true},        {"/snd/..a.mp3", true},
        {"/.hidden/a.mp3", true},    {"/snd/a.mp3?v=../..", true},
        {"/snd/../../x.mp3", false}, {"/snd/%2E%2e/x.mp3", false},
        {"/a\\..\\x.mp3", false},    {"/..", false},
        {"/./a.mp3", false},         {"snd/a.mp3", false},
    };
    for (const auto& [url, usable] : cases) {
        json line = {{"dialogLineSounds",
                      json::array({{{"language", {{"langId", 1}}}, {"library", {{"url", url}}}}})}};
        json content = {{"slides", json::array({{{"library", {{"url", "/p.png"}}},
                                                 {"dialogLines", json::array({line})}}})}};
        auto lesson = LessonDescription::fromBody(withContent(content));
        // The lesson is still accepted, and the line merely has no sound. A bad picture path, by
        // contrast, makes the entire description unusable.
        ASSERT_TRUE(lesson) << url;
        EXPECT_EQ(lesson->slides()[0].lines.at(0).sound, usable ? url : "") << url;
    }
}

// ---------------------------------------------------------------------------------------------
// Next, previous, and through all downloaded lessons.

class NeighbourTest : public DownLoadTest {
protected:
    // A lesson stored whole, as the downloader leaves it.
    void storeWhole(const std::string& number, const std::string& id, json next = nullptr,
                    json previous = nullptr) {
        // Writes the keys of a finished lesson straight into the store, so moving between lessons
        // can be tested without downloading. One slide is the least that a description may have.
        TestLesson lesson{{1}, next, previous};
        // The detour through text turns the JSON of the tests into the store's own value type,
        // using the same reader that the downloader depends on.
        auto content = JsonValueReader::read(lesson.content().dump());
        Config::per->set(id + "assets", *content);
        Config::per->set(id + "loadFinish", "finish");
        Config::per->set(id + "allSub", "sub of " + id);
        // One inner list for the single slide, without lines, which is enough for a lesson to be
        // opened.
        Config::per->set(id + "mp3UrlArray", tk::Value::list({tk::Value::list()}));
        Config::per->set(id + "imageUrlArray", tk::Value::list());
        // asList() hands out the stored list itself, so the push at the end changes the store
        // directly. When there is none yet, a new list is stored first and then filled in the same
        // way.
        auto list = Config::per->get("hasLoadArray").asList();
        if (!list) {
            list = tk::Value::list().asList();
            Config::per->set("hasLoadArray", list);
        }
        // Appends without sorting or looking for an existing entry, so tests that depend on the
        // order must call this in the order of the lesson numbers.
        list->push(tk::Value::object({{"id", number}, {"studyNum", id}}));
    }
};

TEST_F(NeighbourTest, NextAndPreviousNumberTheNeighbourAndOpenItsId) {
    struct Case {
        std::string from, fromId, direction, number, id;
        json next, previous;
    };
    // The neighbour's number is the current one plus or minus one, kept at two digits: 09 goes on
    // to 10, and 10 goes back to 09. The id comes from the description and may be a text or a
    // whole number.
    const std::vector<Case> cases = {
        {"09", "209", "next", "10", "210", "210", nullptr},
        {"10", "210", "pre", "09", "209", nullptr, 209},
        {"01", "201", "next", "02", "202", 202, nullptr},
        {"02", "202", "pre", "01", "201", nullptr, "201"},
        {"98", "298", "next", "99", "299", "299", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " " + c.direction);
        storeWhole(c.from, c.fromId, c.next, c.previous);
        storeWhole(c.number, c.id);
        // The lesson must be open before startPlay(), which finds the neighbour in the description
        // of the current lesson.
        start(c.from, c.fromId);
        // Opening the lesson has already raised its own "loadFinish", which must not be taken for
        // that of the neighbour.
        events.clear();
        dl().startPlay(c.direction);
        EXPECT_EQ(Config::localClassStr, c.number);
        EXPECT_EQ(dl().studyName, c.id);
        EXPECT_EQ(dl().allSub, "sub of " + c.id);
        EXPECT_EQ(milestones(), std::vector<std::string>{"loadFinish"}) << "inside the call";
    }
    EXPECT_TRUE(device.http.requests().empty());
}

TEST_F(NeighbourTest, NoValidNeighbourIsCleanedAndReported) {
    struct Case {
        const char* name;
        std::string from, direction;
        json next, previous;
    };
    // Either the id or the number can be unusable. In the last two rows the id is fine, but the
    // number would become 100 or 00, which are outside the range of lessons.
    const std::vector<Case> cases = {
        {"no next", "05", "next", nullptr, "204"},
        {"next 0", "05", "next", 0, nullptr},
        {"next empty", "05", "next", "", nullptr},
        {"next not digits", "05", "next", "../206", nullptr},
        {"next a fraction", "05", "next", 206.5, nullptr},
        {"next negative", "05", "next", -206, nullptr},
        {"past 99", "99", "next", "300", nullptr},
        {"before 01", "01", "pre", nullptr, "200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeWhole(c.from, "250", c.next, c.previous);
        start(c.from, "250");
        events.clear();
        dl().startPlay(c.direction);
        EXPECT_EQ(milestones(), (std::vector<std::string>{"downLoadClean", "netDisconnect"}));
        // Number and name change only when the neighbour is valid, so after a refusal the current
        // lesson can still be played.
        EXPECT_EQ(Config::localClassStr, c.from);
        EXPECT_EQ(dl().studyName, "250");
    }
    events.clear();
    // An unknown direction is ignored completely: no clean and no report, unlike a missing
    // neighbour.
    dl().startPlay("sideways");
    EXPECT_TRUE(events.empty());
    runAll();
    EXPECT_TRUE(device.http.requests().empty());
}

TEST_F(NeighbourTest, HasNextAndHasPreTellWhetherTheDescriptionNamesALesson) {
    struct Case {
        json next, previous;
        bool hasNext, hasPre;
    };
    // Zero counts as no lesson in each form: 0, "0" and "00". 237.0 is a whole number and is
    // accepted, in contrast to the 206.5 refused above.
    const std::vector<Case> cases = {
        {"237", 235, true, true},   {nullptr, nullptr, false, false}, {0, "", false, false},
        {"abc", "0", false, false}, {237.0, "00", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next.dump() + " " + c.previous.dump());
        storeWhole("05", "236", c.next, c.previous);
        start("05", "236");
        EXPECT_EQ(Config::hasNext.get(), c.hasNext);
        EXPECT_EQ(Config::hasPre.get(), c.hasPre);
    }
}

TEST_F(NeighbourTest, LoopPlayAllGoesToTheNextDownloadedLessonAndWraps) {
    storeWhole("01", "201");
    storeWhole("02", "202");
    storeWhole("10", "210");
    struct Case {
        std::string from, number, id;
    };
    // The search goes by lesson number, and the last entry is followed by the first. A number that
    // is not in the list is treated as position 0, so the next one is 02.
    const std::vector<Case> cases = {
        {"01", "02", "202"},
        {"02", "10", "210"},
        {"10", "01", "201"},
        {"05", "02", "202"},  // not in the list: as from the first entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        // Only the number is set and no lesson is started, which shows that the position comes
        // from Config and not from the lesson opened last.
        Config::localClassStr = c.from;
        events.clear();
        dl().loopPlayAll();
        EXPECT_EQ(Config::localClassStr, c.number);
        EXPECT_EQ(dl().studyName, c.id);
        EXPECT_EQ(milestones(), std::vector<std::string>{"loadFinish"});
    }
}

TEST_F(NeighbourTest, LoopPlayAllWithOneLessonOrNoneReplaysTheCurrentOne) {
    storeWhole("07", "207");
    start("07", "207");
    events.clear();
    dl().loopPlayAll();
    EXPECT_EQ(Config::localClassStr, "07");
    EXPECT_EQ(dl().studyName, "207");
    EXPECT_EQ(milestones(), std::vector<std::string>{"loadFinish"});

    // With an empty list there is no position to count from, and a remainder by its size would
    // divide by zero. The current lesson has to be played again instead.
    Config::per->set("hasLoadArray", tk::Value::list());
    start("07", "207");
    events.clear();
    dl().loopPlayAll();
    EXPECT_EQ(dl().studyName, "207");
    EXPECT_EQ(milestones(), std::vector<std::string>{"loadFinish"});
}

TEST_F(DownLoadTest, DownloadedLessonsAreListedOnceEachSortedOnTheirNumber) {
    // A stale entry for lesson 202 must not stay beside the new one.
    Config::per->set("hasLoadArray",
                     tk::Value::list({tk::Value::object({{"id", "02"}, {"studyNum", "202"}})}));
    // Downloaded out of order on purpose: 10, 02, 01. The list must come out sorted, and the new
    // entry for 202 has to replace the stale one instead of joining it.
    download("10", "210", TestLesson{{1}});
    download("02", "202", TestLesson{{1}});
    download("01", "201", TestLesson{{1}});
    auto list = stored("hasLoadArray").asList();
    ASSERT_TRUE(list);
    std::vector<std::string> order;
    for (const auto& e : *list) {
        order.push_back(e.get("id").text() + ":" + e.get("studyNum").text());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"01:201", "02:202", "10:210"}));
    // The list is read again after a restart, so the sorted state must have been saved and not
    // only held in memory.
    restart();
    EXPECT_EQ(sizeOf(stored("hasLoadArray")), 3);
}

TEST_F(DownLoadTest, AllSubNeverComesFromAnotherLesson) {
    download("01", "201", TestLesson{{1}});
    ASSERT_FALSE(dl().allSub.empty());
    // A lesson stored whole without its subtitle text.
    Config::per->set("202assets", *JsonValueReader::read(TestLesson{{1}}.content().dump()));
    Config::per->set("202loadFinish", "finish");
    start("02", "202");
    EXPECT_EQ(dl().allSub, "");
    // A failed description request.
    start("01", "201");
    ASSERT_FALSE(dl().allSub.empty());
    // The second way to end up without a text: the description never arrives, so the new lesson
    // has none, and the one just opened must not show through.
    device.http.setOnline(false);
    start("03", "203");
    runAll();
    EXPECT_EQ(dl().allSub, "");
}

TEST_F(DownLoadTest, OnlyGetInstanceMakesTheDownloaderAndItIsTheSameEachTime) {
    DownLoad* first = &DownLoad::getInstance();
    EXPECT_EQ(first, &DownLoad::getInstance());
    // The downloader works on the same store object as the rest of the application, so values set
    // through Config::per are visible to it at once.
    EXPECT_EQ(first->per, Config::per);
}

}  // namespace
