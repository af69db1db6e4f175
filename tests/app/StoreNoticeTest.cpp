#include <gtest/gtest.h>

#include "support/AppFixture.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"
#include "toolkit/Screen.h"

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
        notice = stage.findByName("storeNotice");
        ASSERT_NE(notice, nullptr);
    }
    bool shown() const { return notice->visibleOnStage(); }
    bool onTop() const { return stage.children().back().get() == notice; }

    tk::Node* notice = nullptr;
};

TEST_F(StoreNotice, ShowsOverEveryScreenWhileSavingFailsAndGoesWhenASaveSucceeds) {
    EXPECT_FALSE(shown());
    navigator().push(tk::ScreenClass::of<Covering>("Covering"));
    scheduler.runPending();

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
    scheduler.advance(CorvanEnglish::kSaveRetryMs - 1);
    EXPECT_TRUE(shown());
    scheduler.advance(1);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(device.storeBackend->records().contains("hasClick"));

    // And it comes back at the next refusal.
    device.storeBackend->failWrites(1);
    Config::per->set("hasClick", false);
    EXPECT_FALSE(Config::per->save());
    EXPECT_TRUE(shown());
    EXPECT_TRUE(Config::per->save());
    EXPECT_FALSE(shown());
}
