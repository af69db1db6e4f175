/*
 * Shows the built sentence with its misplaced words marked and keeps the review list in step with
 * the verdict. contrast() is the way in: it draws the diagnosis, finds the line through
 * lineOnShow(), then either passes the verdict to an enclosing ReviewView or itself adds a wrong
 * line to the list. The button's look is set by showMarked(), after the list has been changed.
 */
#include "app/review/VerdictMarks.h"

#include <algorithm>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/review/MarkedSentence.h"
#include "app/review/ReviewFeature.h"
#include "app/review/ReviewView.h"
#include "app/views/ThreeStep/IphoneView/ListWordView.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/Rect.h"

namespace {

// Gives the nearest ancestor of type T, or null at the top of the tree. The search starts at the
// parent, so it works only once the node has been added somewhere; the node itself is not tested.
template <class T>
T* enclosing(const tk::Node* node) {
    for (tk::Node* n = node->parent(); n != nullptr; n = n->parent()) {
        if (auto* found = dynamic_cast<T*>(n)) {
            return found;
        }
    }
    return nullptr;
}

double scale() {
    return palette::uiScale(Config::screenWidth, Config::screenHeight);
}

}  // namespace

VerdictMarks::VerdictMarks() : VerdictAddon("verdictMarks") {
    sentence = add<MarkedSentence>();
    note = add<tk::Label>("marksNote");
    note->setColor(palette::kSubtleText);
    note->setVerticalAlign(tk::VerticalAlign::Middle);
    note->setMouseEnabled(false);
    markBtn = add<tk::Node>("markBtn");
    markBtn->setMouseEnabled(true);
    markBack_ = markBtn->add<tk::Rect>("markBack", 0xFFFFFF);
    markBack_->setMouseEnabled(false);
    markLabel = markBtn->add<tk::Label>("markLabel", kMark);
    markLabel->setAlign(tk::TextAlign::Center);
    markLabel->setVerticalAlign(tk::VerticalAlign::Middle);
    markLabel->setBold(true);
    markLabel->setMouseEnabled(false);
    markBtn->addEventListener("click", [this](tk::Event&) { markTapped(); });
    showMarked(false);
}

// At scale 1 this is 75.4 for the sentence plus 56 for the row, 131.4 in all. onResize() takes the
// same 56 off again, so the two must change together.
double VerdictMarks::heightFor(double) const {
    const double s = scale();
    // Two lines of the sentence (a longer one is drawn smaller) and the row of the note.
    return 2 * 26 * s * 1.45 + 56 * s;
}

void VerdictMarks::onResize() {
    const double s = scale();
    const double w = width(), h = height();
    const double row = 56 * s;
    sentence->move(0, 0);
    sentence->setSize(w, std::max(0.0, h - row));
    sentence->setFontSize(26 * s);
    // At scale 1 a width of 600 gives the full 200, while 400 gives 160 and leaves 228 for the
    // note after the gap of 12.
    const double buttonWidth = std::min(w * 0.4, 200 * s);
    note->move(0, h - row);
    note->setSize(std::max(0.0, w - buttonWidth - 12 * s), row);
    note->setFontSize(22 * s);
    markBtn->move(w - buttonWidth, h - row + 6 * s);
    markBtn->setSize(buttonWidth, row - 12 * s);
    markBack_->setSize(buttonWidth, row - 12 * s);
    markBack_->setCornerRadius((row - 12 * s) / 2);
    markLabel->setSize(buttonWidth, row - 12 * s);
    markLabel->setFontSize(22 * s);
}

// Anything but these two words counts as wrong, an empty or unknown verdict included.
bool VerdictMarks::isRight(const std::string& verdict) {
    return verdict == "good" || verdict == "veryGood";
}

void VerdictMarks::contrast(const std::string& correct, const std::string& built,
                            const std::string& verdict) {
    // The diagnosis needs neither a line nor a day, so it is drawn before the checks below can
    // return.
    diagnosis_ = WordDiagnosis::of(correct, built);
    sentence->setPieces(diagnosis_.pieces());
    note->setText(diagnosis_.summary());

    const std::optional<ReviewList::Line> line = lineOnShow();
    markBtn->setVisible(line.has_value());
    const std::optional<int> today = ReviewFeature::today();
    if (!line || !today) {
        markBtn->setVisible(false);
        return;
    }
    // In review the screen decides what the verdict does, since it counts only the first one per
    // line. Adding the line here as well would interfere with the answer it has just recorded.
    if (auto* review = enclosing<ReviewView>(this)) {
        review->verdictShown(verdict);
    } else if (!isRight(verdict)) {
        ReviewFeature::list().add(*line, *today);
        ReviewFeature::changed();
    }
    // Looked up after the verdict was handled, because that may have changed the stored line. Only
    // a line due by today shows as listed: with today = 100, due = 100 disables the button, while
    // due = 103 leaves it free to be tapped.
    const std::optional<ReviewList::Line> stored = ReviewFeature::list().find(*line);
    showMarked(stored && stored->due <= *today);
}

std::optional<ReviewList::Line> VerdictMarks::lineOnShow() const {
    // The review screen is asked first because it holds a ListWordView too: the step would also be
    // found there, and the line looked for in the downloader's lesson instead of the queue.
    if (auto* review = enclosing<ReviewView>(this)) {
        return review->lineOnShow();
    }
    auto* step = enclosing<ListWordView>(this);
    if (step == nullptr) {
        return std::nullopt;
    }
    // The step's lines are a filtered copy: the place in the lesson comes from the downloader's
    // table, by the line's texts.
    DownLoad& lesson = DownLoad::getInstance();
    if (!lesson.mp3UrlArray || lesson.studyName.empty()) {
        return std::nullopt;
    }
    for (std::size_t s = 0; s < lesson.mp3UrlArray->size(); ++s) {
        auto lines = lesson.mp3UrlArray->at(s).asList();
        for (std::size_t l = 0; lines && l < lines->size(); ++l) {
            const tk::Value entry = lines->at(l);
            // Both texts must agree. If a lesson repeats the same pair, the first place found
            // stands for all of them.
            if (entry.get("eSub").text() == step->correctAnswer() &&
                entry.get("cSub").text() == step->localAnswer()) {
                ReviewList::Line line;
                line.lesson = lesson.studyName;
                line.slide = static_cast<int>(s);
                // The index within the lesson's own slide, not within the step's filtered lines.
                line.line = static_cast<int>(l);
                line.eSub = step->correctAnswer();
                line.cSub = step->localAnswer();
                line.mp3 = entry.get("mp3").text();
                return line;
            }
        }
    }
    return std::nullopt;
}

void VerdictMarks::markTapped() {
    // Line and day are read again at the tap, so it applies to what is on show now rather than at
    // the last verdict.
    const std::optional<ReviewList::Line> line = lineOnShow();
    const std::optional<int> today = ReviewFeature::today();
    if (!line || !today) {
        return;
    }
    ReviewFeature::list().add(*line, *today);
    ReviewFeature::changed();
    showMarked(true);
}

void VerdictMarks::showMarked(bool onList) {
    markLabel->setText(onList ? kMarked : kMark);
    markLabel->setColor(onList ? palette::kSubtleText : 0xFFFFFF);
    markBack_->setFillColor(onList ? 0xEEF1F4 : MarkedSentence::kMarkColor);
    // A listed line disables the button, so it cannot be added a second time from here.
    markBtn->setEnabled(!onList);
}
