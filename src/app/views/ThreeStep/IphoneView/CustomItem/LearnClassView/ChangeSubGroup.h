#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/Node.h"
#include "toolkit/Observable.h"
#include "toolkit/Subscription.h"

class CustomEvent;

namespace tk {
class Label;
class Rect;
}  // namespace tk

// The chooser of the subtitle mode: three round buttons, "cBtn" (中, mode 0), "cjBtn" (中英,
// mode 1) and "jBtn" (英, mode 2). A tap makes its button the chosen one and dispatches
// "changeSub" with `showSubNum` = the button's mode, also when it was chosen already. Shown, the
// chooser hides itself 2000 ms after it was shown or last tapped.
//
// It starts hidden. Show and hide it with this class's setVisible: that is what runs the timer.
class ChangeSubGroup : public tk::Node {
public:
    static constexpr double kHideDelay = 2000;
    static constexpr std::uint32_t kChosenColor = 0x1F96D8;
    static constexpr std::uint32_t kOtherColor = 0xFFFFFF;

    explicit ChangeSubGroup(std::string name = "ChangeSubGroup");
    ~ChangeSubGroup() override;

    // Every change of visibility cancels the hide timer; becoming visible starts it again.
    void setVisible(bool visible) override;

    // Mode of the last tap; 2 (English only) before any, matching the chosen "jBtn".
    unsigned localNum() const { return localNum_; }
    // True while the hide timer runs.
    bool hideTimerRunning() const { return timeNum.active(); }

    // Fill colours of the three circles: kChosenColor for the chosen one, kOtherColor for the
    // others; each label takes the other colour of its pair.
    tk::Observable<std::uint32_t> fristColor{kOtherColor};
    tk::Observable<std::uint32_t> secondColor{kOtherColor};
    tk::Observable<std::uint32_t> thridColor{kChosenColor};

    tk::Label* fristLabel = nullptr;
    tk::Label* secondLabel = nullptr;
    tk::Label* thridLabel = nullptr;

protected:
    void onResize() override;

private:
    struct Button {
        tk::Node* group;
        tk::Rect* circle;
        tk::Label* label;
        tk::Observable<std::uint32_t>* color;
        unsigned mode;
    };

    Button makeButton(const std::string& id, const std::string& text,
                      tk::Observable<std::uint32_t>& color, unsigned mode);
    void tapped(const Button& button);
    void choose(unsigned mode);
    void startHideTimer();

    tk::Rect* back_ = nullptr;
    Button buttons_[3]{};
    unsigned localNum_ = 2;
    tk::Subscription timeNum;
    tk::Subscription colorBindings_[3];
    std::unique_ptr<CustomEvent> changeEvent_;
};
