/*
 * Tests a key-value store against a fake backend, and the codec that turns its values into bytes.
 * The tests change values through the store or through containers it holds, save, and then look at
 * the batch that reached the backend or at what a freshly opened store reads back. The backend
 * outlives the store and stands for the device, so dropping the store and opening it again on the
 * same backend plays a restart. Lists and large byte buffers have records of their own beside the
 * keys, which is why the tests filter the backend's record names before counting or comparing
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/FakeStoreBackend.h"
#include "toolkit/BytesData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"
#include "toolkit/ValueCodec.h"
#include "toolkit/VirtualScheduler.h"
#include "toolkit/XmlData.h"

using tk::Store;
using tk::Value;
using tk::ValueKind;

namespace {

// The store's own keys among records' keys: not the records that hold a list's items or a byte
// buffer, which are the store's own business.
std::vector<std::string> storeKeys(const std::vector<std::string>& records) {
    // An empty string is a legal key of the store, so it is kept before the first character is
    // looked at. The order of the input is preserved.
    std::vector<std::string> out;
    for (const std::string& key : records) {
        if (key.empty() || (key[0] != '\x01' && key[0] != device::StoreBackend::kDeferredPrefix)) {
            out.push_back(key);
        }
    }
    return out;
}

// Takes anything that iterates as pairs of key and bytes, such as the backend's records(), and
// counts the keys that storeKeys() lets through.
template <typename Records>
std::size_t storeKeyCount(const Records& records) {
    std::vector<std::string> keys;
    for (const auto& [key, bytes] : records) {
        keys.push_back(key);
    }
    return storeKeys(keys).size();
}

// Each test gets a new backend with an empty store on it. Tests that need damaged or refused data
// reach for the backend directly; the others go through the store.
class StoreTest : public testing::Test {
protected:
    std::shared_ptr<FakeStoreBackend> backend = std::make_shared<FakeStoreBackend>();
    std::shared_ptr<Store> store = Store::open(backend);

    // As after a restart: everything not saved is gone, the rest is read back.
    void restart() {
        // The old store has to go first: opening a backend whose store is still alive returns that
        // same store, unsaved changes and all, and nothing would be read back. It also means that
        // no test may hold a second handle to the store across a restart.
        store.reset();
        store = Store::open(backend);
        ASSERT_NE(store, nullptr);
    }

    // Keys the last save wrote or deleted; empty when it wrote nothing.
    std::vector<std::string> writtenBy(const std::function<void()>& change) {
        // Runs the change, saves, and recognises a write by the number of batches having grown. An
        // empty change is useful too: it shows what earlier changes had left to be saved.
        std::size_t before = backend->writes().size();
        change();
        EXPECT_TRUE(store->save());
        // Without this return, back() would report the batch of some earlier save, or be called
        // with no batch there at all.
        if (backend->writes().size() == before) {
            return {};
        }
        EXPECT_EQ(backend->writes().size(), before + 1) << "one save, one batch";
        auto w = backend->writes().back();
        // Written and deleted keys are merged and sorted, so expected lists must be in byte order
        // and the result does not tell a deletion from a write. Tests that care look at the
        // batch's deleted list as well.
        std::vector<std::string> keys = storeKeys(w.upserted);
        std::vector<std::string> deleted = storeKeys(w.deleted);
        keys.insert(keys.end(), deleted.begin(), deleted.end());
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // Two slides of three lines each, nested as list, list, object. The text is numbered by slide
    // and line: at(1).at(2) is the line with "12.mp3" and "Hi 12".
    static Value lesson() {
        // "{id}mp3UrlArray": per slide, per line {mp3, eSub, cSub}.
        auto slide = [](int s) {
            Value lines = Value::list();
            for (int l = 0; l < 3; ++l) {
                std::string n = std::to_string(s) + std::to_string(l);
                lines.asList()->push(Value::object({{"mp3", "app-storage:/236/" + n + ".mp3"},
                                                    {"eSub", "Hi " + n},
                                                    {"cSub", "你好"}}));
            }
            return lines;
        };
        return Value::list({slide(0), slide(1)});
    }
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(StoreTest, EveryKindComesBackAfterARestart) {
    auto xml = tk::XmlData::parse(
        "<?xml version=\"1.0\"?><!-- levels --><list><item name=\"一\" url=\"v1\"/>"
        "<!-- later --><item name=\"二\">text</item></list>");
    ASSERT_NE(xml, nullptr);
    // The factor 7 is odd, so the pattern goes through all 256 byte values before it repeats: 3,
    // 10, 17 and so on, with index 36 giving 255 and index 37 wrapping to 6.
    std::vector<std::uint8_t> samples(70000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    struct Case {
        const char* key;
        Value value;
    };
    // Neighbouring cases differ in ways a careless encoding would lose: 3.0 beside the integers,
    // -0.0, the ends of the integer range, and an observable list beside a plain one. The text
    // with a zero passes its length, 3, because a bare literal would end at the zero.
    const Case cases[] = {
        {"true", Value(true)},
        {"false", Value(false)},
        {"int", Value(42)},
        {"negative int", Value(-3)},
        {"int max", Value(std::numeric_limits<std::int64_t>::max())},
        {"int min", Value(std::numeric_limits<std::int64_t>::min())},
        {"double", Value(0.1 + 0.2)},
        {"integral double", Value(3.0)},
        {"negative zero", Value(-0.0)},
        {"tiny double", Value(std::numeric_limits<double>::denorm_min())},
        {"infinity", Value(-std::numeric_limits<double>::infinity())},
        {"text", Value("请检查网络连接!!!")},
        {"empty text", Value("")},
        {"text with a zero", Value(std::string("a\0b", 3))},
        {"list", Value::list({1, "two", 3.5, Value(), false})},
        {"observable list", Value::observableList({Value::object({{"name", "a"}})})},
        {"empty list", Value::list()},
        {"object", Value::object({{"z", 1}, {"a", Value::list({Value::object()})}, {"", "e"}})},
        {"nested", lesson()},
        {"xml", Value::xml(xml)},
        {"bytes", Value::bytes(samples)},
        {"empty bytes", Value::bytes({})},
    };
    for (const Case& c : cases) {
        // All cases go into one save and one restart, so the values must also come back without
        // disturbing each other.
        store->set(c.key, c.value);
    }
    ASSERT_TRUE(store->save());
    restart();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Value back = store->get(c.key);
        EXPECT_EQ(back.kind(), c.value.kind());
        EXPECT_EQ(back, c.value);
        // As doubles, -0.0 and 0.0 compare equal, so the comparison above could miss a lost sign.
        // Comparing the bits does not.
        if (c.value.kind() == ValueKind::Double) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*back.asNumber()),
                      std::bit_cast<std::uint64_t>(*c.value.asNumber()));
        }
    }
    // Object keys come back in their order; XML with its comments.
    EXPECT_EQ(store->get("object").asObject()->keys(), (Strings{"z", "a", ""}));
    EXPECT_EQ(store->get("xml").asXml()->toString(), xml->toString());
    EXPECT_STREQ(
        store->get("xml").asXml()->doc().child("list").child("item").next_sibling().value(),
        " later ");
    EXPECT_TRUE(store->get("observable list").asList()->isObservable());
    EXPECT_FALSE(store->get("list").asList()->isObservable());
}

TEST_F(StoreTest, NanComesBackBitForBit) {
    // A NaN is unequal even to itself, so the value is made from a fixed bit pattern and checked
    // as bits. The low bits are set to notice a NaN that was replaced by the default one.
    double nan = std::bit_cast<double>(std::uint64_t{0x7ff80000deadbeef});
    store->set("nan", nan);
    ASSERT_TRUE(store->save());
    restart();
    ASSERT_EQ(store->get("nan").kind(), ValueKind::Double);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*store->get("nan").asNumber()),
              std::uint64_t{0x7ff80000deadbeef});
}

TEST_F(StoreTest, IntegersAndDoublesKeepTheirKind) {
    store->set("count", 3);
    store->set("rate", 3.0);
    store->set("half", 2.5);
    ASSERT_TRUE(store->save());
    restart();
    EXPECT_EQ(store->get("count").kind(), ValueKind::Int);
    EXPECT_EQ(store->get("rate").kind(), ValueKind::Double);
    EXPECT_EQ(store->get("count").asInt(), 3);
    // A double holding an integer still reads as one; a fraction does not.
    EXPECT_EQ(store->get("rate").asInt(), 3);
    EXPECT_EQ(store->get("half").asInt(), std::nullopt);
    EXPECT_EQ(store->get("half").asNumber(), 2.5);
    EXPECT_EQ(store->get("count").asNumber(), 3.0);
}

TEST_F(StoreTest, ReadingReturnsTheStoredContainerItself) {
    Value likes = Value::observableList();
    store->set("likeAc", likes);
    // Compares the pointers, not the contents: get() hands out the container that was stored, and
    // the push through the first handle below must therefore show up through the store.
    EXPECT_EQ(store->get("likeAc").asList(), likes.asList());
    likes.asList()->push("line");
    EXPECT_EQ(store->get("likeAc").asList()->size(), 1u);
}

TEST_F(StoreTest, AChangeInPlaceIsSavedWithoutStoringAgain) {
    store->set("236mp3UrlArray", lesson());
    ASSERT_TRUE(store->save());
    restart();

    // The hasAdd flag of a line, inside the lines of a slide, inside the key.
    Value line = store->get("236mp3UrlArray").at(1).at(2);
    ASSERT_NE(line.asObject(), nullptr);
    line.asObject()->set("hasAdd", true);
    // The change was made above, outside the helper, so the empty change only saves. The one key
    // reported is the top one, though the changed object lies two lists below it.
    EXPECT_EQ(writtenBy([] {}), Strings{"236mp3UrlArray"});
    restart();
    EXPECT_EQ(store->get("236mp3UrlArray").at(1).at(2).get("hasAdd").asBool(), true);
    EXPECT_TRUE(store->get("236mp3UrlArray").at(1).at(1).get("hasAdd").isNull());

    // Each later change is seen again, not only the first one after a save.
    for (bool flag : {false, true, false}) {
        // Fetched anew from the reopened store. The handle named line still refers to a container
        // that was read by the store closed above, and changing that one would reach no key.
        Value again = store->get("236mp3UrlArray").at(1).at(2);
        EXPECT_EQ(writtenBy([&] { again.asObject()->set("hasAdd", flag); }),
                  Strings{"236mp3UrlArray"});
    }
    restart();
    EXPECT_EQ(store->get("236mp3UrlArray").at(1).at(2).get("hasAdd").asBool(), false);
}

TEST_F(StoreTest, ChangesInPlaceOfEveryContainerKindAreSaved) {
    auto xml = tk::XmlData::parse("<news><item/></news>");
    store->set("holder", Value::object({{"bytes", Value::bytes({1})},
                                        {"xml", Value::xml(xml)},
                                        {"list", Value::observableList()}}));
    store->set("other", 1);
    ASSERT_TRUE(store->save());

    Value holder = store->get("holder");
    // The changes run in this order on the same holder and build on each other; the checks after
    // the restart expect the sum of them. "other" is never touched and must not turn up in any
    // batch.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"bytes appended",
         [&] { holder.get("bytes").asBytes()->append(std::vector<std::uint8_t>{2}); }},
        {"bytes edited and touched",
         [&] {
             // Writing through the reference from mutableData() goes past the buffer's own
             // methods, so touch() follows the edit to report it. append() above needs no such
             // call.
             holder.get("bytes").asBytes()->mutableData()[0] = 9;
             holder.get("bytes").asBytes()->touch();
         }},
        {"xml edited and touched",
         [&] {
             // doc() hands out the pugixml tree itself, which knows nothing of the store. The edit
             // comes first and touch() after it, as with the bytes.
             holder.get("xml")
                 .asXml()
                 ->doc()
                 .child("news")
                 .append_child(pugi::node_comment)
                 .set_value("n");
             holder.get("xml").asXml()->touch();
         }},
        {"observable list pushed", [&] { holder.get("list").asList()->push("x"); }},
        {"object key removed", [&] { holder.asObject()->remove("missing-is-no-change"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Removing a key the object does not have is no change, so that one case expects an empty
        // batch list; it is told apart by its name.
        Strings expected =
            std::string(name) == "object key removed" ? Strings{} : Strings{"holder"};
        EXPECT_EQ(writtenBy(change), expected);
    }
    restart();
    // The buffer began as {1}, became {1, 2} by the append and {9, 2} by the edit of its first
    // byte.
    EXPECT_EQ(store->get("holder").get("bytes").asBytes()->bytes(),
              (std::vector<std::uint8_t>{9, 2}));
    EXPECT_EQ(store->get("holder").get("xml").asXml()->toString(), "<news><item/><!--n--></news>");
    EXPECT_EQ(store->get("holder").get("list"), Value::observableList({"x"}));
}

TEST_F(StoreTest, OnlyChangedKeysAreWritten) {
    for (int i = 0; i < 50; ++i) {
        store->set("k" + std::to_string(i), Value::list({i, Value::object({{"n", i}})}));
    }
    ASSERT_TRUE(store->save());
    // The batch also carries records for the lists themselves, so its raw size is not the number
    // of keys; storeKeys() leaves the 50.
    EXPECT_EQ(storeKeys(backend->writes().back().upserted).size(), 50u);

    EXPECT_EQ(writtenBy([] {}), Strings{}) << "nothing changed: nothing written";
    EXPECT_EQ(writtenBy([&] { store->get("k7").at(1).asObject()->set("n", 70); }), Strings{"k7"});
    // Three kinds of change in one save: a key replaced by another kind, a list changed in place
    // and a key that is new. They must arrive in a single batch, which writtenBy() checks.
    EXPECT_EQ(writtenBy([&] {
                  store->set("k3", "text");
                  store->get("k9").asList()->push(1);
                  store->set("new", 1);
              }),
              (Strings{"k3", "k9", "new"}));
    // Storing a key again writes it even when nothing in it changed.
    EXPECT_EQ(writtenBy([&] { store->set("k4", store->get("k4")); }), Strings{"k4"});
    // A read is not a change.
    EXPECT_EQ(writtenBy([&] { (void)store->get("k5").at(1).get("n"); }), Strings{});
}

TEST_F(StoreTest, ASharedContainerMarksEveryKeyThatHoldsIt) {
    Value shared = Value::list({1});
    store->set("a", shared);
    // The same list sits in this object twice. A change to it must still name "b" only once, and
    // "c", which does not hold it, not at all.
    store->set("b", Value::object({{"inner", shared}, {"again", shared}}));
    store->set("c", 0);
    ASSERT_TRUE(store->save());

    EXPECT_EQ(writtenBy([&] { shared.asList()->push(2); }), (Strings{"a", "b"}));
    restart();
    EXPECT_EQ(store->get("a"), Value::list({1, 2}));
    EXPECT_EQ(store->get("b").get("inner"), Value::list({1, 2}));
    // Held twice in one value, it comes back as one container held twice.
    EXPECT_EQ(store->get("b").get("inner").asList(), store->get("b").get("again").asList());
}

TEST_F(StoreTest, AContainerTakenOutNoLongerMarksTheKey) {
    Value inner = Value::list();
    // The inner list is held twice here and once more directly under a key of its own. The test
    // lets go of these holds one by one and checks after each stage which keys a change still
    // marks.
    Value outer = Value::list({inner, inner});
    store->set("outer", outer);
    store->set("direct", inner);
    ASSERT_TRUE(store->save());

    // Still held once by the outer list: still part of "outer".
    outer.asList()->removeAt(0);
    ASSERT_TRUE(store->save());
    // Following has to count the holds rather than note just one: with one of two gone, the outer
    // list still contains the inner one and its key must be written.
    EXPECT_EQ(writtenBy([&] { inner.asList()->push(1); }), (Strings{"direct", "outer"}));

    // Index 0 is the remaining hold, since removeAt(0) moved the second one down. With "direct"
    // replaced as well, no key leads to the inner list any more.
    outer.asList()->set(0, "replaced");
    store->set("direct", Value("replaced too"));
    ASSERT_TRUE(store->save());
    // The save just before this matters: without it the replaced keys would still be waiting and
    // would appear in this batch.
    EXPECT_EQ(writtenBy([&] { inner.asList()->push(2); }), Strings{});

    // Removed from an object, and by clearing.
    Value obj = Value::object({{"x", inner}});
    Value list = Value::list({inner});
    store->set("obj", obj);
    store->set("list", list);
    ASSERT_TRUE(store->save());
    obj.asObject()->remove("x");
    list.asList()->clear();
    ASSERT_TRUE(store->save());
    EXPECT_EQ(writtenBy([&] { inner.asList()->push(3); }), Strings{});
}

TEST_F(StoreTest, AContainerChangedBeforeItWasStoredIsStillFollowed) {
    Value early = Value::object();
    early.asObject()->set("a", 1);  // changed while held by nobody
    Value holder = Value::list();
    store->set("holder", holder);
    ASSERT_TRUE(store->save());
    early.asObject()->set("b", 2);
    // The object already carries two changes from the time when no key led to it. Pushing it must
    // begin the following from there, and the change after the save must be noticed like any
    // other.
    EXPECT_EQ(writtenBy([&] { holder.asList()->push(early); }), Strings{"holder"});
    EXPECT_EQ(writtenBy([&] { early.asObject()->set("c", 3); }), Strings{"holder"});
}

TEST_F(StoreTest, CyclesAreStoredAndEndTheWalk) {
    Value ring = Value::list({"head"});
    // The list now contains itself at index 1. Marking keys, encoding and decoding all meet the
    // same container again and have to stop there.
    ring.asList()->push(ring);
    store->set("ring", ring);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(writtenBy([&] { ring.asList()->push(1); }), Strings{"ring"});
    restart();
    Value back = store->get("ring");
    ASSERT_EQ(back.asList()->size(), 3u);
    // The inner reference must lead back to the list just read, not to a copy of it. The size of 3
    // is "head", the list itself and the 1 pushed later.
    EXPECT_EQ(back.at(1).asList(), back.asList());
    // A list that holds itself keeps itself alive. Emptying both the one read back and the
    // original breaks the two cycles, so that they can be freed.
    back.asList()->clear();
    ring.asList()->clear();
}

TEST_F(StoreTest, TwoHandlesShareOneStoreBeforeAnySave) {
    // A second open on the same backend object gives the store that is already open, so the two
    // handles see each other's changes in memory; the check for no writes further down shows that
    // the device has no part in it.
    auto other = Store::open(backend);
    EXPECT_EQ(other, store);
    store->set("hasClick", true);
    EXPECT_EQ(other->get("hasClick").asBool(), true);
    other->set("likeAc", Value::observableList());
    store->get("likeAc").asList()->push("line");
    EXPECT_EQ(other->get("likeAc").asList()->size(), 1u);
    EXPECT_TRUE(backend->writes().empty());

    // Another place is another store.
    auto elsewhere = Store::open(std::make_shared<FakeStoreBackend>());
    EXPECT_NE(elsewhere, store);
    EXPECT_FALSE(elsewhere->has("hasClick"));
}

TEST_F(StoreTest, TheSharedStoreIsTheOneSet) {
    Store::setShared(store);
    EXPECT_EQ(Store::shared(), store);
    // The shared store is state of the whole process. Clearing it here checks that null is
    // accepted and keeps this test's store from reaching the tests after it.
    Store::setShared(nullptr);
    EXPECT_EQ(Store::shared(), nullptr);
}

TEST_F(StoreTest, ANullIsTheSameAsAMissingKey) {
    store->set("getMessagePicture", "app-storage:/VozidaDivezod/getMessagePicture");
    ASSERT_TRUE(store->save());
    // Storing null over a saved value is a deletion. writtenBy() does not tell the two apart, so
    // the batch's deleted list and the records are checked separately.
    EXPECT_EQ(writtenBy([&] { store->set("getMessagePicture", Value()); }),
              Strings{"getMessagePicture"});
    EXPECT_EQ(backend->writes().back().deleted, Strings{"getMessagePicture"});
    EXPECT_FALSE(backend->records().contains("getMessagePicture"));
    // The restart closes each round, so the first round looks at the store that made the deletion
    // and the second at one that read the backend afterwards.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "before a restart" : "after a restart");
        for (const char* key : {"getMessagePicture", "neverWritten"}) {
            EXPECT_FALSE(store->has(key)) << key;
            EXPECT_TRUE(store->get(key).isNull()) << key;
            EXPECT_EQ(store->get(key).asText(), std::nullopt) << key;
        }
        EXPECT_EQ(store->keys(), Strings{});
        restart();
    }
    // Storing null under a key that was never there writes nothing.
    EXPECT_EQ(writtenBy([&] { store->set("neverWritten", Value()); }), Strings{});
}

// An accessor for another kind answers with nullopt or a null pointer and converts nothing: the
// text "finish" is not a bool, and 120.5 does not become text. Callers can treat a value of the
// wrong kind like a missing one.
TEST_F(StoreTest, WrongKindsReadAsMissing) {
    store->set("hasLoadArray", Value::list());
    store->set("236loadFinish", "finish");
    store->set("thisGroupX", 120.5);
    EXPECT_EQ(store->get("236loadFinish").asBool(), std::nullopt);
    EXPECT_EQ(store->get("236loadFinish").asNumber(), std::nullopt);
    EXPECT_EQ(store->get("hasLoadArray").asObject(), nullptr);
    EXPECT_EQ(store->get("hasLoadArray").asText(), std::nullopt);
    EXPECT_EQ(store->get("thisGroupX").asText(), std::nullopt);
    EXPECT_EQ(store->get("thisGroupX").asList(), nullptr);
}

TEST_F(StoreTest, AFailedSaveIsRetriedByTheNext) {
    store->set("a", 1);
    ASSERT_TRUE(store->save());

    // Refuses just the next write. The save that meets it must return false and leave both keys
    // marked, the replaced one and the new one.
    backend->failWrites(1);
    store->set("a", 2);
    store->set("b", Value::list());
    EXPECT_FALSE(store->save());
    EXPECT_TRUE(store->hasUnsavedChanges());
    EXPECT_EQ(backend->failedWrites(), 1);

    // Changes made after the failure go with the retry.
    EXPECT_EQ(writtenBy([&] { store->get("b").asList()->push(1); }), (Strings{"a", "b"}));
    EXPECT_FALSE(store->hasUnsavedChanges());
    restart();
    EXPECT_EQ(store->get("a").asInt(), 2);
    EXPECT_EQ(store->get("b"), Value::list({1}));

    // A failed save keeps following changes in place, too.
    backend->failWrites(1);
    // The push of 2 is refused by the device and the push of 3 comes after the refusal. One later
    // save has to bring both, which the list {1, 2, 3} after the restart shows.
    store->get("b").asList()->push(2);
    EXPECT_FALSE(store->save());
    store->get("b").asList()->push(3);
    EXPECT_TRUE(store->save());
    restart();
    EXPECT_EQ(store->get("b"), Value::list({1, 2, 3}));
}

TEST_F(StoreTest, ASaveLaterIsWrittenAfterTheCallWithTheValuesAsTheyWereThen) {
    // The scheduler must exist before saveLater() is called and is never handed to the store. The
    // answer arrives only when runPending() is called, which lets the test look at the state in
    // between.
    tk::VirtualScheduler scheduler;
    store->set("gone", 1);
    ASSERT_TRUE(store->save());
    // Ten bytes over the codec's limit for shared bytes, so that the buffer gets a record of its
    // own instead of being written inside its key.
    const std::vector<std::uint8_t> ones(tk::ValueCodec::kSharedBytes + 10, 1);
    Value samples = Value::bytes(ones);
    store->set("07recordObj00", Value::object({{"recordByte", samples}, {"times", 3}}));
    store->set("gone", Value());
    std::vector<bool> answers;
    const std::size_t before = backend->writes().size();

    store->saveLater([&](bool written) { answers.push_back(written); });
    EXPECT_EQ(backend->writes().size(), before);
    EXPECT_TRUE(answers.empty()) << "answered inside the call";
    // Once handed over, the changes no longer count as unsaved, although the backend has not
    // written them yet. If the write is refused they are marked again, as the next test shows.
    EXPECT_FALSE(store->hasUnsavedChanges());
    // Changed in place before the device wrote it: the write keeps what was saved, the change
    // waits for the next save.
    samples.asBytes()->mutableData()[0] = 9;
    samples.asBytes()->touch();
    // Readers see the new byte at once; only the pending write must stay with the old ones.
    EXPECT_EQ(samples.asBytes()->bytes()[0], 9);
    EXPECT_TRUE(store->hasUnsavedChanges());

    scheduler.runPending();
    EXPECT_EQ(answers, std::vector<bool>{true});
    ASSERT_EQ(backend->writes().size(), before + 1);
    // The samples in a record of their own, beside the key that holds them.
    Strings upserted = backend->writes().back().upserted;
    // The order matters: the buffer's record comes before the key that refers to it. Its content
    // is compared with the untouched ones, so the 9 written in the meantime must not be in it.
    ASSERT_EQ(upserted.size(), 2u);
    EXPECT_EQ(upserted[1], "07recordObj00");
    EXPECT_EQ(upserted[0][0], device::StoreBackend::kDeferredPrefix);
    EXPECT_EQ(backend->writes().back().deleted, Strings{"gone"});
    EXPECT_EQ(backend->records().at(upserted[0]), ones);

    ASSERT_TRUE(store->save());
    restart();
    EXPECT_EQ(store->get("07recordObj00").get("recordByte").asBytes()->bytes()[0], 9);
    EXPECT_FALSE(store->has("gone"));
}

TEST_F(StoreTest, ASaveWaitsForTheSaveLaterBeforeAndARefusedOneIsWrittenAgain) {
    tk::VirtualScheduler scheduler;
    store->set("a", 1);
    store->set("b", 1);
    ASSERT_TRUE(store->save());

    // In the order they were made, though the first is not written yet.
    store->set("a", 2);
    store->saveLater();
    store->set("a", 3);
    // save() may not overtake the waiting write of 2, or that one would land last and undo the 3.
    // It finishes the waiting write first, so none is left when it returns.
    ASSERT_TRUE(store->save());
    EXPECT_EQ(backend->waitingWrites(), 0u);
    // Whatever the earlier saveLater() still had to report runs now, after the newer save, and
    // must not bring the old value back.
    scheduler.runPending();
    restart();
    EXPECT_EQ(store->get("a").asInt(), 3);

    // Refused: said as for a save, and marked again for the next one, deletion included.
    backend->failWrites(1);
    store->set("a", 4);
    store->set("b", Value());
    store->saveLater();
    scheduler.runPending();
    EXPECT_TRUE(store->saveFailing());
    EXPECT_TRUE(store->hasUnsavedChanges());
    // No new change is made here: both keys come from the refused batch. "b" is in the list as a
    // deletion, which would be lost if only keys with a value were marked again.
    EXPECT_EQ(writtenBy([] {}), (Strings{"a", "b"}));
    EXPECT_FALSE(store->saveFailing());
    restart();
    EXPECT_EQ(store->get("a").asInt(), 4);
    EXPECT_FALSE(store->has("b"));
}

TEST(ValueCodecTest, PartsJoinToTheSameForm) {
    Value big = Value::bytes(std::vector<std::uint8_t>(tk::ValueCodec::kSharedBytes, 7));
    // The sizes lie below the limit for shared bytes, exactly on it and one above, and the last
    // list holds the same buffer twice, with text between the large parts. Joining the parts must
    // give byte for byte what encode() gives in one piece.
    const std::vector<Value> values = {
        Value(1),
        Value::bytes({1, 2, 3}),
        big,
        Value::object({{"recordByte", big}, {"times", 600}}),
        Value::list({Value::bytes(std::vector<std::uint8_t>(tk::ValueCodec::kSharedBytes + 1, 3)),
                     "between", big, big}),
    };
    for (const Value& v : values) {
        SCOPED_TRACE(testing::PrintToString(v));
        auto parts = tk::ValueCodec::encodeParts(v);
        ASSERT_TRUE(parts);
        EXPECT_EQ(tk::ValueCodec::join(*parts), *tk::ValueCodec::encode(v));
    }
}

// The counterpart to the tests above: neither a new key nor a new value for a saved key may reach
// the device without a save. "kept" falls back from 3 to 1.
TEST_F(StoreTest, WhatWasNotSavedIsGoneAfterARestart) {
    store->set("kept", 1);
    ASSERT_TRUE(store->save());
    store->set("lost", 2);
    store->set("kept", 3);
    restart();
    EXPECT_EQ(store->get("kept").asInt(), 1);
    EXPECT_FALSE(store->has("lost"));
}

TEST_F(StoreTest, AValueOutlivesItsStore) {
    // The object inside the list matters: both levels were followed by the store, and both are
    // changed after it is gone.
    Value likes = Value::list({Value::object()});
    store->set("likeAc", likes);
    store.reset();
    // The store's keys are gone; changing the value must not reach them.
    likes.at(0).asObject()->set("hasAdd", true);
    likes.asList()->push(1);
    EXPECT_EQ(likes.asList()->size(), 2u);
}

TEST_F(StoreTest, ATooDeepValueFailsAloneAndTheRestIsSaved) {
    Value deep = Value::list();
    Value tip = deep;
    // Adds kMaxDepth + 1 lists below the first, so the chain is too deep by more than one and the
    // codec must refuse it.
    for (int i = 0; i < tk::ValueCodec::kMaxDepth + 1; ++i) {
        Value next = Value::list();
        tip.asList()->push(next);
        tip = next;
    }
    store->set("deep", deep);
    store->set("fine", 1);
    // A false here does not mean that nothing was written: the batch went out with "fine" in it.
    // The key that could not be encoded stays marked, so hasUnsavedChanges() remains true.
    EXPECT_FALSE(store->save());
    EXPECT_TRUE(store->hasUnsavedChanges());
    EXPECT_EQ(backend->writes().back().upserted, Strings{"fine"});
    EXPECT_FALSE(backend->records().contains("deep"));
    // Unwinding a deep chain one link at a time keeps destruction off the stack.
    while (!deep.asList()->empty()) {
        // The rest of the chain needs this second owner before the clear; otherwise clear() would
        // release all of it at once, each list destroying the next inside its own destructor.
        Value next = deep.at(0);
        deep.asList()->clear();
        deep = next;
    }
}

TEST_F(StoreTest, OneContainerInTwoStoresIsFollowedByBoth) {
    auto otherBackend = std::make_shared<FakeStoreBackend>();
    auto other = Store::open(otherBackend);
    Value shared = Value::list();
    store->set("x", shared);
    other->set("y", shared);
    ASSERT_TRUE(store->save());
    ASSERT_TRUE(other->save());
    shared.asList()->push(1);
    // One store's save must not hide the change from the other.
    EXPECT_EQ(writtenBy([] {}), Strings{"x"});
    ASSERT_TRUE(other->save());
    EXPECT_EQ(storeKeys(otherBackend->writes().back().upserted), Strings{"y"});
}

TEST_F(StoreTest, AValueThatCannotBeReadSetsTheDataAsideAndKeepsTheRest) {
    store->set("likeAc", Value::list({"line"}));
    store->set("hasClick", true);
    ASSERT_TRUE(store->save());
    // The store is closed before the damage is done, because the data is read when a store is
    // opened; an open one would not notice it.
    store.reset();
    // The version byte is right, so the value gets past the version check and is refused for what
    // follows.
    const std::vector<std::uint8_t> garbage = {tk::ValueCodec::kVersion, 0xee, 1, 2};
    backend->putRaw("damaged", garbage);
    const auto before = backend->records();

    store = Store::open(backend);
    EXPECT_TRUE(store->setAsidePath().has_value());
    // Nothing is lost: all of it, the damaged value too, is kept aside as it was...
    EXPECT_EQ(backend->asideRecords(), before);
    // ...and what could be read goes on in the new place.
    EXPECT_EQ(store->get("likeAc"), Value::list({"line"}));
    EXPECT_FALSE(store->has("damaged"));
    // "likeAc" and "hasClick" are left. The list has records beside its key, so the keys are
    // counted through the helper.
    EXPECT_EQ(storeKeyCount(backend->records()), 2u);
    EXPECT_FALSE(backend->records().contains("damaged"));
    // Opening has already written the readable values to the new place; nothing waits for a first
    // save. Compare the salvage test below, where that write is refused.
    EXPECT_FALSE(store->hasUnsavedChanges());
}

TEST_F(StoreTest, ASaveRefusedSaysSoUntilOneGoesThrough) {
    std::vector<bool> told;
    auto watch = store->saveFailing().subscribe([&](bool failing) { told.push_back(failing); });
    store->set("a", 1);
    // A negative count refuses every write until failWrites(0) lifts it.
    backend->failWrites(-1);
    EXPECT_FALSE(store->save());
    store->set("b", 2);
    EXPECT_FALSE(store->save());
    EXPECT_TRUE(store->saveFailing());
    EXPECT_NE(store->lastError(), "");
    // Nothing new to write while failing still tries what is waiting.
    EXPECT_FALSE(store->save());
    backend->failWrites(0);
    EXPECT_TRUE(store->save());
    EXPECT_FALSE(store->saveFailing());
    // Three saves failed, yet the subscriber heard true once: it is told when the state changes,
    // not for each failure.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // Both values are plain numbers and need no records beside their keys, so the raw record count
    // can be used here.
    EXPECT_EQ(backend->records().size(), 2u);
}

TEST_F(StoreTest, APlaceThatCannotBeReadStartsEmptyAndIsNeverWritten) {
    store->set("likeAc", Value::list({"line"}));
    ASSERT_TRUE(store->save());
    const auto before = backend->records();
    store.reset();
    // Makes the reading itself fail, unlike a single damaged value, where the rest can be kept.
    // The store cannot know what the device holds, so it must not write over it.
    backend->failNextLoad();
    store = Store::open(backend);
    EXPECT_FALSE(store->opening().readWhole);
    EXPECT_FALSE(store->has("likeAc"));
    EXPECT_NE(store->describeOpening().find("saves nothing"), std::string::npos)
        << store->describeOpening();
    // A list stored now would overwrite the one the device still holds.
    store->set("likeAc", Value::list());
    // The backend was not told to refuse writes, so this false comes from the store. The records
    // compared below must be exactly those from before.
    EXPECT_FALSE(store->save());
    EXPECT_TRUE(store->saveFailing());
    EXPECT_EQ(backend->records(), before);
}

TEST_F(StoreTest, ASalvageDropsWhatNoLongerHoldsTogetherAndSaysWhat) {
    // Three keys that go together; "a2" will be damaged.
    for (const char* key : {"a1", "a2", "a3", "other"}) {
        store->set(key, Value::list({key}));
    }
    store->set("index", Value::list({"a", "b"}));
    ASSERT_TRUE(store->save());
    store.reset();
    // "a2" is overwritten with damage, while "b2" was never stored and exists only as damage. The
    // salvage is told of both alike.
    backend->putRaw("a2", {tk::ValueCodec::kVersion, 0xee});
    backend->putRaw("b2", {tk::ValueCodec::kVersion, 0xee});

    std::vector<std::string> toldLost;
    // Runs while the store is being opened, with the unreadable keys in hand. It may delete keys
    // and change values in place; the text it returns becomes part of describeOpening().
    auto salvage = [&](Store& s, const std::vector<std::string>& lost) {
        toldLost = lost;
        s.set("a1", Value());
        s.set("a3", Value());
        s.get("index").asList()->removeAt(0);  // in place
        return std::string("group a is made again");
    };
    backend->failWrites(1);  // the new place cannot take it at once
    store = Store::open(backend, salvage);
    EXPECT_EQ(toldLost, (Strings{"a2", "b2"}));
    const Store::Opening& o = store->opening();
    EXPECT_EQ(o.unreadable, (Strings{"a2", "b2"}));
    EXPECT_EQ(o.dropped, (Strings{"a1", "a3"}));
    // Six keys were on the device: two could not be read, the salvage dropped two, and "other" and
    // "index" remain. A value changed in place, as "index" was, counts as kept.
    EXPECT_EQ(o.kept, 2u);
    EXPECT_TRUE(o.rewritePending);
    const std::string line = store->describeOpening();
    for (const char* part :
         {"kept: 2 values", "could not be read: 2 (a2, b2)", "no longer hold together: 2 (a1, a3)",
          "group a is made again", "written at the next save"}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " in: " << line;
    }
    // The old data has been moved aside and the write to the new place was refused, so for now the
    // kept values exist only in the store. rewritePending says so, and the save below brings them
    // to the device.
    EXPECT_TRUE(backend->records().empty()) << "the damaged data is all aside";

    ASSERT_TRUE(store->save());
    restart();
    EXPECT_EQ(store->keys().size(), 2u);
    EXPECT_EQ(store->get("index"), Value::list({"b"}));
    EXPECT_EQ(store->get("other"), Value::list({"other"}));
    // The reopened store starts from the rewritten place, so the earlier damage must not be
    // reported again.
    EXPECT_TRUE(store->opening().unreadable.empty());
}

TEST_F(StoreTest, RandomChangesAlwaysReachTheDevice) {
    // Containers form a graph with sharing but no cycles: a container only ever holds containers
    // made after it. After every save, what the device holds must equal what the store holds.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A fixed seed and a plain remainder give the same steps on every run, so a failure can be
        // repeated from the seed and step in its message.
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        std::vector<Value> pool;
        for (int i = 0; i < 40; ++i) {
            switch (pick(3)) {
                case 0:
                    pool.push_back(Value::list());
                    break;
                case 1:
                    pool.push_back(Value::object());
                    break;
                default:
                    pool.push_back(Value::bytes({}));
            }
        }
        const std::vector<std::string> keys = {"a", "b", "c", "d", "e"};
        // Gives a number or, about half the time, a container from further along the pool, which
        // keeps the graph free of cycles. With 40 entries and from = 38, pick(1) is 0 and the
        // result is pool[39]; for 39 nothing lies beyond, so it is always a number.
        auto laterOrScalar = [&](std::size_t from) -> Value {
            if (from + 1 < pool.size() && pick(2) == 0) {
                return pool[from + 1 + pick(pool.size() - from - 1)];
            }
            return Value(static_cast<int>(rng() % 100));
        };
        for (int step = 0; step < 3000; ++step) {
            std::size_t i = pick(pool.size());
            Value& c = pool[i];
            if (pick(20) == 0) {
                const std::string& key = keys[pick(keys.size())];
                // About a quarter of these steps delete the key, a quarter store a number and half
                // store the container, so keys often come to share containers and let go of them
                // again.
                store->set(key, pick(4) == 0 ? Value() : (pick(3) == 0 ? Value(step) : c));
            } else if (auto l = c.asList()) {
                switch (pick(5)) {
                    case 0:
                        l->push(laterOrScalar(i));
                        break;
                    case 1:
                        // One more than the size, so that inserting at the very end can happen
                        // too; it also keeps pick() from dividing by zero on an empty list.
                        l->insert(pick(l->size() + 1), laterOrScalar(i));
                        break;
                    case 2:
                        if (!l->empty()) {
                            l->set(pick(l->size()), laterOrScalar(i));
                        }
                        break;
                    case 3:
                        if (!l->empty()) {
                            l->removeAt(pick(l->size()));
                        }
                        break;
                    default:
                        // Only about one list step in fifty clears, or the lists would seldom grow
                        // long enough to be interesting.
                        if (pick(10) == 0) {
                            l->clear();
                        }
                }
            } else if (auto o = c.asObject()) {
                // Six possible names, 'p' to 'u', so that sets often replace a value and removes
                // often find one, while some removes hit a name that is not there.
                std::string k(1, static_cast<char>('p' + pick(6)));
                if (pick(3) == 0) {
                    o->remove(k);
                } else {
                    o->set(k, laterOrScalar(i));
                }
            } else if (auto b = c.asBytes()) {
                b->append(std::vector<std::uint8_t>{static_cast<std::uint8_t>(step)});
            }
            if (pick(15) == 0) {
                // Only with something to save: otherwise no write would take place, the planned
                // refusal would stay in the backend and the save would not return false. The save
                // after it must then bring everything the refused one carried.
                if (pick(10) == 0 && store->hasUnsavedChanges()) {
                    backend->failWrites(1);
                    EXPECT_FALSE(store->save());
                }
                ASSERT_TRUE(store->save());
                // What the device holds, read back as the next start reads it.
                auto copy = std::make_shared<FakeStoreBackend>();
                for (const auto& [key, bytes] : backend->records()) {
                    copy->putRaw(key, bytes);
                }
                auto onDevice = Store::open(copy);
                ASSERT_TRUE(onDevice->opening().unreadable.empty()) << "at step " << step;
                for (const std::string& key : keys) {
                    // A key the store does not have must have no record either; otherwise a
                    // deleted value would come back at the next start.
                    if (!store->has(key)) {
                        EXPECT_FALSE(backend->records().contains(key))
                            << key << " at step " << step;
                        continue;
                    }
                    ASSERT_TRUE(backend->records().contains(key)) << key << " at step " << step;
                    ASSERT_EQ(onDevice->get(key), store->get(key)) << key << " at step " << step;
                }
            }
        }
    }
}

TEST(ValueCodecTest, RefusesAnythingItDidNotWrite) {
    Value sample = Value::object({{"list", Value::list({1, 2.5, "x", Value::bytes({1, 2})})},
                                  {"xml", Value::xml(tk::XmlData::parse("<a b='c'/>"))}});
    auto bytes = tk::ValueCodec::encode(sample);
    ASSERT_TRUE(bytes.has_value());
    auto back = tk::ValueCodec::decode(*bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, sample);

    // Every cut-off prefix, a wrong version, a byte too many.
    for (std::size_t n = 0; n < bytes->size(); ++n) {
        std::vector<std::uint8_t> cut(bytes->begin(), bytes->begin() + static_cast<long>(n));
        EXPECT_FALSE(tk::ValueCodec::decode(cut).has_value()) << "prefix of " << n;
    }
    auto wrongVersion = *bytes;
    wrongVersion[0] = tk::ValueCodec::kVersion + 1;
    EXPECT_FALSE(tk::ValueCodec::decode(wrongVersion).has_value());
    auto extra = *bytes;
    extra.push_back(0);
    EXPECT_FALSE(tk::ValueCodec::decode(extra).has_value());

    // Damaged counts and references.
    const std::vector<std::vector<std::uint8_t>> damaged = {
        {tk::ValueCodec::kVersion, 6, 0xff, 0xff, 0xff, 0xff, 0x0f},  // a list far too long
        {tk::ValueCodec::kVersion, 11, 0},                            // a reference to nothing
        {tk::ValueCodec::kVersion, 3, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0x01},                          // an endless varint
        {tk::ValueCodec::kVersion, 99},  // an unknown tag
        // A key twice in one object: never written so; read, its first value would be lost.
        {tk::ValueCodec::kVersion, 8, 2, 1, 'a', 0, 1, 'a', 1},
        // A cycle (an object holding a list that holds the object), then damage: nothing of it
        // may stay behind (LeakSanitizer in the sanitizer build).
        {tk::ValueCodec::kVersion, 8, 2, 1, 'a', 6, 1, 11, 0, 1, 'b', 99},
        // The same cycle complete, with a byte too many.
        {tk::ValueCodec::kVersion, 8, 1, 1, 'a', 6, 1, 11, 0, 0},
    };
    for (const auto& d : damaged) {
        EXPECT_FALSE(tk::ValueCodec::decode(d).has_value());
    }
}

TEST(ValueCodecTest, RefusesNestingTooDeepToRead) {
    std::vector<std::uint8_t> deep = {tk::ValueCodec::kVersion};
    // The bytes are complete and well formed apart from the nesting, which goes past the limit, so
    // depth is the one reason to refuse them.
    for (int i = 0; i < tk::ValueCodec::kMaxDepth + 5; ++i) {
        deep.push_back(6);  // a list of one...
        deep.push_back(1);
    }
    deep.push_back(0);  // ...ending in null
    EXPECT_FALSE(tk::ValueCodec::decode(deep).has_value());
}

TEST_F(StoreTest, AChangeToOneItemOfALongListWritesAboutThatItem) {
    // A lesson's lines as the downloader keeps them: 1000 lines of some 100 bytes.
    auto line = [](int i) {
        return Value::object(
            {{"mp3", "app-storage:/MirelQuenlyeEnglish/236/mp3" + std::to_string(i)},
             {"eSub", "Could I have a cup of coffee, please? " + std::to_string(i)},
             {"cSub", "请给我一杯咖啡好吗？"}});
    };
    Value lines = Value::list();
    for (int i = 0; i < 1000; ++i) {
        lines.asList()->push(line(i));
    }
    // The long list lies inside another list beside a short one, so the saving must find the
    // changed item below the top level too.
    store->set("236mp3UrlArray", Value::list({lines, Value::list({"tail"})}));
    ASSERT_TRUE(store->save());
    // The first change is thus made to a list that was read back, so small writes must also work
    // when the store has not written the list itself in this run.
    restart();

    struct Case {
        const char* name;
        std::function<void(tk::ListData&)> change;
    };
    // The cases run one after another on the same list, each starting from what the one before
    // left on the device. Removing or inserting near the front shifts all later items, which must
    // not cause them to be written again.
    const Case cases[] = {
        {"one appended", [&](tk::ListData& l) { l.push(line(1000)); }},
        {"the first taken off", [](tk::ListData& l) { l.removeAt(0); }},
        {"one replaced", [&](tk::ListData& l) { l.set(500, line(-1)); }},
        {"one put in between", [&](tk::ListData& l) { l.insert(300, line(-2)); }},
        {"one put first", [&](tk::ListData& l) { l.insert(0, line(-3)); }},
        {"one flag set in place",
         [](tk::ListData& l) { l.at(10).asObject()->set("hasAdd", true); }},
        {"one number in place, twice",
         [](tk::ListData& l) {
             l.at(20).asObject()->set("n", 1);
             l.at(21).asObject()->set("n", 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = store->get("236mp3UrlArray").at(0).asList();
        ASSERT_NE(list, nullptr);
        c.change(*list);
        // Taken before the restart, this handle keeps the changed containers alive; the reopened
        // store reads its own, so the comparison at the end is between two separate values.
        const Value expected = store->get("236mp3UrlArray");
        const std::size_t before = backend->writes().size();
        ASSERT_TRUE(store->save());
        ASSERT_EQ(backend->writes().size(), before + 1);
        std::size_t bytes = 0;
        // Counts every record written, the store's own included, with the length of its name. One
        // line is somewhat over 100 bytes and the whole list over 100,000, so 400 leaves room for
        // two changed lines and some bookkeeping.
        for (const std::string& key : backend->writes().back().upserted) {
            bytes += key.size() + backend->records().at(key).size();
        }
        EXPECT_LT(bytes, 400u) << "the list was written whole";
        restart();
        EXPECT_EQ(store->get("236mp3UrlArray"), expected);
    }
}

// The second list is created by a store that only read the first one back. Were it given the same
// records as the empty list, "empty" would return with the two items of "full".
TEST_F(StoreTest, AnEmptyListKeepsItsOwnRecordsAfterARestart) {
    store->set("empty", Value::list());
    ASSERT_TRUE(store->save());
    restart();
    store->set("full", Value::list({Value(1), Value(2)}));
    ASSERT_TRUE(store->save());
    restart();
    EXPECT_EQ(store->get("empty").asList()->size(), 0u);
    EXPECT_EQ(store->get("full").asList()->size(), 2u);
}

TEST_F(StoreTest, SavesLaterOneAfterAnotherKeepAListWhole) {
    // Each save is compared with the one before it, even while that one is still on its way: a
    // save compared with what the device had confirmed gave an item two records.
    tk::VirtualScheduler scheduler;
    Value list = Value::list({Value("x0"), Value("x1")});
    store->set("queue", list);
    ASSERT_TRUE(store->save());
    list.asList()->removeAt(0);
    // The first of three saves. Its answer comes only from runPending(), by which time the second
    // save has been requested, and the answer then adds "z" and asks for the third.
    store->saveLater([&](bool) {
        // Made while the next save waits on the device.
        list.asList()->push(Value("z"));
        store->saveLater();
    });
    list.asList()->push(Value("y"));
    store->saveLater();
    // Two rounds are needed: the first delivers the answer that starts the third save, and the
    // second sees that save through. A restart after one round could miss "z".
    backend->wait();
    scheduler.runPending();
    backend->wait();
    scheduler.runPending();
    restart();
    // "x0" was removed before the first save, "y" came with the second and "z" with the third. An
    // item with two records would show up twice or in the wrong place here.
    EXPECT_EQ(store->get("queue"), Value::list({Value("x1"), Value("y"), Value("z")}));
}
