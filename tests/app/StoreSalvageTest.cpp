/*
 * Damages single keys of a saved store and checks what StoreSalvage::salvage drops, rebuilds and
 * reports when the store is opened again. Each case fills a store, saves it to a fake backend,
 * overwrites the raw bytes of some keys and reopens it with the salvage function. The result is
 * read from the opening record, then from a second opening without salvage, and last against an
 * undamaged store built by the same fill. A second test covers lessonOf, which finds the lesson id
 * in a key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/StoreSalvage.h"
#include "support/FakeStoreBackend.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"
#include "toolkit/ValueCodec.h"

using tk::Value;

namespace {

// Suffixes appended to a lesson id, so "236" and "mp3UrlArray" make "236mp3UrlArray". Both fill
// and lessonKeys read this list, which keeps the stored keys and the expected ones in step.
const std::vector<std::string> kLessonKeys = {
    "assets",          "imageArray", "videoArray",  "mp3Array",      "allLength",  "allDownLoadNum",
    "haveDownLoadNum", "allSub",     "mp3UrlArray", "imageUrlArray", "loadFinish",
};

// The lesson's number goes under "id" and its id under "studyNum", so "id" here is not what the
// per-lesson keys start with.
Value entry(const std::string& number, const std::string& id) {
    return Value::object({{"id", number}, {"studyNum", id}});
}

// A store after some use: lessons 236 (number 01) and 301 (02) stored whole, 400 half way; only
// 236 and 400 are in the catalogue.
void fill(tk::Store& store) {
    for (const std::string id : {"236", "301", "400"}) {
        for (const std::string& key : kLessonKeys) {
            // The absent finish mark is what makes 400 a lesson half way; lessonKeys has to make
            // the same exception.
            if (key == "loadFinish" && id == "400") {
                continue;
            }
            // Each value holds its own key, so a value that ended up under another key would fail
            // the comparison with the reference store.
            store.set(id + key, Value::list({id + key}));
        }
    }
    store.set("hasLoadArray", Value::list({entry("01", "236"), entry("02", "301")}));
    auto lesson = [](const char* number, const char* id) {
        return Value::object({{"text", number}, {"classItem", id}, {"title", "t"}});
    };
    // 301 is left out on purpose: its number can't be found again once "hasLoadArray" is damaged.
    store.set(
        "navigatorAcNew",
        Value::observableList(
            {Value::object({{"text", "A"}, {"ac", Value::observableList({lesson("01", "236")})}}),
             Value::object(
                 {{"text", "B"}, {"ac", Value::observableList({lesson("03", "400")})}})}));
    store.set("titleObj", Value::object({{"236", "t"}}));
    store.set("keyObj", Value::object({{"236", "k"}}));
    store.set("likeAc", Value::observableList({Value::object({{"studyName", "236"}})}));
}

// The keys fill writes for one lesson: eleven for 236 and 301, ten for 400.
std::set<std::string> lessonKeys(const std::string& id) {
    std::set<std::string> out;
    for (const std::string& key : kLessonKeys) {
        if (key != "loadFinish" || id != "400") {
            out.insert(id + key);
        }
    }
    return out;
}

}  // namespace

TEST(StoreSalvageTest, ALessonThatLostAKeyDownloadsAgainAndTheRestHoldsTogether) {
    // `dropped` may name damaged keys too, and `said` is a part of the salvage text; an empty
    // `said` means that the text itself must be empty.
    struct Case {
        const char* name;
        std::vector<std::string> damaged;
        std::set<std::string> dropped;
        Value hasLoadArray;
        const char* said;
    };
    auto merged = [](std::set<std::string> a, const std::set<std::string>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    // When "hasLoadArray" is damaged, 236 comes back with number 01 from the catalogue and 301
    // loses its keys. 400 is in the catalogue but only half way, so it is expected neither in the
    // list nor among the dropped.
    const Case cases[] = {
        {"the lines of a lesson stored whole",
         {"236mp3UrlArray"},
         lessonKeys("236"),
         Value::list({entry("02", "301")}),
         "lessons that download again: 236"},
        {"the mark of a lesson stored whole",
         {"301loadFinish"},
         lessonKeys("301"),
         Value::list({entry("01", "236")}),
         "lessons that download again: 301"},
        {"the queue of a lesson half way",
         {"400mp3Array"},
         lessonKeys("400"),
         Value::list({entry("01", "236"), entry("02", "301")}),
         "lessons that download again: 400"},
        {"two lessons at once",
         {"236assets", "400allSub"},
         merged(lessonKeys("236"), lessonKeys("400")),
         Value::list({entry("02", "301")}),
         "lessons that download again: 236, 400"},
        // Rebuilt from the catalogue; a lesson it does not name downloads again.
        {"the list of lessons stored whole",
         {"hasLoadArray"},
         lessonKeys("301"),
         Value::list({entry("01", "236")}),
         "rebuilt from the catalogue (236)"},
        {"the catalogue's titles",
         {"titleObj"},
         {"navigatorAcNew", "keyObj"},
         Value::list({entry("01", "236"), entry("02", "301")}),
         "catalogue is read again"},
        {"the favourites",
         {"likeAc"},
         {},
         Value::list({entry("01", "236"), entry("02", "301")}),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<FakeStoreBackend>();
        {
            // This block ends the first store before the backend is altered, so the next opening
            // starts from the backend's bytes.
            auto store = tk::Store::open(backend);
            fill(*store);
            ASSERT_TRUE(store->save());
        }
        for (const std::string& key : c.damaged) {
            // The first byte is the codec's current version, so the value has to be refused for
            // what follows and not for its version.
            backend->putRaw(key, {tk::ValueCodec::kVersion, 0xee});
        }
        auto store = tk::Store::open(backend, StoreSalvage::salvage);
        const tk::Store::Opening& o = store->opening();
        std::set<std::string> dropped = c.dropped;  // besides the damaged keys themselves
        for (const std::string& key : c.damaged) {
            // The opening lists only what salvage dropped on top of the damage: with
            // "236mp3UrlArray" damaged, the other ten keys of 236. c.dropped itself stays whole
            // for the check after the restart.
            dropped.erase(key);
        }
        EXPECT_EQ(std::set<std::string>(o.dropped.begin(), o.dropped.end()), dropped);
        // An empty `said` is found in any text, so this line proves nothing for the favourites;
        // the next one does.
        EXPECT_NE(o.salvage.find(c.said), std::string::npos) << o.salvage;
        EXPECT_EQ(o.salvage.empty(), std::string(c.said).empty()) << o.salvage;
        EXPECT_EQ(store->get("hasLoadArray"), c.hasLoadArray);
        // Written so to the new place: a restart sees the same.
        store.reset();
        // No salvage function is passed here, so the list is right only if the first opening saved
        // its repair.
        store = tk::Store::open(backend);
        EXPECT_EQ(store->get("hasLoadArray"), c.hasLoadArray);
        for (const std::string& key : c.dropped) {
            EXPECT_FALSE(store->has(key)) << key;
        }
        // Everything else is kept as it was.
        auto reference = tk::Store::open(std::make_shared<FakeStoreBackend>());
        fill(*reference);
        for (const std::string& key : reference->keys()) {
            bool lost = c.dropped.contains(key) ||
                        std::find(c.damaged.begin(), c.damaged.end(), key) != c.damaged.end();
            // "hasLoadArray" may differ from the reference by design and has been compared with
            // the case's own list above.
            if (!lost && key != "hasLoadArray") {
                EXPECT_EQ(store->get(key), reference->get(key)) << key;
            }
        }
    }
}

TEST(StoreSalvageTest, OnlyPerLessonKeysBelongToALesson) {
    EXPECT_EQ(StoreSalvage::lessonOf("236mp3UrlArray"), "236");
    EXPECT_EQ(StoreSalvage::lessonOf("7loadFinish"), "7");
    // A key needs digits and then exactly one of the suffixes: "07recordObj12" has the digits but
    // another ending, "236mp3UrlArrays" is one letter too long, and "mp3UrlArray" has no id in
    // front.
    for (const char* key : {"mp3UrlArray", "hasLoadArray", "07recordObj12", "x236assets",
                            "236mp3UrlArrays", "acloadFinish"}) {
        EXPECT_EQ(StoreSalvage::lessonOf(key), "") << key;
    }
}
