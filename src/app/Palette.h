#pragma once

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

}  // namespace palette
