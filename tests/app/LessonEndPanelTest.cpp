// The end panel both lesson screens raise: its card holds its words and buttons apart on every
// screen, and only the listening step's has the hint and the ad's picture.
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/LessonEndPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/EndControlButtonGroup.h"
#include "support/AppFixture.h"
#include "toolkit/Picture.h"

namespace {

// Edges in stage pixels, with y growing downwards, so parts under different parents can be
// compared directly.
struct Box {
    double left, top, right, bottom;
    // Parts that only touch, to a hundredth of a pixel, do not meet.
    bool meets(const Box& o) const {
        // A title ending at 100 and buttons starting at 100 give 100.01 < 100, which is false, so
        // they count as apart; an overlap has to exceed 0.01 on both axes.
        constexpr double e = 0.01;
        return left + e < o.right && o.left + e < right && top + e < o.bottom && o.top + e < bottom;
    }
    // No tolerance here: shared edges count as held, but sticking out by any amount fails.
    bool holds(const Box& o) const {
        return left <= o.left && top <= o.top && right >= o.right && bottom >= o.bottom;
    }
};

// A snapshot, not a live view: take it after `place`, as later layout does not change it.
Box boxOf(const tk::Node& n) {
    return {n.stageX(), n.stageY(), n.stageX() + n.width(), n.stageY() + n.height()};
}

}  // namespace

class EndPanelLooks : public AppFixture {};

TEST_F(EndPanelLooks, TheCardKeepsItsPartsApartOnEveryScreen) {
    struct Screen {
        double width, height;
    };
    for (const bool listening : {false, true}) {
        // 750x1110 and 750x1334 both end up at scale 1, so the shorter one checks that the
        // same-sized parts still fit with 224 less height.
        for (const Screen screen : {Screen{750, 1110}, Screen{750, 1334}, Screen{1536, 2048},
                                    Screen{1536, 1700}, Screen{640, 960}}) {
            SCOPED_TRACE(std::string(listening ? "listening " : "advanced ") +
                         std::to_string(static_cast<int>(screen.width)) + "x" +
                         std::to_string(static_cast<int>(screen.height)));
            auto* panel = stage.add<LessonEndPanel>(
                std::make_unique<EndControlButtonGroup>(),
                LessonEndPanel::Parts{.hint = listening, .adPicture = listening});
            panel->setVisible(true);
            // 1536x2048 gives min(2.048, 1.535) = 1.535 and 1536x1700 gives about 1.27; 640x960
            // would give 0.72 and is raised to 1.
            const double s =
                std::clamp(std::min(screen.width / 750, screen.height / 1334), 1.0, 1.6);
            panel->place(screen.width, screen.height, s);

            const Box whole = boxOf(*panel);
            const Box card = boxOf(*panel->findByName("endCard"));
            const Box title = boxOf(*panel->findByName("endTitle"));
            const Box buttons = boxOf(*panel->buttons());
            EXPECT_TRUE(whole.holds(card));
            EXPECT_TRUE(card.holds(title));
            EXPECT_TRUE(card.holds(buttons));
            EXPECT_TRUE(card.holds(boxOf(*panel->closeButton())));
            EXPECT_FALSE(title.meets(buttons));

            tk::Node* hint = panel->findByName("endHint");
            // Fatal on a mismatch, because the listening branch below dereferences both pointers.
            ASSERT_EQ(hint != nullptr, listening);
            ASSERT_EQ(panel->adPicture() != nullptr, listening);
            if (listening) {
                EXPECT_TRUE(card.holds(boxOf(*hint)));
                EXPECT_FALSE(title.meets(boxOf(*hint)));
                EXPECT_FALSE(boxOf(*hint).meets(buttons));
                // Under the card, on the screen.
                const Box ad = boxOf(*panel->adPicture());
                EXPECT_GE(ad.top, card.bottom);
                EXPECT_TRUE(whole.holds(ad));
            } else {
                // With no picture below it the card sits mid-height: the gaps above and below may
                // differ by half a pixel at most.
                EXPECT_NEAR(card.top - whole.top, whole.bottom - card.bottom, 0.5);
            }
            // Each pass builds a new panel, so the old one leaves the stage first and the pending
            // deletion is run.
            stage.deferDelete(stage.removeChild(panel));
            scheduler.runPending();
        }
    }
}
