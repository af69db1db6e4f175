/*
 * Lays out five picture buttons in a row and turns a tap on one of them into an event for the
 * host. Each click ends in tapped(), which updates the row's own state for "play" and "loop" and
 * then hands a word to send(). Pictures follow the state: `isStop` and `isCollect` drive theirs
 * through subscriptions, while setLoop() sets its picture directly. The subscriptions use the
 * button pointers, so the buttons are added first.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ContolButtonView.h"

#include <algorithm>
#include <utility>

#include "app/Config.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Picture.h"

ContolButtonView::ContolButtonView(std::string name) : tk::Node(std::move(name)) {
    playBtn = addButton("play", "play.png");
    loopBtn = addButton("loop", "loop.png");
    videoBtn = addButton("video", "video.png");
    subBtn = addButton("subBtn", "subBtn.png");
    collectBtn = addButton("collect", "whiteHeart.png");

    stopChange_ = isStop.subscribe([this](const bool& paused) {
        playBtn->setSource(assetSource + (paused ? "stop.png" : "play.png"));
    });
    collectChange_ = isCollect.subscribe([this](const bool& collected) {
        collectBtn->setSource(assetSource + (collected ? "redHeart.png" : "whiteHeart.png"));
    });
    hasVideoBinding_ =
        Config::hasVideo.bind([this](const bool& has) { button("video")->setVisible(has); });
    setSize(750, 132);
}

ContolButtonView::~ContolButtonView() = default;

// The returned picture is what later source changes act on; the group goes into `buttons_`, whose
// order is the order on screen.
tk::Picture* ContolButtonView::addButton(const std::string& id, const std::string& picture) {
    tk::Node* group = add<tk::Node>(id);
    buttons_.push_back(group);
    auto* face = group->add<tk::Picture>(id + "Picture", assetSource + picture);
    face->setScaleMode(tk::ScaleMode::Letterbox);
    // The picture is hit; its tap comes up to the group.
    group->addEventListener("click", [this, id](tk::Event&) { tapped(id); });
    return face;
}

tk::Node* ContolButtonView::button(const std::string& id) const {
    return childByName(id);
}

void ContolButtonView::onResize() {
    // Five equal places across the row; a hidden button leaves its place empty, so the others
    // never move under the finger.
    const double w = width(), h = height();
    const double place = w / static_cast<double>(buttons_.size());
    // At 750 x 132 a place is 150 wide and the button is min(120, 110.88) = 110.88, which leaves
    // 19.56 at either side of it.
    const double size = std::max(0.0, std::min(place * 0.8, h * 0.84));
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        tk::Node* group = buttons_[i];
        group->move(place * static_cast<double>(i) + (place - size) / 2, (h - size) / 2);
        group->setSize(size, size);
        // The picture is the group's only child, so front() finds it.
        group->children().front()->setSize(size, size);
    }
}

void ContolButtonView::tapped(const std::string& id) {
    // Taps are already kept from a disabled row; this also covers a tap sent in code.
    if (!enabled()) {
        return;
    }
    if (id == "play") {
        // The state is toggled before the word is chosen: from false it becomes true and "pause"
        // is sent.
        isStop = !isStop.get();
        send(isStop.get() ? "pause" : "play");
    } else if (id == "loop") {
        setLoop(!isLoop);
        send("loop");
    } else {
        // "collect" passes through here without touching `isCollect`, so the heart changes only
        // when the host sets the value.
        send(id);
    }
}

void ContolButtonView::setLoop(bool on) {
    isLoop = on;
    loopBtn->setSource(assetSource + (on ? "loopIng.png" : "loop.png"));
}

void ContolButtonView::send(const std::string& what) {
    if (!controlEvent_) {
        controlEvent_ = std::make_unique<CustomEvent>(CustomEvent::CONTROL_PLAY);
    }
    // The event object is reused, so its word is overwritten by the next tap.
    controlEvent_->controlWhat = what;
    dispatchEvent(*controlEvent_);
}
