/*
 * Checks the two notices that tell the learner about trouble with stored records. The first
 * appears when a save is refused and stays until one succeeds, whether the caller or the
 * application's own retry makes it. The second appears when damaged data is found, at start or on
 * a later read, and leaves after a set time. Both are driven through a fake backend that refuses
 * writes or alters raw records, with a scheduler the tests move by hand.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/AppFixture.h"
#include "toolkit/BytesData.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"
#include "toolkit/Screen.h"
#include "toolkit/ValueCodec.h"

namespace {

// A full-screen lesson screen standing in for any screen pushed over the home screen.
class Covering : public tk::Screen {
public:
    Covering() : tk::Screen("covering") {
        auto* back = add<tk::Rect>("coveringBack");
        back->setSize(750, 1334);
    }
};

}  // namespace

class StoreNotice : public AppFixture {
protected:
    void SetUp() override {
        device.package.provide("XML/navigator.xml", "<xml/>");
        start();
        // The node exists from the start and is merely hidden, so the pointer can be taken once
        // for the whole test. The stage owns it.
        notice = stage.findByName("storeNotice");
        ASSERT_NE(notice, nullptr);
    }
    bool shown() const { return notice->visibleOnStage(); }
    // The last child of the stage is drawn above its siblings.
    bool onTop() const { return stage.children().back().get() == notice; }

    tk::Node* notice = nullptr;
};

TEST_F(StoreNotice, ShowsOverEveryScreenWhileSavingFailsAndGoesWhenASaveSucceeds) {
    EXPECT_FALSE(shown());
    navigator().push(tk::ScreenClass::of<Covering>("Covering"));
    scheduler.runPending();

    // A count of -1 refuses writes until it is changed, while the 1 used further down refuses a
    // single write.
    device.storeBackend->failWrites(-1);
    Config::per->set("hasClick", true);
    EXPECT_FALSE(Config::per->save());
    EXPECT_TRUE(shown());
    EXPECT_TRUE(onTop());
    auto* text = dynamic_cast<tk::Label*>(notice->findByName("storeNoticeText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "无法保存学习记录，请检查存储空间");
    // It takes no touch from the screen below.
    auto [x, y] = centre(notice);
    tk::Node* hit = stage.hitTest(x, y);
    ASSERT_NE(hit, nullptr);
    EXPECT_FALSE(notice->contains(hit)) << hit->name();

    // Space comes back: the application's own retry writes what waited, with no other save.
    device.storeBackend->failWrites(0);
    // The clock has not moved since the refused save, so the retry is due after exactly
    // kSaveRetryMs; one millisecond earlier the notice must still be there.
    scheduler.advance(CorvanEnglish::kSaveRetryMs - 1);
    EXPECT_TRUE(shown());
    scheduler.advance(1);
    EXPECT_FALSE(shown());
    // Looks in the backend itself, since a hidden notice alone would not prove that the value was
    // written.
    EXPECT_TRUE(device.storeBackend->records().contains("hasClick"));

    // And it comes back at the next refusal.
    device.storeBackend->failWrites(1);
    Config::per->set("hasClick", false);
    EXPECT_FALSE(Config::per->save());
    EXPECT_TRUE(shown());
    // No value is set in between: the refused change is still waiting, and this save writes it.
    EXPECT_TRUE(Config::per->save());
    EXPECT_FALSE(shown());
}

class StoreDamageNotice : public AppFixture {
protected:
    // A new run on the stored data after `damage` was done to it.
    void startAfter(const std::function<void(FakeStoreBackend&)>& damage) {
        // The damage has to fall between two runs. The application stops and Config lets go of the
        // store before the raw records change; only then is the store reopened and handed to a new
        // start.
        stop();
        Config::per.reset();
        damage(*device.storeBackend);
        device.reopenStore();
        resetConfig();
        start();
    }
};

TEST_F(StoreDamageNotice, AStoreSetAsideAtStartIsToldOnceAboveEverythingForAWhile) {
    device.package.provide("XML/navigator.xml", "<xml/>");
    start();
    Config::per->set("hasClick", true);
    ASSERT_TRUE(Config::per->save());

    struct Case {
        const char* name;
        std::function<void(FakeStoreBackend&)> damage;
        const char* text;  // nullptr: no notice
    };
    // The cases run in order on the same device, each starting from what the one before left. The
    // empty damage functions check that a store already repaired is not reported again.
    const Case cases[] = {
        {"a value that cannot be read",
         [](FakeStoreBackend& b) {
             // Spoils one record of a store that otherwise reads well, hence the text saying that
             // the rest was kept.
             b.putRaw("hasClick", {0xEE, 0x01});
         },
         "部分学习记录已损坏，已另存并保留其余记录"},
        {"the next start, on the store made anew", [](FakeStoreBackend&) {}, nullptr},
        {"a place that is not a store at all", [](FakeStoreBackend& b) { b.damageNextLoad(); },
         "学习记录已损坏，已另存并重新开始"},
        {"and the start after it", [](FakeStoreBackend&) {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfter(c.damage);
        tk::Node* notice = stage.findByName("storeDamageNotice");
        if (c.text == nullptr) {
            // With nothing to report the node may be absent altogether, so a missing one counts as
            // hidden.
            EXPECT_TRUE(notice == nullptr || !notice->visibleOnStage());
            continue;
        }
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->visibleOnStage());
        EXPECT_EQ(stage.children().back().get(), notice) << "above the start-up picture too";
        auto* text = dynamic_cast<tk::Label*>(notice->findByName("storeDamageNoticeText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), c.text);
        auto [x, y] = centre(notice);
        tk::Node* hit = stage.hitTest(x, y);
        // Touches must pass through; hitting nothing at all is also accepted.
        EXPECT_TRUE(hit == nullptr || !notice->contains(hit));

        scheduler.advance(CorvanEnglish::kDamageNoticeMs - 1);
        EXPECT_TRUE(notice->visibleOnStage());
        scheduler.advance(1);
        EXPECT_FALSE(notice->visibleOnStage());
    }
}

TEST_F(StoreDamageNotice, ARecordingFoundDamagedWhenFirstReadIsToldAsAtStart) {
    device.package.provide("XML/navigator.xml", "<xml/>");
    start();
    // The samples are exactly kOwnRecordBytes long, which the test relies on to have them stored
    // in a record of their own, read on demand.
    Config::per->set("07recordObj00",
                     tk::Value::object({{"recordByte", tk::Value::bytes(std::vector<std::uint8_t>(
                                                           tk::ValueCodec::kOwnRecordBytes, 7))},
                                        {"times", 5}}));
    Config::per->set("hasClick", true);
    ASSERT_TRUE(Config::per->save());
    startAfter([](FakeStoreBackend&) {});
    // The new run has not read the samples yet.
    EXPECT_EQ(stage.findByName("storeDamageNotice"), nullptr);

    // The device loses the samples while the application runs; the recording step reads them.
    for (const auto& [key, bytes] : FakeStoreBackend::Records(device.storeBackend->records())) {
        // The loop walks a copy of the records, so dropping entries from the backend does not
        // disturb it.
        if (key[0] == device::StoreBackend::kDeferredPrefix) {
            device.storeBackend->dropRaw(key);
        }
    }
    // This read is what discovers the loss. It yields empty bytes instead of failing, and by the
    // time it returns the notice is up and the whole recording entry is gone.
    EXPECT_TRUE(Config::per->get("07recordObj00").get("recordByte").asBytes()->bytes().empty());
    tk::Node* notice = stage.findByName("storeDamageNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->visibleOnStage());
    auto* text = dynamic_cast<tk::Label*>(notice->findByName("storeDamageNoticeText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "部分学习记录已损坏，已另存并保留其余记录");
    EXPECT_FALSE(Config::per->has("07recordObj00"));
    EXPECT_EQ(Config::per->get("hasClick").asBool(), true);
    // The copy set aside holds the intact values too, not just the damaged entry.
    EXPECT_TRUE(device.storeBackend->asideRecords().contains("hasClick")) << "not set aside";
}
