/*
 * Plays short tour scripts against a small stage in virtual time and checks the printed summary,
 * the picture names and the success flag. tour() writes the script to a temporary folder, starts a
 * Tour and advances the scheduler until the finish callback runs. The driver's shot hook puts file
 * names into shots instead of taking pictures. The ad starts out visible, so a test that needs the
 * button underneath hides it first or lets the tour close it.
 */
#include "desktop/front/Tour.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/Driver.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"
#include "toolkit/VirtualScheduler.h"

namespace {

// A stage with a button that brings up an ad over the whole screen, and the ad's close button.
class TourTest : public ::testing::Test {
protected:
    tk::VirtualScheduler scheduler;
    tk::Stage stage{scheduler, 750, 1334};
    std::vector<std::string> shots;
    // Built after the scheduler, stage and shots, which it or its hook uses; members are
    // initialised in declaration order.
    tk::Driver driver{stage, scheduler, shotHooks()};
    std::string folder;
    tk::Rect* ad = nullptr;
    tk::Rect* close = nullptr;

    tk::Driver::Hooks shotHooks() {
        tk::Driver::Hooks hooks;
        hooks.shot = [this](const std::string& file) {
            shots.push_back(file);
            return std::string();
        };
        return hooks;
    }

    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path() / "tour-test-XXXXXX";
        // mkdtemp() replaces the X's in place, so pattern holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        auto* show = stage.add<tk::Rect>("show");
        show->setSize(100, 100);
        // Reads ad when clicked, not now, so it may be registered before ad is set.
        show->addEventListener("click", [this](tk::Event&) { ad->setVisible(true); });
        ad = stage.add<tk::Rect>("ad");
        ad->setSize(750, 1334);
        close = ad->add<tk::Rect>("closeBtn");
        close->move(600, 50);
        close->setSize(100, 100);
        close->addEventListener("click", [this](tk::Event&) { ad->setVisible(false); });
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs `lines` as a tour in virtual time; what it printed.
    std::string tour(const std::string& lines, bool& succeeded) {
        const std::string file = folder + "/tour.txt";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the tour reads it.
        std::ofstream(file) << lines;
        int finished = 0;
        desktop::Tour tour(driver, file, folder + "/shots", "phone", [&] { ++finished; });
        testing::internal::CaptureStdout();
        tour.start();
        // The limit of 10000 virtual milliseconds turns a tour that never finishes into a failure
        // instead of a hang.
        for (int ms = 0; finished == 0 && ms < 10000; ++ms) {
            scheduler.advance(1);
        }
        // Capture ends before the expectations, so that their failure messages are not swallowed.
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(finished, 1);
        succeeded = tour.succeeded();
        return printed;
    }
};

TEST_F(TourTest, RunsEachLineAndCountsTheStepsThatFail) {
    ad->setVisible(false);
    bool succeeded = true;
    // The plain tap on a missing node counts as a failure, the one after "try" does not: 1 failed.
    const std::string printed = tour(
        "# a comment\n"
        "  shot first.png\n"
        "\n"
        "tap nosuch\n"
        "try tap nosuch\n"
        "tap show\n"
        "shot second.png\n",
        succeeded);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(shots, (std::vector<std::string>{folder + "/shots/phone-first.png",
                                               folder + "/shots/phone-second.png"}));
    EXPECT_TRUE(ad->visible());
    EXPECT_EQ(printed, "tour: 2 pictures in " + folder + "/shots, 1 steps failed\n");
}

TEST_F(TourTest, WhatCoversTheScreenIsPicturedOnceAndClosedBeforeEachLaterStep) {
    bool succeeded = false;
    // The first shot comes before the cover line, so the ad stays. It is then pictured and closed
    // before the tap, which opens it again; the second closing takes no picture, making 3.
    const std::string printed = tour(
        "shot under.png\n"
        "cover ad ad.png ad/closeBtn the test ad\n"
        "tap show\n"
        "shot after.png\n",
        succeeded);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(shots, (std::vector<std::string>{folder + "/shots/phone-under.png",
                                               folder + "/shots/phone-ad.png",
                                               folder + "/shots/phone-after.png"}));
    EXPECT_FALSE(ad->visible());
    EXPECT_EQ(printed,
              "tour: the test ad covers the screen before \"tap show\": closed\n"
              "tour: the test ad covers the screen before \"shot after.png\": closed\n"
              "tour: 3 pictures in " +
                  folder + "/shots, 0 steps failed\n");
}

TEST_F(TourTest, ACoverThatCannotBeClosedFailsOnceAndIsLeftAlone) {
    // A disabled close button leaves the ad up through both waits, yet only one failure is
    // counted.
    close->setEnabled(false);
    bool succeeded = true;
    const std::string printed = tour(
        "cover ad ad.png ad/closeBtn the test ad\n"
        "wait 10\n"
        "wait 10\n",
        succeeded);
    EXPECT_FALSE(succeeded);
    EXPECT_NE(printed.find("1 steps failed"), std::string::npos) << printed;
}

TEST_F(TourTest, AMissingFileIsAFailure) {
    int finished = 0;
    desktop::Tour tour(driver, folder + "/nosuch.txt", folder + "/shots", "phone",
                       [&] { ++finished; });
    // Time is not advanced here: the callback has to run within start().
    tour.start();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(tour.succeeded());
}

}  // namespace
