#pragma once

#include <vector>

#include "toolkit/Node.h"
#include "toolkit/Subscription.h"

namespace tk {
class Label;
}

class CustomSlideButton;
class SlideBarRow;

namespace practice {

class ChoiceChips;

// The side menu's practice rows, beside its loop switches and in their look: the speed of the
// speaker's lines, the shadowing switch with its wait factor, the echo switch (only with a
// microphone) and how often each line plays. They change PracticeSettings and follow it.
class PracticeRows : public tk::Node {
public:
    PracticeRows();
    ~PracticeRows() override;

    static constexpr int kRows = 5;
    // A row's height at this scale, and the least it may give up to when the menu is short of room.
    static double rowHeightFor(double s) { return 88 * s; }
    static double leastRowHeightFor(double s) { return 66 * s; }
    // Lays the rows out at this scale on the panel's width, each `rowHeight` tall.
    void place(double width, double s, double rowHeight);
    // Drops the switches' listeners; call when the menu's host is left.
    void cleanEvent();
    // Shows the echo as the microphone now allows; call as the menu opens.
    void refresh();

    ChoiceChips* speedChips = nullptr;
    CustomSlideButton* shadowSwitch = nullptr;
    ChoiceChips* factorChips = nullptr;
    CustomSlideButton* echoSwitch = nullptr;
    ChoiceChips* repeatChips = nullptr;

private:
    void follow(bool askMicrophone = true);

    SlideBarRow* speedRow_ = nullptr;
    SlideBarRow* shadowRow_ = nullptr;
    SlideBarRow* factorRow_ = nullptr;
    SlideBarRow* echoRow_ = nullptr;
    SlideBarRow* repeatRow_ = nullptr;
    std::vector<tk::Subscription> listeners_;
};

}  // namespace practice
