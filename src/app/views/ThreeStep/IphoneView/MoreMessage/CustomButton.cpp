#include "app/views/ThreeStep/IphoneView/MoreMessage/CustomButton.h"

#include <algorithm>

#include "toolkit/Picture.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"

namespace MoreMessage {

namespace {

// The highlight is a soft disc around the picture, not a solid fill.
constexpr double kHighlightAlpha = 0.28;
// Share of the button's size by which the picture sits inside the highlight.
constexpr double kPictureInset = 0.09;

}  // namespace

CustomButton::CustomButton(std::string name, std::vector<std::string> pictures)
    : tk::Node(std::move(name)), clickPngArray(std::move(pictures)) {
    // The whole square takes the pointer, also where the round picture is transparent.
    setMouseEnabled(true);
    downRect = add<tk::Rect>("downRect", downColor.get());
    downRect->setFillAlpha(kHighlightAlpha);
    downRect->setVisible(false);
    btnPng = add<tk::Picture>("btnPng");
    btnPng->setScaleMode(tk::ScaleMode::Letterbox);

    picturesChange_ =
        clickPngArray.bind([this](const std::vector<std::string>&) { showPicture(); });
    colourChange_ = downColor.bind([this](const std::uint32_t& c) {
        downRect->setFillColor(c);
        downRect->setFillAlpha(c == 0 ? 0 : kHighlightAlpha);
    });
    addEventListener("mouseDown", [this](tk::Event&) { press(); });
    addEventListener("click", [this](tk::Event&) { clicked(); });
}

CustomButton::~CustomButton() = default;

void CustomButton::onResize() {
    const double w = width(), h = height();
    const double side = std::min(w, h);
    downRect->move((w - side) / 2, (h - side) / 2);
    downRect->setSize(side, side);
    downRect->setCornerRadius(side / 2);
    const double inset = side * kPictureInset;
    btnPng->move((w - side) / 2 + inset, (h - side) / 2 + inset);
    btnPng->setSize(side - 2 * inset, side - 2 * inset);
}

void CustomButton::changeBtnState(unsigned state) {
    if (state == btnState_) {
        return;
    }
    btnState_ = state;
    showPicture();
}

void CustomButton::showPicture() {
    const auto& pictures = clickPngArray.get();
    if (pictures.empty()) {
        btnPng->setSource({});
        return;
    }
    btnPng->setSource(btnState_ == 0 || pictures.size() < 2 ? pictures[0] : pictures[1]);
}

void CustomButton::press() {
    downRect->setVisible(true);
    tk::Stage* root = stage();
    if (root == nullptr) {
        return;
    }
    moveListener_ = root->listen("mouseMove", [this](tk::Event& e) {
        auto& p = static_cast<tk::PointerEvent&>(e);
        pointerMoved(p.stageX, p.stageY);
    });
    upListener_ = root->listen("mouseUp", [this](tk::Event&) { release(); });
}

void CustomButton::pointerMoved(double x, double y) {
    const double lx = x - stageX(), ly = y - stageY();
    if (lx < 0 || ly < 0 || lx >= width() || ly >= height()) {
        // The finger left the button: the highlight goes, and does not come back on this press.
        release();
    }
}

void CustomButton::release() {
    downRect->setVisible(false);
    moveListener_.reset();
    upListener_.reset();
}

void CustomButton::clicked() {
    if (clickPngArray.get().size() < 2) {
        return;
    }
    changeBtnState(btnState_ == 0 ? 1 : 0);
}

}  // namespace MoreMessage
