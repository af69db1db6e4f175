/*
 * Shows how a sentence built by the learner compares with the correct one: a picture and
 * background colour for the verdict, both sentences on a card, and two controls below.
 * startContrast drives a round, turning the word matches into a score, the score into a verdict
 * name, and that name into picture and colour. Taps on either control leave as one event whose
 * value tells the host what was chosen. An optional addon receives the same verdict and gets a
 * strip at the bottom of the card.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordEstimateGroup.h"

#include <algorithm>
#include <vector>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/VerdictAddon.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

namespace {

// The words between spaces, empty pieces dropped: the same words the tiles show, so a sentence
// rebuilt from its tiles lines up with the subtitle however its spaces fall.
std::vector<std::string> words(const std::string& text) {
    // Starting with one empty piece keeps back() valid for the first character. "a  b " splits
    // into "a", "", "b", "" and the erase leaves "a", "b".
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == ' ') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    std::erase(out, std::string());
    return out;
}

constexpr std::uint32_t kCaptionColor = 0x7A8A99;
constexpr std::uint32_t kAnswerColor = 0x333333;
constexpr std::uint32_t kYourColor = 0x1F96D8;

}  // namespace

WordEstimateGroup::WordEstimateGroup(std::string name) : tk::Node(std::move(name)) {
    // Takes every touch on the panel, so that nothing under it is reached.
    backRect = add<tk::Rect>("backRect", 0xFFFFFF);
    statePicture = add<tk::Picture>("statePicture");
    statePicture->setScaleMode(tk::ScaleMode::Letterbox);
    statePicture->setMouseEnabled(false);

    answerCard_ = add<tk::Rect>("answerCard", palette::kCard);
    answerCard_->setMouseEnabled(false);
    answerCaption_ = addLabel(this, "answerCaption", "正确答案");
    answer = addLabel(this, "answer", "");
    divider_ = add<tk::Rect>("divider", 0xE6EEF3);
    divider_->setMouseEnabled(false);
    yourCaption_ = addLabel(this, "yourCaption", "你拼出的句子");
    yourAnswer = addLabel(this, "yourAnswer", "");
    yourEmpty_ = addLabel(this, "yourEmpty", "（没有选择单词）");
    for (tk::Label* caption : {answerCaption_, yourCaption_, yourEmpty_}) {
        caption->setColor(kCaptionColor);
    }
    answer->setColor(kAnswerColor);
    answer->setBold(true);
    yourAnswer->setColor(kYourColor);
    yourAnswer->setBold(true);

    wordReplay =
        addControl("wordReplay", "wordReplay.png", "再练一次", &replayImg_, &replayCaption_);
    wordNext = addControl("wordNext", "wordNext.png", "下一句", &nextImg, &nextCaption_);

    // Without a factory `addon_` stays null, which startContrast and onResize check before using
    // it.
    if (addonFactory) {
        addon_ = static_cast<VerdictAddon*>(addChild(addonFactory()));
    }

    addEventListener("click", [this](tk::Event& e) { tapped(e); });
    // The size is set last because onResize uses all the children and controls created above.
    setSize(750, 700);
}

WordEstimateGroup::~WordEstimateGroup() = default;

tk::Label* WordEstimateGroup::addLabel(tk::Node* parent, const std::string& name,
                                       const std::string& text) {
    auto* label = parent->add<tk::Label>(name, text);
    label->setWrap(true);
    label->setMouseEnabled(false);
    return label;
}

// Builds a tappable node with a picture and a caption, and hands both back through `face` and
// `label` so that onResize and setNextImg can reach them. The two parts ignore the mouse, leaving
// the control itself to take the tap.
tk::Node* WordEstimateGroup::addControl(const std::string& id, const std::string& picture,
                                        const std::string& caption, tk::Picture** face,
                                        tk::Label** label) {
    tk::Node* control = add<tk::Node>(id);
    control->setMouseEnabled(true);
    *face = control->add<tk::Picture>(id == "wordNext" ? "nextImg" : "replayImg",
                                      assetSource + picture);
    (*face)->setScaleMode(tk::ScaleMode::Letterbox);
    (*face)->setMouseEnabled(false);
    *label = control->add<tk::Label>(id + "Label", caption);
    (*label)->setColor(0xFFFFFF);
    (*label)->setBold(true);
    (*label)->setAlign(tk::TextAlign::Center);
    (*label)->setVerticalAlign(tk::VerticalAlign::Middle);
    (*label)->setMouseEnabled(false);
    return control;
}

int WordEstimateGroup::scoreOf(const std::string& correct, const std::string& built) {
    const std::vector<std::string> want = words(correct);
    const std::vector<std::string> have = words(built);
    // Also keeps the division below from dividing by zero.
    if (want.empty()) {
        return 0;
    }
    std::size_t matches = 0;
    for (std::size_t i = 0; i < want.size() && i < have.size(); ++i) {
        if (want[i] == have[i]) {
            ++matches;
        }
    }
    // Whole numbers throughout: 7 of 10 is 70, never 69.
    return static_cast<int>(100 * matches / want.size());
}

// Emptiness is tested before the score, so "veryBad" means nothing was built, while a built
// sentence without a match is "bad". The bounds give "bad" up to 50, "noBad" for 51 to 69, "good"
// for 70 to 89 and "veryGood" from 90.
std::string WordEstimateGroup::verdictOf(const std::string& built, int score) {
    if (built.empty()) {
        return "veryBad";
    }
    if (score <= 50) {
        return "bad";
    }
    if (score < 70) {
        return "noBad";
    }
    if (score < 90) {
        return "good";
    }
    return "veryGood";
}

std::uint32_t WordEstimateGroup::colorOf(const std::string& verdict) {
    if (verdict == "veryGood") {
        return 0x00CC33;
    }
    if (verdict == "good") {
        return 0x006699;
    }
    if (verdict == "noBad") {
        return 0x3399FF;
    }
    if (verdict == "bad") {
        return 0xFF9933;
    }
    // "veryBad" ends here, as does any name not listed above.
    return 0xFF0000;
}

void WordEstimateGroup::startContrast(const std::string& correct, const std::string& built,
                                      const std::string& chinese) {
    score_ = scoreOf(correct, built);
    // This stores `verdict_`, which the addon is given below, so it has to run first.
    estimatePicture(verdictOf(built, score_));
    answer->setText(correct + "\n" + chinese);
    yourAnswer->setText(built);
    yourEmpty_->setVisible(built.empty());
    if (addon_ != nullptr) {
        addon_->contrast(correct, built, verdict_);
    }
}

// The verdict name is also the picture's file name: "good" loads "good.png". A new verdict
// therefore needs a picture of that name and an entry in colorOf.
void WordEstimateGroup::estimatePicture(const std::string& verdict) {
    verdict_ = verdict;
    statePicture->setSource(assetSource + verdict + ".png");
    backColor_ = colorOf(verdict);
    backRect->setFillColor(backColor_);
}

void WordEstimateGroup::setNextImg(const std::string& what) {
    // Any value but "next" turns the control into the finishing one. The flag is kept because
    // tapped reports "wordFinish" or "wordNext" from it.
    finish_ = what != "next";
    nextImg->setSource(assetSource + (finish_ ? "wordFinish.png" : "wordNext.png"));
    nextCaption_->setText(finish_ ? "完成" : "下一句");
}

void WordEstimateGroup::tapped(tk::Event& click) {
    // Climbs from the node hit up to the panel, so a hit inside a control counts as that control.
    // A click elsewhere on the panel reaches the end and reports nothing.
    for (auto* n = dynamic_cast<tk::Node*>(click.target()); n != nullptr && n != this;
         n = n->parent()) {
        if (n == wordReplay || n == wordNext) {
            if (!endEvent_) {
                endEvent_ = std::make_unique<CustomEvent>(CustomEvent::END_WORD_CHOOSE);
            }
            // The event object is reused from tap to tap, so its value is set anew before each
            // dispatch.
            endEvent_->endWordChoose =
                n == wordReplay ? "wordReplay" : (finish_ ? "wordFinish" : "wordNext");
            dispatchEvent(*endEvent_);
            return;
        }
    }
}

void WordEstimateGroup::onResize() {
    const double w = width(), h = height();
    // The device's size: the panel grows as the screen's other measures do.
    const double s = palette::uiScale(Config::screenWidth, Config::screenHeight);
    backRect->setSize(w, h);
    backRect->setCornerRadius(28 * s);

    const double pad = 24 * s;
    // Two pads on each side, one outside the card and one within it: a width of 750 at scale 1
    // leaves 654.
    const double inner = std::max(0.0, w - 4 * pad);
    // An addon's room comes mostly out of the picture, so that the sentences keep theirs.
    const double extra = addon_ != nullptr ? addon_->heightFor(inner) : 0;
    // The picture gives up 60 percent of the addon's height and the sentences lose the rest. At
    // height 700 and scale 1 it is 189 high; an addon of 100 brings it to 129. It doesn't shrink
    // below 70, or 27 percent of the height if that is less.
    const double pictureHeight =
        std::max(std::min(70 * s, h * 0.27), std::clamp(h * 0.27, 90 * s, 230 * s) - extra * 0.6);
    statePicture->move((w - pictureHeight * 260 / 300) / 2, pad * 0.6);
    statePicture->setSize(pictureHeight * 260 / 300, pictureHeight);

    const double control = std::clamp(h * 0.13, 64 * s, 104 * s);
    const double captionHeight = 34 * s;
    // Measured from the bottom edge upwards, since the card takes whatever lies between picture
    // and controls.
    const double controlsTop = h - pad * 0.6 - control - captionHeight;
    const double place = w / 2;
    tk::Node* controls[] = {wordReplay, wordNext};
    tk::Picture* faces[] = {replayImg_, nextImg};
    tk::Label* captions[] = {replayCaption_, nextCaption_};
    for (int i = 0; i < 2; ++i) {
        // Each control is centred in its half of the width: at 750 and scale 1 they start at 87.5
        // and 462.5.
        controls[i]->move(place * i + (place - 200 * s) / 2, controlsTop);
        controls[i]->setSize(200 * s, control + captionHeight);
        faces[i]->move((200 * s - control) / 2, 0);
        faces[i]->setSize(control, control);
        captions[i]->move(0, control);
        captions[i]->setSize(200 * s, captionHeight);
        captions[i]->setFontSize(24 * s);
    }

    // The sentences on a white card between the picture and the controls.
    const double cardTop = statePicture->y() + pictureHeight + pad * 0.4;
    const double cardHeight = std::max(0.0, controlsTop - pad * 0.5 - cardTop);
    const double textRoom = std::max(0.0, cardHeight - extra);
    answerCard_->move(pad, cardTop);
    answerCard_->setSize(std::max(0.0, w - 2 * pad), cardHeight);
    answerCard_->setCornerRadius(20 * s);

    const double captionFont = 22 * s;
    const double textFont = 28 * s;
    const double textLine = textFont * 1.3;
    const double x = 2 * pad;
    double y = cardTop + pad * 0.5;
    // Up to three lines of English and one of Chinese above, three of the learner's below.
    const double answerHeight = std::min(textLine * 4, (textRoom - 2.6 * captionFont - pad) * 0.55);
    // The 2.6 caption sizes are the two caption lines at 1.3 each. With height 700, scale 1 and no
    // addon, 254.4 remains for text: the answer gets its 55 percent, 139.9, while this part is
    // capped at three lines, 109.2.
    const double yourHeight = std::min(textLine * 3, (textRoom - 2.6 * captionFont - pad) * 0.45);
    answerCaption_->move(x, y);
    answerCaption_->setSize(inner, captionFont * 1.3);
    answerCaption_->setFontSize(captionFont);
    y += captionFont * 1.3;
    answer->move(x, y);
    answer->setSize(inner, std::max(0.0, answerHeight));
    answer->setFontSize(textFont);
    // In a very low panel the computed height is negative; held at 0, it can't pull the parts
    // below upwards.
    y += std::max(0.0, answerHeight);
    divider_->move(x, y);
    divider_->setSize(inner, std::max(1.0, 2 * s));
    y += 2 * s;
    yourCaption_->move(x, y);
    yourCaption_->setSize(inner, captionFont * 1.3);
    yourCaption_->setFontSize(captionFont);
    y += captionFont * 1.3;
    yourAnswer->move(x, y);
    yourAnswer->setSize(inner, std::max(0.0, yourHeight));
    yourAnswer->setFontSize(textFont);
    // Shares the place of `yourAnswer`; startContrast shows it only when that text is empty.
    yourEmpty_->move(x, y);
    yourEmpty_->setSize(inner, textLine);
    yourEmpty_->setFontSize(textFont);
    if (addon_ != nullptr) {
        // The strip at the card's lower end that `textRoom` left out, so the addon doesn't take
        // room counted for the sentences.
        addon_->move(x, cardTop + cardHeight - extra);
        addon_->setSize(inner, extra);
    }
}
