/*
 * Checks that players sharing one sample output act only on the sound they started, whether they
 * are stopped or destroyed.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingPlayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "support/FakeDevice.h"
#include "toolkit/BytesData.h"

namespace {

// Repeats one level `count` times as raw float bytes, so a sound can be recognised by its level.
std::shared_ptr<tk::BytesData> samples(float level, std::size_t count) {
    auto bytes = std::make_shared<tk::BytesData>();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t raw[sizeof(float)];
        std::memcpy(raw, &level, sizeof level);
        bytes->append(std::span<const std::uint8_t>(raw, sizeof raw));
    }
    return bytes;
}

void play(RecordingPlayer& player, float level) {
    player.play(
        samples(level, 100), 1, 100, [](double) {}, [] {});
}

}  // namespace

// The output is shared: the recording step's player and another's sound may both be on it.
TEST(RecordingPlayerTest, StoppingOnePlayerLeavesAnothersSoundPlaying) {
    FakeDevice device;
    RecordingPlayer first, second;
    play(first, 0.25f);
    play(second, 0.5f);
    first.stop();
    EXPECT_FALSE(first.soundPlaying());
    EXPECT_TRUE(second.soundPlaying());
    // Four frames of two channels are eight floats, all at the second player's level.
    EXPECT_EQ(device.sampleOutput.pull(4), std::vector<float>(8, 0.5f));
}

TEST(RecordingPlayerTest, APlayerThatGoesStopsItsSound) {
    FakeDevice device;
    {
        // The inner scope destroys the player while the device still exists, so the output can be
        // checked afterwards.
        RecordingPlayer player;
        play(player, 0.25f);
        ASSERT_TRUE(device.sampleOutput.running());
    }
    EXPECT_FALSE(device.sampleOutput.running());
    EXPECT_TRUE(device.sampleOutput.pull(4).empty());
}
