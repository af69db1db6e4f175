/*
 * Holds the two lesson screen classes in file-wide optionals, which the setters fill and clear()
 * empties, and picks between them by lesson number.
 */
#include "app/LessonScreens.h"

#include <charconv>

namespace {

std::optional<tk::ScreenClass> ordinaryScreen;
std::optional<tk::ScreenClass> advancedScreen;

}  // namespace

void LessonScreens::setLessonScreen(tk::ScreenClass ordinary, tk::ScreenClass advanced) {
    ordinaryScreen = std::move(ordinary);
    advancedScreen = std::move(advanced);
}

void LessonScreens::setOrdinaryScreen(tk::ScreenClass ordinary) {
    ordinaryScreen = std::move(ordinary);
}

void LessonScreens::setAdvancedScreen(tk::ScreenClass advanced) {
    advancedScreen = std::move(advanced);
}

void LessonScreens::clear() {
    ordinaryScreen.reset();
    advancedScreen.reset();
}

std::optional<tk::ScreenClass> LessonScreens::forNumber(int number) {
    // 36 still gets the ordinary class and 37 the advanced one; the result is empty while that
    // class is unset.
    return number > kLastOrdinary ? advancedScreen : ordinaryScreen;
}

int LessonScreens::numberOf(const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // Parsing stops at the first non-digit, so "12b" gives 12; a number too large for int sets ec
    // and gives 0.
    return ec == std::errc() ? value : 0;
}
