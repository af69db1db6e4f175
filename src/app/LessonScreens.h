#pragma once

#include <optional>
#include <string>

#include "toolkit/Screen.h"

// Which screen studies a lesson: the ordinary lesson screen for numbers up to 36, the advanced one
// above. The lesson list opens lessons through this, and the application fills it in with the two
// screen classes, so the list does not depend on the lesson screens themselves.
class LessonScreens {
public:
    LessonScreens() = delete;

    // The highest number the ordinary lesson screen studies.
    static constexpr int kLastOrdinary = 36;

    static void setLessonScreen(tk::ScreenClass ordinary, tk::ScreenClass advanced);
    // Each class on its own, for screens that join the application one at a time.
    static void setOrdinaryScreen(tk::ScreenClass ordinary);
    static void setAdvancedScreen(tk::ScreenClass advanced);
    // Forgets both classes (between tests, and at shutdown).
    static void clear();
    // The class for a lesson number, or nothing while none has been set.
    static std::optional<tk::ScreenClass> forNumber(int number);
    // The numeric value of a lesson number text ("07" is 7); 0 when it has no leading digits.
    static int numberOf(const std::string& text);
};
