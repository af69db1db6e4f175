/*
 * Tests how the advertising controller turns network, banner and interstitial reports into its own
 * state and events, and how the application makes room for the banner. AdController runs the
 * singleton by itself on a fake device and records the events it sends. AppAds starts the whole
 * application and follows the banner height into the layout of the navigator and its screens. A
 * run begins when the controller is created, so the once-per-run rules are tested by keeping one
 * instance and renewed by destroying it or restarting the application.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/views/ControlAdvertise/CustomAdEvent.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/CorvanEnglishView.h"
#include "app/views/NavigatorClassView.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "support/AppFixture.h"
#include "support/FakeDevice.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"

namespace {

using device::AdPosition;

// The controller alone, on a fake device, with every "adReceive" height and "adFail" recorded.
class AdController : public ::testing::Test {
protected:
    FakeDevice device;
    std::vector<double> heights;
    int fails = 0;

    // Config is static, so every test points it at the store of its own fake device before the
    // controller is created.
    AdController() { Config::reset(ConfigSettings{}, device.store); }
    // Runs before the members are destroyed, which is needed because the singleton works on the
    // device and its listeners write into heights and fails.
    ~AdController() override { CustomAdvertise::destroyInstance(); }

    // The ids are given on the call that creates the instance; getInstance() without arguments
    // then returns the same one. The listeners belong to that instance, so after destroyInstance()
    // a further call to create() attaches them again without counting an event twice.
    CustomAdvertise& create() {
        auto& ad = CustomAdvertise::getInstance("banner-a", "interstitial-a");
        ad.addEventListener(CustomAdEvent::AD_RECEIVE, [this](tk::Event& e) {
            heights.push_back(static_cast<CustomAdEvent&>(e).adHeight);
        });
        ad.addEventListener(CustomAdEvent::AD_FAIL, [this](tk::Event&) { ++fails; });
        return ad;
    }
    int newsFetches() const { return device.http.countOf(Config::getMessageXml); }
};

TEST_F(AdController, IsCanNetFollowsTheMonitorFromItsFirstReportOn) {
    // Set before create(), where the monitoring begins. The network counts as unusable until the
    // first report at 900 ms, so at 899 the flag is still false and no news has been requested.
    device.reachability.setFirstCheckDelay(900);
    auto& ad = create();
    EXPECT_EQ(&CustomAdvertise::getInstance(), &ad) << "one instance";
    EXPECT_EQ(device.reachability.url(), Config::reachabilityUrl);
    EXPECT_EQ(device.reachability.interval(), 4000);
    EXPECT_EQ(device.ads.bannerId(), "banner-a");
    EXPECT_EQ(device.ads.interstitialId(), "interstitial-a");
    device.advance(899);
    EXPECT_FALSE(ad.isCanNet) << "no report yet";
    EXPECT_EQ(newsFetches(), 0);
    device.advance(1);
    EXPECT_TRUE(ad.isCanNet);
    // Later changes reach the controller at once, with no need to advance the clock.
    device.reachability.setNetwork(false);
    EXPECT_FALSE(ad.isCanNet);
}

TEST_F(AdController, NetworkGoneAndBackHidesAndShowsTheBannerButFetchesTheNewsOnce) {
    auto& ad = create();
    device.runPending();
    ASSERT_EQ(device.ads.bannerShows().size(), 1u) << "shown on the first reachable report";
    EXPECT_EQ(newsFetches(), 1);
    ASSERT_TRUE(device.ads.bannerArrives(320, 50));
    EXPECT_TRUE(ad.adShow);
    // The banner is stretched to the 750 wide screen and keeps its proportions: 750 * 50 / 320 =
    // 117.1875. The .0 matters, since whole-number division would give 117.
    EXPECT_EQ(heights, (std::vector<double>{750 * 50 / 320.0}));

    device.reachability.setNetwork(false);
    EXPECT_FALSE(ad.adShow);
    EXPECT_FALSE(ad.isCanNet);
    EXPECT_FALSE(device.ads.bannerVisible());
    // Once for the loss and once for the hiding.
    EXPECT_EQ(heights, (std::vector<double>{750 * 50 / 320.0, 0, 0}));

    device.reachability.setNetwork(true);
    device.runPending();
    EXPECT_EQ(device.ads.bannerShows().size(), 2u);
    EXPECT_EQ(newsFetches(), 1) << "once per run";
    device.ads.bannerArrives(320, 50);
    EXPECT_TRUE(ad.adShow);
    EXPECT_EQ(heights.back(), 750 * 50 / 320.0);
}

TEST_F(AdController, LosingTheNetworkWithoutABannerSendsOneZeroAndCancelsTheOneOnItsWay) {
    auto& ad = create();
    device.runPending();
    device.reachability.setNetwork(false);
    // Only one zero here, against two in the test above: no banner was up, so there is no hiding
    // to report in addition to the loss.
    EXPECT_EQ(heights, (std::vector<double>{0}));
    EXPECT_FALSE(device.ads.bannerVisible()) << "a banner still loading is not shown later";
    EXPECT_FALSE(ad.adShow);
}

struct BannerCase {
    const char* name;
    double screenWidth;
    std::vector<std::pair<double, double>> banners;  // the reports, in order
    double adHeight;
    std::vector<double> sent;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const BannerCase& c, std::ostream* os) {
    *os << c.name;
}

class BannerHeight : public AdController, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(BannerHeight, IsTheFirstUsableBannerStretchedToTheScreenWidth) {
    const BannerCase& c = GetParam();
    device.deviceInfo.set("Android 13", c.screenWidth, 1136);
    auto& ad = create();
    device.runPending();
    // The reports arrive in order, and the height is settled by the first usable one. On a 640
    // wide screen 320 x 50 gives 100; a later 640 x 50 would give 50 by itself, but the height
    // stays 100 and is sent again.
    for (auto [w, h] : c.banners) {
        device.ads.bannerArrives(w, h);
    }
    EXPECT_DOUBLE_EQ(ad.adHeight, c.adHeight);
    EXPECT_EQ(ad.adShow, c.adHeight > 0);
    EXPECT_EQ(heights, c.sent);
}

// Reports with a zero or negative side send nothing. The negative case shows why each side has to
// be checked: 640 * -50 / -320 is also 100, so the height alone would look right, and only the
// single entry in the sent list tells that the report was ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, BannerHeight,
    ::testing::Values(BannerCase{"StandardOn640", 640, {{320, 50}}, 100, {100}},
                      BannerCase{
                          "ComputedOncePerRun", 640, {{320, 50}, {640, 50}}, 100, {100, 100}},
                      BannerCase{"ZeroWidthIgnored", 640, {{0, 50}}, 0, {}},
                      BannerCase{"ZeroHeightIgnored", 640, {{320, 0}}, 0, {}},
                      BannerCase{"NegativeIgnored", 640, {{-320, -50}, {320, 50}}, 100, {100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdController, APadGetsTheWideBannerEveryOtherDeviceTheStandardOne) {
    // Only "Pad" with a capital P makes a pad, so "Android 13 pad" still gets the standard size of
    // 320 x 50 and not the wide 728 x 90.
    const std::vector<std::pair<std::string, double>> cases = {
        {"iPadOS 17", 728}, {"Pad", 728}, {"iPhone OS 17", 320}, {"Android 13 pad", 320}};
    for (const auto& [os, width] : cases) {
        device.deviceInfo.set(os, 768, 1024);
        auto& ad = create();
        device.runPending();
        ASSERT_FALSE(device.ads.bannerShows().empty());
        EXPECT_EQ(device.ads.bannerShows().back().size.width, width) << os;
        EXPECT_EQ(ad.bannerSize().height, width == 728 ? 90 : 50) << os;
        // The next pass needs a new controller, created after the device information has changed.
        CustomAdvertise::destroyInstance();
    }
}

TEST_F(AdController, SetAdPositionMovesTheBannerOrKeepsItsPlaceAndAlwaysShowsIt) {
    auto& ad = create();
    EXPECT_EQ(ad.position(), AdPosition::BottomCenter) << "at creation";
    // The steps build on one another: "left", the empty string and "Bottom" are not recognised, so
    // each keeps the place set before it. Even these calls show the banner once more, hence the
    // count of one extra show per step.
    const std::vector<std::pair<std::string, AdPosition>> steps = {
        {"top", AdPosition::TopCenter},       {"left", AdPosition::TopCenter},
        {"center", AdPosition::MiddleCenter}, {"", AdPosition::MiddleCenter},
        {"Bottom", AdPosition::MiddleCenter}, {"bottom", AdPosition::BottomCenter}};
    for (const auto& [value, expected] : steps) {
        const std::size_t before = device.ads.bannerShows().size();
        ad.setAdPosition(value);
        ASSERT_EQ(device.ads.bannerShows().size(), before + 1) << value;
        EXPECT_EQ(device.ads.bannerShows().back().position, expected) << value;
    }
}

TEST_F(AdController, TheInterstitialShowsOncePerRunAndTheNextCallBringsTheBannerBack) {
    auto& ad = create();
    device.runPending();
    device.ads.bannerArrives(320, 50);
    heights.clear();

    ad.showSreenAd();
    EXPECT_EQ(device.ads.interstitialsShown(), 0) << "none ready";
    device.ads.setInterstitialReady(true);
    // An interstitial is ready now, so it is the "noAuto" mode alone that holds it back.
    ad.showSreenAd("noAuto");
    EXPECT_EQ(device.ads.interstitialsShown(), 0) << "never from the lesson screen";

    const std::size_t shows = device.ads.bannerShows().size();
    ad.showSreenAd("auto");
    EXPECT_EQ(device.ads.interstitialsShown(), 1);
    EXPECT_FALSE(device.ads.bannerVisible()) << "the banner makes way";
    EXPECT_FALSE(ad.adShow);
    EXPECT_EQ(heights, (std::vector<double>{0}));

    // Made ready again, so that the count staying at 1 comes from the once-per-run rule and not
    // from the lack of an advertisement.
    device.ads.setInterstitialReady(true);
    ad.showSreenAd("noAuto");  // after the interstitial, either mode brings the banner back
    EXPECT_EQ(device.ads.interstitialsShown(), 1);
    EXPECT_EQ(device.ads.bannerShows().size(), shows + 1);
    ad.showSreenAd();
    ad.showSreenAd("noAuto");
    EXPECT_EQ(device.ads.interstitialsShown(), 1) << "once per run";
    EXPECT_EQ(device.ads.bannerShows().size(), shows + 1) << "the banner comes back once";
}

TEST_F(AdController, AFailedInterstitialIsLoadedAgainAtMostFourTimes) {
    auto& ad = create();
    // Each failure starts one new load, and the loads counted match the failures, so the load made
    // at set-up is not among them. After the fourth reload the controller stops reacting, and both
    // counts stay at 4.
    for (int failure = 1; failure <= 4; ++failure) {
        ASSERT_TRUE(device.ads.interstitialFails()) << failure;
        EXPECT_EQ(device.ads.interstitialLoads(), failure);
    }
    EXPECT_FALSE(device.ads.interstitialFails()) << "the fifth goes unanswered";
    EXPECT_EQ(device.ads.interstitialLoads(), 4);
    EXPECT_EQ(ad.interstitialFailures(), 4u);
}

TEST_F(AdController, AFailedBannerIsReportedAsAdFailAndChangesNothingElse) {
    auto& ad = create();
    device.runPending();
    EXPECT_TRUE(device.ads.bannerFails());
    EXPECT_EQ(fails, 1);
    EXPECT_TRUE(heights.empty());
    EXPECT_FALSE(ad.adShow);
}

TEST_F(AdController, OnAnUnsupportedDeviceNothingIsSetUpAndNoBannerEverShows) {
    // Has to come before create(), where the ids and listeners would be set up. The explicit calls
    // to move and hide the banner further down must then do nothing as well.
    device.ads.setSupported(false);
    auto& ad = create();
    device.runPending();
    EXPECT_TRUE(ad.isCanNet) << "the monitor works all the same";
    EXPECT_EQ(device.ads.idsSet(), 0);
    EXPECT_FALSE(device.ads.listensToBanner());
    EXPECT_FALSE(device.ads.bannerArrives(320, 50));
    ad.setAdPosition("top");
    ad.hideAd();
    EXPECT_TRUE(device.ads.bannerShows().empty());
    EXPECT_EQ(device.ads.bannerHides(), 0);
    EXPECT_FALSE(ad.adShow);
    EXPECT_EQ(ad.adHeight, 0);
    EXPECT_TRUE(heights.empty());
}

// The application object's part: the pair of ad units and the height kept clear of the banner.
class AppAds : public AppFixture {
protected:
    void SetUp() override {
        device.package.provide("XML/En.xml", "<root/>");
        device.package.provide("XML/navigator.xml", "<xml/>");
        configSettings.bannerId1 = "b1";
        configSettings.interstialId1 = "i1";
        configSettings.bannerId2 = "b2";
        configSettings.interstialId2 = "i2";
        // Comes last, so that Config takes over the ids just written to the settings. The two
        // package files only need to exist in their simplest form for the application to start.
        resetConfig();
    }
    double appHeight() { return navigator().height(); }
    double screenHeight() { return navigator().top()->height(); }
};

TEST_F(AppAds, TheDrawPicksAPairOfAdUnitsForTheWholeRun) {
    // The limit itself belongs to the second pair: 0.5 still gives "b2", and only a draw above it
    // gives "b1". The application's own bannerId stays "b1" whatever is drawn.
    const std::vector<std::pair<double, std::string>> draws = {
        {0.0, "b2"}, {0.5, "b2"}, {0.5000001, "b1"}, {0.999, "b1"}};
    for (const auto& [draw, banner] : draws) {
        device.random.setSequence({draw});
        restart();
        EXPECT_EQ(device.ads.bannerId(), banner) << draw;
        EXPECT_EQ(device.ads.interstitialId(), banner == "b1" ? "i1" : "i2") << draw;
        EXPECT_EQ(app->bannerId, "b1");
        EXPECT_EQ(device.ads.bannerShows().back().position, AdPosition::BottomCenter);
    }
    // Uniform draws choose each pair about half the time.
    std::mt19937 engine(12);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> sequence;
    for (int i = 0; i < 400; ++i) {
        sequence.push_back(uniform(engine));
    }
    device.random.setSequence(sequence);
    int second = 0;
    for (int i = 0; i < 400; ++i) {
        restart();
        second += device.ads.bannerId() == "b2";
    }
    // Of 400 even draws 200 are expected with a standard deviation of 10, so the tolerance is
    // three deviations. The fixed seed keeps the result from changing between runs.
    EXPECT_NEAR(second, 200, 30);
}

TEST_F(AppAds, TheApplicationHeightFollowsEveryBannerReport) {
    start();
    EXPECT_EQ(appHeight(), 1334);
    ASSERT_TRUE(device.ads.bannerArrives(320, 50));
    const double banner = 750 * 50 / 320.0;
    // 1334 - 117.1875 = 1216.8125. The application, its top screen and that screen's side menu
    // must all take this height, and the application returns to the full 1334 when the network
    // goes.
    EXPECT_DOUBLE_EQ(appHeight(), 1334 - banner);
    EXPECT_DOUBLE_EQ(screenHeight(), 1334 - banner) << "the screen is laid out again";
    auto* menu = dynamic_cast<CorvanEnglishView&>(*navigator().top()).slideBar();
    EXPECT_DOUBLE_EQ(menu->height(), 1334 - banner) << "its side menu too";
    device.reachability.setNetwork(false);
    EXPECT_EQ(appHeight(), 1334) << "full height without the banner";
    device.reachability.setNetwork(true);
    device.runPending();
    device.ads.bannerArrives(320, 50);
    EXPECT_DOUBLE_EQ(appHeight(), 1334 - banner);
}

TEST_F(AppAds, TurnedToLandscapeTheBannerIsTakenFromTheShortSide) {
    start();
    device.orientation.rotate(device::ScreenOrientation::Landscape);
    device.ads.bannerArrives(320, 50);
    // The banner height is still computed from the width of 750, which is now the screen's height,
    // leaving 750 - 117.1875 = 632.8125.
    EXPECT_DOUBLE_EQ(appHeight(), 750 - 750 * 50 / 320.0);
    device.orientation.rotate(device::ScreenOrientation::Portrait);
    device.reachability.setNetwork(false);
    EXPECT_EQ(appHeight(), 1334);
}

// What spans the screen to its bottom edge with the banner up spans it to the new bottom edge
// when the banner goes (a full-screen ad hides it), and back: no band of nothing is left.
TEST_F(AppAds, TheScreensFollowTheBannersHeightToTheirBottomEdge) {
    start();
    auto lessons = tk::Value::list();
    lessons.asList()->push(tk::Value::object({{"source", tk::Value("Picture/a.png")},
                                              {"text", tk::Value("01")},
                                              {"classItem", tk::Value("201")},
                                              {"title", tk::Value("a")}}));
    // Both passes use the same application. The second pushes the lesson list while the banner
    // from the first pass is still up, so the list is laid out at the shortened height from the
    // beginning.
    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "lesson list" : "home");
        if (list) {
            navigator().push(NavigatorClassView::screenClass(), lessons);
        }
        ASSERT_TRUE(device.ads.bannerArrives(320, 50));
        tk::Node& screen = *navigator().top();
        const double shortened = screen.height();
        ASSERT_LT(shortened, 1334);
        // Collects, with the banner up, the children that end exactly at the screen's bottom edge,
        // leaving out those without height. The pointers stay usable because the screen remains on
        // top for the whole pass.
        std::vector<tk::Node*> spanning;
        for (const auto& child : screen.children()) {
            if (child->height() > 0 && child->y() + child->height() == shortened) {
                spanning.push_back(child.get());
            }
        }
        ASSERT_FALSE(spanning.empty());
        // The banner goes first and then comes back, so the children must both grow to the new
        // edge and shrink again. Each is compared with the screen's height at that moment, not
        // with a fixed number.
        for (const bool banner : {false, true}) {
            if (banner) {
                device.reachability.setNetwork(true);
                device.runPending();
                device.ads.bannerArrives(320, 50);
            } else {
                device.reachability.setNetwork(false);
            }
            for (tk::Node* child : spanning) {
                EXPECT_DOUBLE_EQ(child->y() + child->height(), screen.height())
                    << child->name() << (banner ? " with the banner" : " without it");
            }
        }
    }
}

TEST_F(AppAds, EachRunShowsTheInterstitialOnceFromTheHomeScreen) {
    // Must be ready before the start, as it is the home screen's first activation that shows it.
    device.ads.setInterstitialReady(true);
    start();
    EXPECT_EQ(device.ads.interstitialsShown(), 1) << "the home screen's first activation";
    EXPECT_EQ(CustomAdvertise::getInstance().adShow, false);
    restart();
    EXPECT_EQ(device.ads.interstitialsShown(), 1) << "none ready in the new run yet";
    device.ads.setInterstitialReady(true);
    // The new run's own first activation found nothing ready, so its one showing is still unused
    // and a further activation can spend it.
    navigator().top()->activate();
    EXPECT_EQ(device.ads.interstitialsShown(), 2) << "one per run";
}

}  // namespace
