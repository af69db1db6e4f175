#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/Node.h"
#include "toolkit/Observable.h"
#include "toolkit/Subscription.h"

class CustomEvent;

namespace tk {
class Picture;
}

// The control row of the listening step: five round buttons, "play", "loop", "video", "subBtn"
// and "collect", each a group named by its id holding its picture. A tap dispatches
// "controlPlay" with `controlWhat`: "pause" or "play" for the play button (after toggling
// `isStop`), "loop" (after toggling the row's own repeat picture), or the button's id. The video
// button is offered only while Config::hasVideo is true. While the row is disabled
// (setEnabled(false)) no button reacts.
class ContolButtonView : public tk::Node {
public:
    static inline const std::string assetSource = "Asset/learnClassAsset/";
    // The buttons' ids, left to right.
    static inline const std::vector<std::string> kButtonIds{"play", "loop", "video", "subBtn",
                                                            "collect"};

    explicit ContolButtonView(std::string name = "ContolButtonView");
    ~ContolButtonView() override;

    // Paused: the play button shows "stop.png" (true) or "play.png" (false). Set by the host and
    // by taps on "play"; a picture changes only when its value changes.
    tk::Observable<bool> isStop{false};
    // The current line is a favourite: "redHeart.png" or "whiteHeart.png". Set by the host only.
    tk::Observable<bool> isCollect{false};

    // The button group with this id, or null.
    tk::Node* button(const std::string& id) const;

    tk::Picture* playBtn = nullptr;
    tk::Picture* loopBtn = nullptr;
    tk::Picture* collectBtn = nullptr;
    tk::Picture* videoBtn = nullptr;
    tk::Picture* subBtn = nullptr;

protected:
    void onResize() override;

private:
    tk::Picture* addButton(const std::string& id, const std::string& picture);
    void tapped(const std::string& id);
    void send(const std::string& what);
    void setLoop(bool on);

    // Single-line repeat as the row shows it; only taps on "loop" change it.
    bool isLoop = false;
    std::vector<tk::Node*> buttons_;
    std::unique_ptr<CustomEvent> controlEvent_;
    tk::Subscription stopChange_;
    tk::Subscription collectChange_;
    tk::Subscription hasVideoBinding_;
};
