/*
 * Drives HouseAdNetwork through whole fetches and checks what it reports, which nodes it puts on
 * the stage and which colours end up in the rendered image. The suite makes the pictures and
 * starts one server for all tests, while each test gets its own storage folder, stage and network
 * object. Results come through callbacks that fill `received` and the failure counters, so a test
 * makes a call, lets the event loop run until an outcome shows, and then looks at the nodes and
 * pixels.
 */
#include "app/views/ControlAdvertise/HouseAdNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "desktop/GuiTestApp.h"
#include "desktop/LoopbackServer.h"
#include "desktop/net/CurlHttpService.h"
#include "desktop/store/DesktopPrivateStorage.h"
#include "desktop/window/NodePainter.h"
#include "desktop/window/QtImageDecoder.h"
#include "desktop/window/QtScheduler.h"
#include "toolkit/Picture.h"
#include "toolkit/Stage.h"

namespace {

// Tries one TCP connection to the loopback port and closes it again without sending anything. A
// refused connection is a plain false, so it can be polled while the server is starting.
bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // `&&` keeps connect from being called with the -1 of a failed socket call.
    const bool ok =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return ok;
}

// The house ads against a real server: Python's file server on a folder of ad pictures, libcurl,
// Qt's event loop, the private storage folder and the painter.
class HouseAds : public ::testing::Test {
protected:
    // Shared by the suite, since starting an interpreter for each test would be slow.
    // SetUpTestSuite makes them and TearDownTestSuite deletes them.
    static inline QTemporaryDir* www = nullptr;
    static inline QProcess* server = nullptr;
    static inline std::string base;

    static void SetUpTestSuite() {
        // The application has to exist before spin can run the event loop below.
        guiApp();
        www = new QTemporaryDir;
        QDir(www->path()).mkpath("ads");
        auto picture = [](const char* name, QColor colour, int w, int h) {
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(colour);
            image.save(www->filePath(QString("ads/") + name), "PNG");
        };
        picture("banner-red.png", QColor(220, 30, 40), 320, 50);
        picture("full-blue.png", QColor(20, 60, 200), 375, 667);
        // A small file, but more pixels than any picture may have.
        QImage huge(5000, 5000, QImage::Format_Mono);
        // At one bit a pixel, 25 million pixels take about 3 MB of memory, and a single colour
        // packs into a small PNG.
        huge.fill(1);
        huge.save(www->filePath("ads/huge.png"), "PNG");
        // The server hands this out as readily as a real picture, so the fetch succeeds and the
        // content has to be refused on decoding.
        QFile broken(www->filePath("ads/broken.png"));
        broken.open(QIODevice::WriteOnly);
        broken.write("<html>this is no picture</html>");
        broken.close();
        const int port = unusedLoopbackPort();
        server = new QProcess;
        // Its log, and its complaints about the requests the tests cancel, are not ours.
        server->setStandardOutputFile(QProcess::nullDevice());
        server->setStandardErrorFile(QProcess::nullDevice());
        server->start("python3", {"-m", "http.server", "--bind", "127.0.0.1", QString::number(port),
                                  "--directory", www->path()});
        // A started process is not yet a listening one: Python still has to load and bind the
        // port. Hence the second wait, which tries to connect until it succeeds or 30 s have
        // passed.
        ASSERT_TRUE(server->waitForStarted(30000));
        ASSERT_TRUE(spin([port] { return accepts(port); }, 30000, 20)) << "server not up";
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    static void TearDownTestSuite() {
        // The pointer is still null if the set-up ended before the process was made. The process
        // is stopped before its folder is deleted.
        if (server != nullptr) {
            server->kill();
            server->waitForFinished(5000);
            delete server;
            server = nullptr;
        }
        delete www;
        www = nullptr;
    }

    QTemporaryDir data;
    desktop::QtScheduler scheduler;
    desktop::CurlHttpService http;
    // Optional because it needs the path of `data`, and stage and network are in turn built on
    // other members; SetUp fills them in that order.
    std::optional<desktop::DesktopPrivateStorage> storage;
    desktop::QtImageDecoder decoder;
    std::optional<tk::Stage> stage;
    std::optional<HouseAdNetwork> ads;
    // Width and height of each banner reported, oldest first. Tests that show several banners
    // count on its size to tell a new report from an earlier one.
    std::vector<std::pair<double, double>> received;
    int bannerFailures = 0;
    int interstitialFailures = 0;

    void SetUp() override {
        tk::Scheduler::setCurrent(&scheduler);
        storage.emplace(data.path().toStdString());
        stage.emplace(scheduler, 750, 1334);
        make(true);
    }
    // Takes things down in the reverse order of SetUp: the network goes before the stage it was
    // built on, and the scheduler stops being the current one before the fixture that owns it is
    // gone.
    void TearDown() override {
        ads.reset();
        stage.reset();
        tk::Scheduler::setCurrent(nullptr);
    }
    // Replaces the network object, and with it the callbacks, which have to be set again on the
    // new one. Nodes the old object may have added are not looked at here, so call it before any
    // ad is shown.
    void make(bool supported) {
        ads.reset();
        ads.emplace(*stage, http, *storage, decoder, base, supported);
        ads->onBannerReceived([this](double w, double h) { received.emplace_back(w, h); });
        ads->onBannerFailed([this] { ++bannerFailures; });
        ads->onInterstitialFailed([this] { ++interstitialFailures; });
    }
    tk::Node* node(const std::string& name) { return stage->findByName(name); }
    // Renders the whole stage afresh with a new painter on each call, so the colour reflects the
    // nodes as they are now.
    QColor pixel(int x, int y) {
        desktop::NodePainter painter(nullptr, &*storage, &scheduler);
        return painter.renderToImage(*stage).pixelColor(x, y);
    }
    // Allows a difference of up to 11 in each channel, so a red of 220 matches 209 to 231. The ad
    // colours and the empty stage are much further apart than that.
    static bool near(QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
               std::abs(a.blue() - b.blue()) < 12;
    }
};

TEST_F(HouseAds, ABannerIsFetchedAndDrawnAcrossTheBottomBand) {
    ads->setIds("banner-red", "full-blue");
    ads->showBanner(device::AdNetwork::kStandardBanner, device::AdPosition::BottomCenter);
    EXPECT_TRUE(received.empty()) << "never inside the call";
    // Watching for a failure too ends the wait at once when the fetch goes wrong; the comparison
    // below then fails, rather than the test sitting out the 10 s.
    ASSERT_TRUE(spin([&] { return !received.empty() || bannerFailures > 0; }, 10000));
    ASSERT_EQ(received, (std::vector<std::pair<double, double>>{{320, 50}}));
    auto* banner = node("adBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->visible());
    // The picture is stretched to the stage's width and keeps the banner's proportions: 750 * 50 /
    // 320 = 117.1875 high, so its top edge is at 1216.8125.
    const double h = 750 * 50 / 320.0;
    EXPECT_DOUBLE_EQ(banner->height(), h);
    EXPECT_DOUBLE_EQ(banner->y(), 1334 - h);
    EXPECT_EQ(banner->width(), 750);
    EXPECT_TRUE(near(pixel(375, 1334 - 20), QColor(220, 30, 40)));
    EXPECT_FALSE(near(pixel(375, static_cast<int>(1334 - h - 10)), QColor(220, 30, 40)));

    ads->showBanner(device::AdNetwork::kStandardBanner, device::AdPosition::TopCenter);
    ASSERT_TRUE(spin([&] { return received.size() == 2; }, 10000));
    // `banner` is the node found after the first show, so this also requires the second show to
    // move that node rather than add another.
    EXPECT_EQ(banner->y(), 0);
    ads->hideBanner();
    EXPECT_FALSE(banner->visible());
}

// The screens leave a band of the screen's upright width x banner height / banner width free
// (the controller's height), held upright or turned: the banner must fill exactly that band.
TEST_F(HouseAds, TheBannerIsAsTallTurnedAsUpright) {
    struct Case {
        double width, height;
        device::AdSize size;
    };
    for (const Case c : {Case{750, 1334, device::AdNetwork::kStandardBanner},
                         Case{1536, 2048, device::AdNetwork::kTabletBanner},
                         Case{640, 960, device::AdNetwork::kStandardBanner}}) {
        SCOPED_TRACE(c.width);
        received.clear();
        stage->setSize(c.width, c.height);
        ads->setIds("banner-red", "full-blue");
        // Taken from the upright width, whichever way the stage is held: 117.1875 for 750 x 1334,
        // about 189.9 for 1536 x 2048 with the 728 x 90 banner, and 100 for 640 x 960.
        const double band = c.width * c.size.height / c.size.width;
        // The last upright turn checks that nothing of the turned layout is left behind.
        for (const bool turned : {false, true, false}) {
            SCOPED_TRACE(turned);
            // Turned, the 750 x 1334 stage is 1334 x 750: the banner stays 750 wide, so x is (1334
            // - 750) / 2 = 292, and y is 750 - 117.1875 = 632.8125.
            const double w = turned ? c.height : c.width, h = turned ? c.width : c.height;
            stage->setSize(w, h);
            // Reports pile up over the turns, so the wait is for one more than there were before
            // this call.
            const std::size_t before = received.size();
            ads->showBanner(c.size, device::AdPosition::BottomCenter);
            ASSERT_TRUE(spin([&] { return received.size() > before; }, 10000));
            auto* banner = node("adBanner");
            EXPECT_DOUBLE_EQ(banner->height(), band);
            EXPECT_DOUBLE_EQ(banner->y(), h - band);
            EXPECT_DOUBLE_EQ(banner->width(), c.width);
            EXPECT_DOUBLE_EQ(banner->x(), (w - c.width) / 2) << "bottom centre";
            EXPECT_TRUE(near(pixel(static_cast<int>(w / 2), static_cast<int>(h - band / 2)),
                             QColor(220, 30, 40)));
            EXPECT_FALSE(near(pixel(static_cast<int>(w / 2), static_cast<int>(h - band - 4)),
                              QColor(220, 30, 40)))
                << "nothing drawn above the band";
        }
    }
}

TEST_F(HouseAds, ThePadBannerIsWider) {
    ads->setIds("banner-red", "full-blue");
    ads->showBanner(device::AdNetwork::kTabletBanner, device::AdPosition::BottomCenter);
    ASSERT_TRUE(spin([&] { return !received.empty(); }, 10000));
    // The picture served is 320 x 50, so the reported size has to be the one asked for, not the
    // picture's own.
    EXPECT_EQ(received[0], std::make_pair(728.0, 90.0));
    EXPECT_DOUBLE_EQ(node("adBanner")->height(), 750 * 90 / 728.0);
}

TEST_F(HouseAds, AMissingBrokenOrTooLargePictureIsAFailedBannerAndInterstitial) {
    for (const std::string id : {"no-such-banner", "broken", "huge", "../banner-red", "a/b"}) {
        SCOPED_TRACE(id);
        // Cleared before setIds, because that call already starts loading the interstitial and its
        // failure must count for this id.
        bannerFailures = 0;
        interstitialFailures = 0;
        ads->setIds(id, id);
        ads->showBanner(device::AdNetwork::kStandardBanner, device::AdPosition::BottomCenter);
        // Waits until both ads have come to some outcome, good or bad. An unexpected success thus
        // ends the wait too, and is caught by the checks below.
        ASSERT_TRUE(spin(
            [&] {
                return (bannerFailures > 0 || !received.empty()) &&
                       (interstitialFailures > 0 || ads->isInterstitialReady());
            },
            10000));
        EXPECT_EQ(bannerFailures, 1);
        EXPECT_EQ(interstitialFailures, 1);
        EXPECT_FALSE(ads->isInterstitialReady());
        EXPECT_TRUE(received.empty());
        auto* banner = node("adBanner");
        EXPECT_TRUE(banner == nullptr || !banner->visible());
    }
    EXPECT_TRUE(ads->pictureUrl("a/b").empty());
}

TEST_F(HouseAds, TheInterstitialLoadsWithTheIdsShowsFullWindowAndClosesOnItsControl) {
    ads->setIds("banner-red", "full-blue");
    EXPECT_FALSE(ads->isInterstitialReady());
    // No loadInterstitial call is needed here: setting the ids starts the load.
    ASSERT_TRUE(spin([&] { return ads->isInterstitialReady(); }, 10000));
    ads->showInterstitial();
    EXPECT_FALSE(ads->isInterstitialReady()) << "one load, one show";
    auto* full = node("adInterstitial");
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->visible());
    EXPECT_EQ(full->width(), 750);
    EXPECT_EQ(full->height(), 1334);
    EXPECT_TRUE(near(pixel(375, 667), QColor(20, 60, 200)));
    auto* close = full->findByName("closeBtn");
    ASSERT_NE(close, nullptr);
    const double cx = close->x() + close->width() / 2, cy = close->y() + close->height() / 2;
    stage->pointerDown(cx, cy);
    stage->pointerUp(cx, cy);
    EXPECT_FALSE(full->visible());
}

TEST_F(HouseAds, TheBackKeyClosesTheInterstitialAndReachesNothingUnderIt) {
    int backs = 0;
    // Stands for the screens under the ad: it counts the back keys that the ad did not take.
    stage->onBackKey = [&] { ++backs; };
    ads->setIds("banner-red", "full-blue");
    ASSERT_TRUE(spin([&] { return ads->isInterstitialReady(); }, 10000));
    ads->showInterstitial();
    stage->backKey();
    EXPECT_FALSE(node("adInterstitial")->visible());
    EXPECT_EQ(backs, 0);
    stage->backKey();
    EXPECT_EQ(backs, 1) << "once the ad is closed, the key goes to the screens again";

    // Closed on its control, the ad lets the key go too.
    ads->loadInterstitial();
    // The first show used up the loaded picture, so showing again needs this second load to
    // finish.
    ASSERT_TRUE(spin([&] { return ads->isInterstitialReady(); }, 10000));
    ads->showInterstitial();
    auto* close = node("adInterstitial")->findByName("closeBtn");
    const double cx = close->stageX() + close->width() / 2;
    const double cy = close->stageY() + close->height() / 2;
    stage->pointerDown(cx, cy);
    stage->pointerUp(cx, cy);
    stage->backKey();
    EXPECT_EQ(backs, 2);
}

TEST_F(HouseAds, AMissingInterstitialIsReportedAndLoadedAgainOnRequest) {
    ads->setIds("banner-red", "no-such-interstitial");
    ASSERT_TRUE(spin([&] { return interstitialFailures > 0; }, 10000));
    EXPECT_EQ(interstitialFailures, 1);
    ads->loadInterstitial();
    // The counter still holds the first failure, so only a second one ends this wait.
    ASSERT_TRUE(spin([&] { return interstitialFailures > 1; }, 10000));
    // With nothing loaded, showing must not even create the node.
    ads->showInterstitial();
    EXPECT_EQ(node("adInterstitial"), nullptr);
}

TEST_F(HouseAds, UnsupportedItShowsNothing) {
    make(false);
    EXPECT_FALSE(ads->isSupported());
    ads->setIds("banner-red", "full-blue");
    ads->showBanner(device::AdNetwork::kStandardBanner, device::AdPosition::BottomCenter);
    // The condition never holds, so this simply runs the event loop for 300 ms, time for a wrongly
    // started fetch to report itself.
    spin([] { return false; }, 300);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(bannerFailures, 0);
    EXPECT_EQ(node("adBanner"), nullptr);
    // Hiding a banner that was never made has to be harmless; the call only needs to return.
    ads->hideBanner();
}

}  // namespace
