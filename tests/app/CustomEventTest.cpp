/*
 * Checks the event that lesson views use to pass data: a clone carries the type, both flags and
 * the payload, and a bubbling event brings its payload to an ancestor two levels up.
 */
#include <gtest/gtest.h>

#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Node.h"

TEST(CustomEvent, CopyKeepsNameFlagsAndEveryPayloadField) {
    CustomEvent e(CustomEvent::SUB_ITEM_CLICK, true, true);
    e.chooseName = "learn";
    e.localPlayNum = 3;
    e.localPlayRate = 0.75;
    e.controlWhat = "pause";
    e.endControlWhat = "replay";
    e.showSubNum = 2;
    e.chooseWord = "coffee";
    e.endWordChoose = "next";
    e.recordControlWhat = "record";
    e.recordPlayControl = "play";
    e.subItemNum = 7;
    e.subLikeNum = 9;

    auto copy = e.clone();
    // clone() returns a pointer to the base type. The cast also proves that the copy is a full
    // CustomEvent and was not cut down to its base.
    auto* c = dynamic_cast<CustomEvent*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type(), "subItemClick");
    EXPECT_TRUE(c->bubbles());
    EXPECT_TRUE(c->cancelable());
    EXPECT_EQ(c->chooseName, "learn");
    EXPECT_EQ(c->localPlayNum, 3u);
    EXPECT_DOUBLE_EQ(c->localPlayRate, 0.75);
    EXPECT_EQ(c->controlWhat, "pause");
    EXPECT_EQ(c->endControlWhat, "replay");
    EXPECT_EQ(c->showSubNum, 2u);
    EXPECT_EQ(c->chooseWord, "coffee");
    EXPECT_EQ(c->endWordChoose, "next");
    EXPECT_EQ(c->recordControlWhat, "record");
    EXPECT_EQ(c->recordPlayControl, "play");
    EXPECT_EQ(c->subItemNum, 7u);
    EXPECT_EQ(c->subLikeNum, 9u);
}

TEST(CustomEvent, BubblingEventReachesTheEnclosingScreenWithItsPayload) {
    tk::Node screen("screen");
    auto* list = screen.add<tk::Node>("subGroup");
    auto* row = list->add<tk::Node>("row");
    // 99 differs both from the 4 that is sent and from a zero default, so the final check passes
    // only if the listener ran and read the payload.
    unsigned seen = 99;
    screen.addEventListener(CustomEvent::SUB_ITEM_CLICK,
                            [&](tk::Event& e) { seen = static_cast<CustomEvent&>(e).subItemNum; });
    // The second argument turns bubbling on. The listener sits on screen, while the event is
    // dispatched on row.
    CustomEvent e(CustomEvent::SUB_ITEM_CLICK, true);
    e.subItemNum = 4;
    row->dispatchEvent(e);
    EXPECT_EQ(seen, 4u);
}
