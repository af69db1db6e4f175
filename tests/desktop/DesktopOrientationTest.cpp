/*
 * Checks how a request to turn reaches the stage, the window and the listener. The sizes and
 * current() change inside request(), while the report comes on a later turn of the event loop, so
 * the tests pump events with spin() before they read the recorded changes. A display that cannot
 * turn, or a service destroyed before its report is due, must leave that record empty.
 */
#include <gtest/gtest.h>

#include <QWindow>

#include "GuiTestApp.h"
#include "desktop/front/DeviceProfile.h"
#include "desktop/window/DesktopOrientation.h"
#include "desktop/window/QtScheduler.h"
#include "toolkit/Stage.h"

using device::ScreenOrientation;

class Orientation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { guiApp(); }
    // Declared before the stage, which is built on it and so is destroyed first.
    desktop::QtScheduler scheduler;
    tk::Stage stage{scheduler, 750, 1334};
    QWindow window;
    std::vector<ScreenOrientation> changes;

    // Half the stage's 750 by 1334, so a turn must give 667 by 375 here and 1334 by 750 there.
    void SetUp() override { window.resize(375, 667); }
    void listen(desktop::DesktopOrientation& o) {
        o.setOnChange([this](ScreenOrientation turned) { changes.push_back(turned); });
    }
};

TEST_F(Orientation, TurningExchangesTheStagesAndTheWindowsSidesAndReportsLater) {
    desktop::DesktopOrientation o(stage, true);
    o.setWindow(&window);
    listen(o);
    EXPECT_TRUE(o.supportsChanges());
    o.request(ScreenOrientation::Landscape);
    EXPECT_TRUE(changes.empty()) << "never inside the request";
    EXPECT_EQ(o.current(), ScreenOrientation::Landscape);
    EXPECT_EQ(stage.width(), 1334);
    EXPECT_EQ(stage.height(), 750);
    EXPECT_EQ(window.width(), 667);
    EXPECT_EQ(window.height(), 375);
    ASSERT_TRUE(spin([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (std::vector{ScreenOrientation::Landscape}));

    o.request(ScreenOrientation::Landscape);  // already so: no change
    o.request(ScreenOrientation::Portrait);
    ASSERT_TRUE(spin([&] { return changes.size() == 2; }));
    // The condition never holds, so this waits out its limit and gives a surplus third report time
    // to show.
    spin([] { return false; }, 50);
    EXPECT_EQ(changes, (std::vector{ScreenOrientation::Landscape, ScreenOrientation::Portrait}));
    EXPECT_EQ(stage.width(), 750);
    EXPECT_EQ(window.width(), 375);
}

TEST_F(Orientation, TheFixedProfilesDisplayNeverTurns) {
    std::string error;
    auto fixed = desktop::DeviceProfile::named("fixed", error);
    ASSERT_TRUE(fixed) << error;
    EXPECT_FALSE(fixed->turns);
    EXPECT_TRUE(desktop::DeviceProfile::defaultProfile().turns);
    desktop::DesktopOrientation o(stage, fixed->turns);
    listen(o);
    EXPECT_FALSE(o.supportsChanges());
    o.request(ScreenOrientation::Landscape);
    spin([] { return false; }, 50);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(o.current(), ScreenOrientation::Portrait);
    EXPECT_EQ(stage.width(), 750);
}

TEST_F(Orientation, AReportDueAfterTheServiceIsGoneIsDropped) {
    {
        // The inner scope destroys the service while its report is still pending; the scheduler
        // lives on in the fixture.
        desktop::DesktopOrientation o(stage, true);
        listen(o);
        o.request(ScreenOrientation::Landscape);
    }
    spin([] { return false; }, 50);
    EXPECT_TRUE(changes.empty());
}
