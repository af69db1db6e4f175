#pragma once

#include <algorithm>
#include <cstdint>

// The application's colours and shared measures (0xRRGGBB, pixels of a 750-wide screen).
namespace palette {

inline constexpr std::uint32_t kBlue = 0x32B9F6;   // rows, headers
inline constexpr std::uint32_t kGreen = 0x8FC31F;  // stored lessons
inline constexpr std::uint32_t kPageBackground = 0xF3F7FA;
inline constexpr std::uint32_t kCard = 0xFFFFFF;
inline constexpr std::uint32_t kText = 0x333333;
inline constexpr std::uint32_t kSubtleText = 0x7A8A99;
inline constexpr double kHeaderHeight = 128;

// What the measures above are multiplied by on a screen of this size: they grow with a larger
// screen up to 1.6 times, and never shrink.
inline double uiScale(double width, double height) {
    return std::clamp(std::min(width / 750.0, height / 1334.0), 1.0, 1.6);
}

}  // namespace palette
