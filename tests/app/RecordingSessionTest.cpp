#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingSession.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordProgressGroup.h"
#include "app/views/ThreeStep/StepAs/CustomMic.h"
#include "support/FakeDevice.h"

// The recorder is shared. A screen's session closed when it is released, and again when the
// screen goes, leaves the microphone's answers to the screen that opened since.
TEST(RecordingSessionTest, ClosedAgainItLeavesTheNextSessionListening) {
    FakeDevice device;
    device.microphone.setSupported(false);
    RecordControlGroup firstButton, secondButton;
    RecordProgressGroup firstBars, secondBars;
    auto first = std::make_unique<RecordingSession>(RecordingSession::Replaces::AtPress);
    first->open(firstButton, firstBars);
    first->close();
    RecordingSession second(RecordingSession::Replaces::AtRelease);
    second.open(secondButton, secondBars);
    first.reset();
    ASSERT_FALSE(secondButton.record->enabled());
    device.microphone.answer(true);
    EXPECT_TRUE(secondButton.record->enabled());
    second.releaseRecorder();
}
