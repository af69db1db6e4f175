/*
 * Builds the menu rows for speed, shadowing, wait factor, echo and repeats, and ties their
 * controls to PracticeSettings. A tap or switch event calls the matching setter; changes of speed
 * and shadowing made elsewhere come back through subscriptions. What is enabled is decided in one
 * place, follow(), from the shadowing setting and the microphone. The owner sizes the rows with
 * place(), calls refresh() when the menu opens, and cleanEvent() to cut the controls off from the
 * settings.
 */
#include "app/practice/PracticeRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/practice/ChoiceChips.h"
#include "app/practice/PracticeSettings.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/CustomSlideButton.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBarRow.h"
#include "device/Microphone.h"
#include "device/Services.h"

namespace practice {

namespace {

// Each choice as a short number ("0.75", "2"); whole numbers as "1.0" when `oneDecimal`.
template <class Choices>
std::vector<std::string> texts(const Choices& choices, bool oneDecimal) {
    std::vector<std::string> out;
    for (auto c : choices) {
        const auto v = static_cast<double>(c);
        char text[16];
        // With `oneDecimal`, 1 becomes "1.0" while 0.75 stays "0.75"; without it, 2 is "2". The
        // size given to snprintf keeps the text within the buffer.
        std::snprintf(text, sizeof text, oneDecimal && v == std::floor(v) ? "%.1f" : "%g", v);
        out.emplace_back(text);
    }
    return out;
}

// The position of the choice nearest to `v`, so a setting that matches none exactly still marks a
// chip. Among 1, 2 and 3, a value of 2.4 gives index 1; 1.5 is equally near to two and gives the
// earlier, index 0.
template <class Choices>
std::size_t indexOf(const Choices& choices, double v) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (std::abs(static_cast<double>(choices[i]) - v) <
            std::abs(static_cast<double>(choices[best]) - v)) {
            best = i;
        }
    }
    return best;
}

// A missing microphone service counts the same as an unsupported one.
bool hasMicrophone() {
    device::Microphone* mic = device::Services::current().microphone;
    return mic != nullptr && mic->isSupported();
}

}  // namespace

PracticeRows::PracticeRows() : tk::Node("practiceRows") {
    speedRow_ = add<SlideBarRow>("speedRow", "Asset/Practice/speed.png", "语速", false);
    speedChips = add<ChoiceChips>("speedChips", texts(PracticeSettings::kSpeeds, true));
    shadowRow_ = add<SlideBarRow>("shadowRow", "Asset/Practice/shadow.png", "跟读", false);
    shadowSwitch = add<CustomSlideButton>("shadowSwitch");
    factorRow_ = add<SlideBarRow>("factorRow", "Asset/Practice/wait.png", "停顿", false);
    factorChips = add<ChoiceChips>("factorChips", texts(PracticeSettings::kShadowFactors, true));
    echoRow_ = add<SlideBarRow>("echoRow", "Asset/Practice/echo.png", "跟读回放", false);
    echoSwitch = add<CustomSlideButton>("echoSwitch");
    repeatRow_ = add<SlideBarRow>("repeatRow", "Asset/Practice/repeat.png", "遍数", false);
    repeatChips = add<ChoiceChips>("repeatChips", texts(PracticeSettings::kRepeats, false));

    // The controls show the settings as they are when the menu is made, before listening.
    speedChips->setSelected(indexOf(PracticeSettings::kSpeeds, PracticeSettings::speed));
    factorChips->setSelected(
        indexOf(PracticeSettings::kShadowFactors, PracticeSettings::shadowFactor));
    repeatChips->setSelected(indexOf(PracticeSettings::kRepeats, PracticeSettings::repeatCount));
    // The state is set before the switch listeners are attached below, so showing a stored setting
    // cannot call its setter. When the setting is off, the switch keeps the state it was made
    // with.
    if (PracticeSettings::shadowing) {
        shadowSwitch->state = CustomSlideButton::STS_ON;
    }
    if (PracticeSettings::echo) {
        echoSwitch->state = CustomSlideButton::STS_ON;
    }

    // The chips were made from this same array, in order, so their index picks the matching value.
    // A reordered or filtered list of texts would store the wrong speed; the two other chip rows
    // depend on the same match.
    speedChips->onChoose = [](std::size_t i) {
        PracticeSettings::setSpeed(PracticeSettings::kSpeeds[i]);
    };
    factorChips->onChoose = [](std::size_t i) {
        PracticeSettings::setShadowFactor(PracticeSettings::kShadowFactors[i]);
    };
    repeatChips->onChoose = [](std::size_t i) {
        PracticeSettings::setRepeatCount(PracticeSettings::kRepeats[i]);
    };
    // Both switches are wired alike: the ON event stores true and the OFF event false. Each
    // listener copies the setter's pointer, because the loop's own variables are gone by the time
    // an event arrives.
    for (auto [sw, set] : {std::pair{shadowSwitch, &PracticeSettings::setShadowing},
                           std::pair{echoSwitch, &PracticeSettings::setEcho}}) {
        listeners_.push_back(
            sw->listen(CustomSlideButton::STS_ON, [set = set](tk::Event&) { set(true); }));
        listeners_.push_back(
            sw->listen(CustomSlideButton::STS_OFF, [set = set](tk::Event&) { set(false); }));
        // Dragging a knob is not a swipe of the menu.
        listeners_.push_back(sw->listen("swipe", [](tk::Event& e) { e.stopPropagation(); }));
    }
    // The speed may also go back to 1.0x from a lesson's badge.
    listeners_.push_back(PracticeSettings::speed.subscribe([this](const double& speed) {
        // Marking a chip this way does not call onChoose, so the new speed is not sent back to the
        // setter.
        speedChips->setSelected(indexOf(PracticeSettings::kSpeeds, speed));
    }));
    listeners_.push_back(PracticeSettings::shadowing.subscribe([this](const bool&) { follow(); }));
    // Asking whether there is a microphone loads the media module: not while the menu is built
    // with its screen, only once it opens (refresh()).
    follow(false);
}

PracticeRows::~PracticeRows() = default;

// Until this runs or shadowing changes, the echo row stays dimmed and its switch disabled, even on
// a device with a microphone, because the constructor did not ask for one.
void PracticeRows::refresh() {
    follow();
}

void PracticeRows::follow(bool askMicrophone) {
    // The factor and the echo matter only while shadowing; the echo needs a microphone.
    const bool shadowing = PracticeSettings::shadowing;
    factorChips->setEnabled(shadowing);
    factorChips->setAlpha(shadowing ? 1 : 0.4);
    // The order matters: when `askMicrophone` is false, hasMicrophone() is not called at all.
    const bool microphone = askMicrophone && hasMicrophone();
    const bool echo = shadowing && microphone;
    // Only the control is disabled; the stored echo setting is left alone and applies again once
    // shadowing returns. With a microphone but no shadowing, the switch is dimmed while its row's
    // icon and text stay full.
    echoSwitch->setEnabled(echo);
    echoSwitch->setAlpha(echo ? 1 : 0.4);
    echoRow_->setAlpha(microphone ? 1 : 0.4);
}

void PracticeRows::place(double width, double s, double rowHeight) {
    // The height comes from kRows, but the rows are placed one by one below, so a row added there
    // needs kRows to grow with it.
    setSize(width, rowHeight * kRows);
    const double margin = 36 * s;
    const double switchWidth = 102 * s, switchHeight = 62 * s;
    // The chips start after the icon and a two-character text, as the rows' own layout puts them.
    const double chipsX = 160 * s;
    const double chipHeight = 50 * s;
    // Both helpers share this offset and move it down one row, so the order of the calls at the
    // end is the order on the screen.
    double y = 0;
    auto chipsRow = [&](SlideBarRow* row, ChoiceChips* chips) {
        row->move(0, y);
        row->setSize(chipsX + 40 * s, rowHeight);
        chips->move(chipsX, y + (rowHeight - chipHeight) / 2);
        // With width 600 and s 1 the chips get 600 - 160 - 36 = 404; a pane too narrow gives 0,
        // not a negative width.
        chips->setSize(std::max(0.0, width - chipsX - margin), chipHeight);
        y += rowHeight;
    };
    auto switchRow = [&](SlideBarRow* row, CustomSlideButton* sw) {
        row->move(0, y);
        row->setSize(width - switchWidth - margin, rowHeight);
        sw->setSize(switchWidth, switchHeight);
        // The switch keeps to the right margin: at width 600 and s 1 it starts at 462, exactly
        // where its row ends. In a row 100 tall it sits 19 down.
        sw->move(width - margin - switchWidth, y + (rowHeight - switchHeight) / 2);
        y += rowHeight;
    };
    chipsRow(speedRow_, speedChips);
    switchRow(shadowRow_, shadowSwitch);
    chipsRow(factorRow_, factorChips);
    switchRow(echoRow_, echoSwitch);
    chipsRow(repeatRow_, repeatChips);
}

// Drops the subscriptions to the settings as well as the switch listeners. The constructor is the
// only place that attaches them, so afterwards the rows no longer follow or change the settings; a
// tapped chip is still marked but stores nothing.
void PracticeRows::cleanEvent() {
    listeners_.clear();
    shadowSwitch->cleanEvent();
    echoSwitch->cleanEvent();
    speedChips->onChoose = nullptr;
    factorChips->onChoose = nullptr;
    repeatChips->onChoose = nullptr;
}

}  // namespace practice
