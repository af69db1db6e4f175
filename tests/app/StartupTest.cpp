/*
 * Tests what the application does at start and with the back key: which data it takes from the
 * store or from packaged files, how the key releases and pops screens, and which start picture
 * fits a system and height. The fixture keeps the simulated device across a restart, so a later
 * start sees what an earlier one saved. Each test calls start itself, after it has arranged the
 * package.
 */
#include <gtest/gtest.h>

#include "app/BackKeyTarget.h"
#include "app/StartupPictureChooser.h"
#include "support/AppFixture.h"
#include "toolkit/ListData.h"
#include "toolkit/XmlData.h"

namespace {

const char* kGrammar = R"(<?xml version="1.0" encoding="utf-8"?>
<root><!-- levels -->
  <rank name="初级"><content name="一般现在时" url="1.1.flv"/></rank>
</root>)";

// A screen that records how the back key released it.
class Leaving : public tk::Screen, public BackKeyTarget {
public:
    Leaving() : tk::Screen("leaving") {}
    // The back key passes no event and a tap does, so the null check tells the two apart.
    void goBackEvent(tk::Event* event) override { calls.push_back(event ? "tap" : "key"); }
    void releaseForBackKey() override { calls.push_back("release"); }
    // The list is static because the navigator creates and destroys the screens; the record has to
    // outlive them. SetUp empties it for each test.
    static inline std::vector<std::string> calls;
};

}  // namespace

class Startup : public AppFixture {
protected:
    void SetUp() override {
        Leaving::calls.clear();
        device.package.provide("XML/En.xml", kGrammar);
        device.package.provide("XML/navigator.xml", "<xml/>");
    }
    // The device's list of reads runs on across restarts, so the count covers all starts of a
    // test.
    int readsOf(const std::string& path) {
        return static_cast<int>(
            std::count(device.package.reads().begin(), device.package.reads().end(), path));
    }
};

TEST_F(Startup, FirstRunStartsEmptyFavouritesAndStoresTheGrammarCatalogue) {
    start();
    ASSERT_TRUE(Config::likeAc);
    EXPECT_EQ(Config::likeAc->size(), 0u);
    EXPECT_TRUE(Config::per->get("likeAc").isNull()) << "stored later, by the listening step";
    ASSERT_TRUE(Config::installXml);
    EXPECT_EQ(Config::per->get("installXml").kind(), tk::ValueKind::Xml);
    // The line above looks at the value in memory; this one looks at the records behind it, which
    // change only when something is saved.
    EXPECT_TRUE(device.storeBackend->records().count("installXml")) << "saved at once";
    EXPECT_EQ(navigator().topClassName(), "CorvanEnglishView");
}

TEST_F(Startup, LaterRunsTakeFavouritesFromTheStoreAndReadNoGrammarFile) {
    start();
    auto favourite =
        tk::Value::object({{"point", tk::Value(205)}, {"studyName", tk::Value("201")}});
    Config::likeAc->push(favourite);
    Config::per->set("likeAc", tk::Value(Config::likeAc));
    Config::per->save();
    restart();
    // The single read belongs to the first start; the second took the catalogue from the store.
    EXPECT_EQ(readsOf("XML/En.xml"), 1);
    ASSERT_EQ(Config::likeAc->size(), 1u);
    EXPECT_EQ(Config::likeAc->at(0).get("point").asInt(), 205);
    // Sharing one list means that a favourite added through Config is also in the value the store
    // will save.
    EXPECT_EQ(Config::likeAc, Config::per->get("likeAc").asList()) << "the same list object";
}

// A failed start must leave the entry null, because an entry that is present stops later starts
// from reading the file. A broken catalogue, once stored, would stay for good.
TEST_F(Startup, UnreadableOrBrokenGrammarFileStoresNothingAndIsReadAgain) {
    device.package.remove("XML/En.xml");
    start();
    EXPECT_TRUE(Config::per->get("installXml").isNull());
    device.package.provide("XML/En.xml", "<root><rank>");  // present but cut short
    restart();
    EXPECT_TRUE(Config::per->get("installXml").isNull());
    device.package.provide("XML/En.xml", kGrammar);
    restart();
    EXPECT_FALSE(Config::per->get("installXml").isNull());
}

TEST_F(Startup, BackKeyReleasesTheTopScreenThenPopsItOneAtATime) {
    start();
    auto leaving = tk::ScreenClass::of<Leaving>("NavigatorClassView");
    navigator().push(leaving);
    navigator().push(leaving);
    stage.backKey();
    EXPECT_EQ(Leaving::calls, std::vector<std::string>{"key"});
    // The home screen counts in the depth: two pushes make 3, and each key press takes off one
    // screen until 1 is left.
    EXPECT_EQ(navigator().depth(), 2u);
    stage.backKey();
    EXPECT_EQ(navigator().depth(), 1u);
    stage.backKey();  // the home screen leaves the key to the system
    EXPECT_EQ(navigator().depth(), 1u);
    EXPECT_EQ(Leaving::calls.size(), 2u);
}

TEST_F(Startup, BackKeyTableByScreenClass) {
    start();
    navigator().push(tk::ScreenClass::of<Leaving>("FifthJpView"));
    stage.backKey();
    EXPECT_EQ(Leaving::calls, std::vector<std::string>{"release"});
    EXPECT_EQ(navigator().depth(), 1u);

    // The player pops itself: the stack must not pop a second screen.
    Leaving::calls.clear();
    navigator().push(tk::ScreenClass::of<Leaving>("GrammarView"));
    navigator().push(tk::ScreenClass::of<Leaving>("ownVedio"));
    stage.backKey();
    EXPECT_EQ(Leaving::calls, std::vector<std::string>{"key"});
    EXPECT_EQ(navigator().depth(), 3u);
}

struct ChooserCase {
    std::string os;
    double height;
    std::string slot;
};

class PictureChooser : public ::testing::TestWithParam<ChooserCase> {};

TEST_P(PictureChooser, ChoosesBySystemThenHeight) {
    auto slot = StartupPictureChooser::choose(GetParam().os, GetParam().height);
    EXPECT_EQ(StartupPictureChooser::slotName(slot), GetParam().slot);
}

// The same height can give different pictures: 1334 is phone6 under iOS 16 but pad under iPadOS
// 16. Heights without a picture of their own, such as 1136 on iOS, fall back to ios.
INSTANTIATE_TEST_SUITE_P(
    Table, PictureChooser,
    ::testing::Values(ChooserCase{"iOS 16", 2208, "phone6s"}, ChooserCase{"iOS 16", 1334, "phone6"},
                      ChooserCase{"iOS 9", 960, "phone4"}, ChooserCase{"iOS 16", 1136, "ios"},
                      ChooserCase{"Android 13", 2340, "ios"}, ChooserCase{"iPadOS 16", 1334, "pad"},
                      ChooserCase{"iPad OS", 2208, "pad"}, ChooserCase{"ipad", 960, "phone4"}));
