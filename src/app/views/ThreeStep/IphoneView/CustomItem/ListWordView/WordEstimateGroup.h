#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/Node.h"

class CustomEvent;
class VerdictAddon;

namespace tk {
class Label;
class Picture;
class Rect;
}  // namespace tk

// The verdict panel of the word exercise. startContrast compares the learner's sentence with the
// line's subtitle word by word, at the same positions, and shows one of five verdicts ("veryBad",
// "bad", "noBad", "good", "veryGood") as a picture on the verdict's colour, with the correct
// sentence and its Chinese (`answer`) and the learner's sentence (`yourAnswer`). A tap on the
// control "wordReplay" or "wordNext" sends "endWordChoose" (plain) with that id, or "wordFinish"
// for "wordNext" while it shows the finish picture.
class WordEstimateGroup : public tk::Node {
public:
    static inline const std::string assetSource = "Asset/ListWordAsset/";

    explicit WordEstimateGroup(std::string name = "estimateGroup");
    ~WordEstimateGroup() override;

    void startContrast(const std::string& correct, const std::string& built,
                       const std::string& chinese);
    // Shows a verdict's picture and colour.
    void estimatePicture(const std::string& verdict);
    // "next" for the next line; anything else for the end of the lesson.
    void setNextImg(const std::string& what);

    // Whole percent of the correct sentence's words (split at spaces, empty pieces dropped as the
    // tiles drop them) that the built sentence has at the same position.
    static int scoreOf(const std::string& correct, const std::string& built);
    static std::string verdictOf(const std::string& built, int score);
    static std::uint32_t colorOf(const std::string& verdict);

    // Makes what every panel made from now on shows below its sentences; none when empty.
    static inline std::function<std::unique_ptr<VerdictAddon>()> addonFactory;
    VerdictAddon* addon() const { return addon_; }

    int score() const { return score_; }
    const std::string& verdict() const { return verdict_; }
    // 0 until the first verdict.
    std::uint32_t backColor() const { return backColor_; }
    bool showsFinish() const { return finish_; }

    tk::Rect* backRect = nullptr;
    tk::Picture* statePicture = nullptr;
    tk::Label* answer = nullptr;
    tk::Label* yourAnswer = nullptr;
    tk::Node* wordReplay = nullptr;
    tk::Node* wordNext = nullptr;
    tk::Picture* nextImg = nullptr;

protected:
    void onResize() override;

private:
    tk::Label* addLabel(tk::Node* parent, const std::string& name, const std::string& text);
    tk::Node* addControl(const std::string& id, const std::string& picture,
                         const std::string& caption, tk::Picture** face, tk::Label** label);
    void tapped(tk::Event& click);

    int score_ = 0;
    std::string verdict_;
    std::uint32_t backColor_ = 0;
    bool finish_ = false;

    tk::Rect* answerCard_ = nullptr;
    tk::Label* answerCaption_ = nullptr;
    tk::Rect* divider_ = nullptr;
    tk::Label* yourCaption_ = nullptr;
    tk::Label* yourEmpty_ = nullptr;
    tk::Label* replayCaption_ = nullptr;
    tk::Label* nextCaption_ = nullptr;
    tk::Picture* replayImg_ = nullptr;
    VerdictAddon* addon_ = nullptr;
    std::unique_ptr<CustomEvent> endEvent_;
};
