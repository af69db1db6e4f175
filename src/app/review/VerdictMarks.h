#pragma once

#include <optional>
#include <string>

#include "app/review/ReviewList.h"
#include "app/review/WordDiagnosis.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/VerdictAddon.h"

class MarkedSentence;
namespace tk {
class Label;
class Rect;
}  // namespace tk

// Below the verdict's sentences: the learner's sentence with the words out of place marked, how
// many they are, and a control that puts the line on the review list. In a lesson a verdict below
// "good" puts it there by itself; in review the review screen is told the verdict.
class VerdictMarks : public VerdictAddon {
public:
    static inline const std::string kMark = "加入错题本";
    static inline const std::string kMarked = "已在错题本";

    VerdictMarks();

    double heightFor(double width) const override;
    void contrast(const std::string& correct, const std::string& built,
                  const std::string& verdict) override;

    static bool isRight(const std::string& verdict);

    const WordDiagnosis& diagnosis() const { return diagnosis_; }
    MarkedSentence* sentence = nullptr;
    tk::Label* note = nullptr;
    tk::Node* markBtn = nullptr;
    tk::Label* markLabel = nullptr;

protected:
    void onResize() override;

private:
    // The line on show and where it came from, or nothing outside a lesson or review.
    std::optional<ReviewList::Line> lineOnShow() const;
    void markTapped();
    void showMarked(bool onList);

    WordDiagnosis diagnosis_;
    tk::Rect* markBack_ = nullptr;
};
