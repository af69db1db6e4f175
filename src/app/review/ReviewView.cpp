/*
 * Runs the word exercise over the lines due today and ends with a summary. build() makes the nodes
 * and calls chooseLines(), which sorts the due lines and test-loads their sounds; when the last
 * load has reported, startLines() hands the readable ones to the ListWordView. From then on
 * words->progressNum() is the shared index into queue_ and answered_. Verdicts arrive through
 * verdictShown(), while END_WORD_CHOOSE events move the progress text on or bring up the summary.
 */
#include "app/review/ReviewView.h"

#include <algorithm>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/review/MarkedSentence.h"
#include "app/review/ReviewFeature.h"
#include "app/review/VerdictMarks.h"
#include "app/review/WordDiagnosis.h"
#include "app/views/ScreenHeader.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordEstimateGroup.h"
#include "app/views/ThreeStep/IphoneView/ListWordView.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "device/PrivateStorage.h"
#include "device/Services.h"
#include "device/SoundService.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/Store.h"

namespace {

// Both sizes are unscaled: layout() multiplies the button by the header's scale and the progress
// bar by the screen's.
constexpr double kButtonSize = 88;
constexpr double kProgressHeight = 64;

// The lines the word exercise offers have 3 to 19 pieces; any other never came from it.
bool offered(const std::string& eSub) {
    const auto pieces = std::count(eSub.begin(), eSub.end(), ' ') + 1;
    return pieces >= 3 && pieces <= 19;
}

}  // namespace

tk::ScreenClass ReviewView::screenClass() {
    return tk::ScreenClass::of<ReviewView>(kClassName);
}

ReviewView::ReviewView() : tk::Screen(kClassName) {}

// Defined here because Probe owns a device::Sound through a unique_ptr, and the header only
// declares that type.
ReviewView::~ReviewView() = default;

void ReviewView::build() {
    ScreenHeader::addTo(*this, "复习");
    backBtn_ = add<tk::Picture>("backBtn", "Asset/back.png");
    backBtn_->addEventListener("click", [this](tk::Event& e) { goBackEvent(&e); });

    progressBack_ = add<tk::Rect>("progressBack", palette::kCard);
    progressBack_->setMouseEnabled(false);
    progress = add<tk::Label>("reviewProgress");
    progress->setColor(palette::kSubtleText);
    progress->setAlign(tk::TextAlign::Center);
    progress->setVerticalAlign(tk::VerticalAlign::Middle);
    progress->setFontSize(26);
    progress->setMouseEnabled(false);

    words = add<ListWordView>();

    summary = add<tk::Node>("reviewSummary");
    summary->setMouseEnabled(true);
    summaryCard_ = summary->add<tk::Rect>("summaryCard", palette::kCard);
    summaryCard_->setMouseEnabled(false);
    summaryTitle_ = summary->add<tk::Label>("summaryTitle", "今天的复习");
    summaryTitle_->setColor(palette::kText);
    summaryTitle_->setBold(true);
    summaryDue = summary->add<tk::Label>("summaryDue");
    summaryDone = summary->add<tk::Label>("summaryDone");
    summaryRight = summary->add<tk::Label>("summaryRight");
    summarySkipped = summary->add<tk::Label>("summarySkipped");
    summarySkipped->setColor(palette::kSubtleText);
    summarySkipped->setWrap(true);
    for (tk::Label* l : {summaryTitle_, summaryDue, summaryDone, summaryRight, summarySkipped}) {
        l->setAlign(tk::TextAlign::Center);
        l->setMouseEnabled(false);
    }
    summaryBack = summary->add<tk::Node>("summaryBack");
    summaryBack->setMouseEnabled(true);
    summaryBackRect_ = summaryBack->add<tk::Rect>("summaryBackRect", palette::kBlue);
    summaryBackRect_->setMouseEnabled(false);
    summaryBackLabel_ = summaryBack->add<tk::Label>("summaryBackLabel", "返回");
    summaryBackLabel_->setColor(0xFFFFFF);
    summaryBackLabel_->setBold(true);
    summaryBackLabel_->setAlign(tk::TextAlign::Center);
    summaryBackLabel_->setVerticalAlign(tk::VerticalAlign::Middle);
    summaryBackLabel_->setMouseEnabled(false);
    summaryBack->addEventListener("click", [this](tk::Event& e) { goBackEvent(&e); });
    summary->setVisible(false);

    // After the step's own listener: the finish leaves the step resting on the last line.
    endWordChoose_ =
        words->estimateGroup->listen(CustomEvent::END_WORD_CHOOSE, [this](tk::Event& e) {
            const std::string& what = static_cast<CustomEvent&>(e).endWordChoose;
            if (what == "wordFinish") {
                showSummary();
            } else {
                showProgress();
            }
        });

    // The flag lets onResize() through, so it is set once the nodes exist. chooseLines() comes
    // last because with nothing to load it goes straight on to the exercise or the summary.
    built_ = true;
    layout();
    chooseLines();
}

void ReviewView::chooseLines() {
    // The day is read once and kept: verdictShown() records answers against this same day, even if
    // midnight passes during the exercise.
    today_ = ReviewFeature::today();
    const std::vector<ReviewList::Line> due =
        today_ ? ReviewFeature::list().due(*today_) : std::vector<ReviewList::Line>{};
    dueCount_ = static_cast<int>(due.size());
    tk::Store& store = *Config::per;
    for (const ReviewList::Line& line : due) {
        // A lesson counts as stored only if its load was marked finished and its line table is
        // still a list; otherwise the line is skipped with a reason for the summary.
        if (store.get(line.lesson + "loadFinish").text() != "finish" ||
            !store.get(line.lesson + "mp3UrlArray").asList()) {
            skipped_.push_back({line, kLessonGone});
        } else if (offered(line.eSub)) {
            probing_.push_back({line, nullptr});
        }
    }
    // Each sound is read once before the exercise starts, so that one that cannot be read is
    // left out rather than met silent.
    device::PrivateStorage* storage = device::Services::current().storage;
    device::SoundService* sounds = device::Services::current().sound;
    // A load may report after the screen is gone. The callback checks this token before it touches
    // the captured this pointer.
    std::weak_ptr<void> alive = alive_.watch();
    // Set to the full count before the first load. Lines without a file report inside the loop,
    // and counting up as loads begin would let the first such failure reach zero and start the
    // exercise early.
    pending_ = probing_.size();
    if (probing_.empty()) {
        startLines();
        return;
    }
    progress->setText(kPreparing);
    for (std::size_t i = 0; i < probing_.size(); ++i) {
        const std::optional<std::string> file =
            storage != nullptr ? storage->localFileOf(probing_[i].line.mp3) : std::nullopt;
        // A line that cannot even be tried still has to report, or pending_ would stay above zero
        // and the exercise would not start.
        if (!file || sounds == nullptr) {
            soundProbed(i, false);
            continue;
        }
        probing_[i].sound = sounds->createSound();
        probing_[i].sound->load(*file, [this, alive, i](bool ok) {
            if (!alive.expired()) {
                soundProbed(i, ok);
            }
        });
    }
}

// Each probe reports once, in whatever order the loads end; the index ties the result to its line.
// With three probes pending_ goes 3, 2, 1, 0, and the last report starts the exercise. probing_
// must keep its size and order until then.
void ReviewView::soundProbed(std::size_t index, bool ok) {
    probing_[index].readable = ok;
    if (--pending_ == 0) {
        startLines();
    }
}

// Walks the probes in their due order, not in the order the sounds finished loading, and splits
// them into the queue and the skipped lines.
void ReviewView::startLines() {
    tk::Store& store = *Config::per;
    auto lines = tk::Value::list().asList();
    auto slides = tk::Value::list().asList();
    for (Probe& probe : probing_) {
        const ReviewList::Line& line = probe.line;
        if (!probe.readable) {
            skipped_.push_back({line, kSoundUnreadable});
            continue;
        }
        // queue_, lines and slides grow together, one entry each per readable line. A skipped line
        // has to stay out of all three, or the exercise's index would point at the wrong line.
        queue_.push_back(line);
        const tk::Value picture = store.get(line.lesson + "imageUrlArray")
                                      .at(static_cast<std::size_t>(line.slide))
                                      .get("picture");
        // Each line becomes a slide of its own with a single entry, so lines from different
        // lessons can follow one another, each with the picture of its own slide.
        lines->push(tk::Value::list(
            {tk::Value::object({{"mp3", line.mp3}, {"eSub", line.eSub}, {"cSub", line.cSub}})}));
        slides->push(tk::Value::object({{"video", ""}, {"picture", picture.text()}}));
    }
    // The sounds were loaded only as a test; clearing the probes releases them.
    probing_.clear();
    answered_.assign(queue_.size(), false);
    // Reached when nothing was due or every line was left out: the exercise is not started and the
    // summary tells which.
    if (queue_.empty()) {
        showSummary();
        return;
    }
    words->start(lines, slides);
    showProgress();
}

std::optional<ReviewList::Line> ReviewView::lineOnShow() const {
    const unsigned i = words != nullptr ? words->progressNum() : 0;
    // No line is on show before the queue is filled or once the index has run past its end.
    if (i >= queue_.size()) {
        return std::nullopt;
    }
    return queue_[i];
}

void ReviewView::verdictShown(const std::string& verdict) {
    const unsigned i = words->progressNum();
    if (i >= queue_.size() || answered_[i] || !today_) {
        return;
    }
    answered_[i] = true;
    const bool right = VerdictMarks::isRight(verdict);
    ++done_;
    right_ += right ? 1 : 0;
    // The list is updated before the change is announced, because listeners such as the menu row
    // read it again on the notice.
    ReviewFeature::list().answer(queue_[i], right, *today_);
    ReviewFeature::changed();
}

// For the first of 12 lines with 2 skipped the text reads "第 1 / 12 句 · title · 跳过 2 句". A lesson
// without a stored title is named by its id.
void ReviewView::showProgress() {
    const unsigned i = words->progressNum();
    if (i >= queue_.size()) {
        return;
    }
    const ReviewList::Line& line = queue_[i];
    std::string title = Config::per->get("titleObj").get(line.lesson).text();
    if (title.empty()) {
        title = "第 " + line.lesson + " 课";
    }
    std::string text =
        "第 " + std::to_string(i + 1) + " / " + std::to_string(queue_.size()) + " 句 · " + title;
    if (!skipped_.empty()) {
        text += " · 跳过 " + std::to_string(skipped_.size()) + " 句";
    }
    progress->setText(text);
}

void ReviewView::showSummary() {
    // The exercise is cleaned up before it is hidden, so that it does not go on running behind the
    // summary.
    words->cleanAll();
    words->setVisible(false);
    summary->setVisible(true);
    // If lines were due but all were skipped, the heading says the review is over and the reasons
    // stand below; "nothing due" needs both lists empty.
    progress->setText(queue_.empty() && skipped_.empty() ? kNothingDue : "复习结束");
    summaryDue->setText("今天要复习 " + std::to_string(dueCount_) + " 句");
    summaryDone->setText("完成 " + std::to_string(done_) + " 句");
    summaryRight->setText("答对 " + std::to_string(right_) + " 句");
    std::string skipped;
    for (const Skipped& s : skipped_) {
        // One entry per line of text: layout() counts these line breaks to find the label's
        // height.
        skipped += (skipped.empty() ? "" : "\n") + ("跳过“" + s.line.eSub + "”：" + s.reason);
    }
    summarySkipped->setText(skipped);
    // The skipped text has just changed, and the button and card below it take their places from
    // its height.
    layout();
}

// With an event, as from either back button, the screen also leaves the stack; without one it only
// stops the exercise and drops the listener. The pop comes last, so nothing of the screen is used
// after it.
void ReviewView::goBackEvent(tk::Event* event) {
    words->cleanAll();
    endWordChoose_.reset();
    if (event != nullptr && navigator() != nullptr) {
        navigator()->pop();
    }
}

void ReviewView::onResize() {
    // A resize can come before build(), when the child pointers are still null.
    if (built_) {
        layout();
    }
}

void ReviewView::layout() {
    const double w = width(), h = height();
    const double s = palette::uiScale(Config::screenWidth, Config::screenHeight);
    ScreenHeader::fit(*this);
    const double top = ScreenHeader::height(), k = ScreenHeader::scale();
    backBtn_->move(20 * k, (top - kButtonSize * k) / 2);
    backBtn_->setSize(kButtonSize * k, kButtonSize * k);
    progressBack_->move(0, top);
    progressBack_->setSize(w, kProgressHeight * s);
    progress->move(0, top);
    progress->setSize(w, kProgressHeight * s);
    progress->setFontSize(26 * s);
    const double wordsTop = top + kProgressHeight * s;
    words->move(0, wordsTop);
    words->setSize(w, std::max(0.0, h - wordsTop));

    summary->move(0, wordsTop);
    summary->setSize(w, std::max(0.0, h - wordsTop));
    // At s = 1 a width of 600 gives a card of 536 with margins of 32, while a width of 1000 stops
    // at 640 with margins of 180.
    const double cardWidth = std::min(w - 64 * s, 640 * s);
    const double x = (w - cardWidth) / 2;
    double y = 48 * s;
    const double pad = 32 * s;
    const double line = 56 * s;
    summaryTitle_->move(x, y + pad);
    summaryTitle_->setSize(cardWidth, line);
    summaryTitle_->setFontSize(36 * s);
    y += pad + line + 16 * s;
    for (tk::Label* l : {summaryDue, summaryDone, summaryRight}) {
        l->move(x, y);
        l->setSize(cardWidth, line);
        l->setFontSize(30 * s);
        l->setColor(l == summaryRight ? MarkedSentence::kWordColor : palette::kText);
        y += line;
    }
    // Line breaks plus two: two entries have 1 break and get 3 lines, which leaves a spare one for
    // an entry that wraps. No text takes no height.
    const double skippedLines =
        summarySkipped->text().empty()
            ? 0
            : static_cast<double>(
                  std::count(summarySkipped->text().begin(), summarySkipped->text().end(), '\n') +
                  2);
    summarySkipped->move(x + pad, y + 8 * s);
    summarySkipped->setSize(cardWidth - 2 * pad, skippedLines * 24 * s * 1.4);
    summarySkipped->setFontSize(24 * s);
    y += 8 * s + skippedLines * 24 * s * 1.4 + 24 * s;
    const double buttonHeight = 88 * s, buttonWidth = 260 * s;
    summaryBack->move((w - buttonWidth) / 2, y);
    summaryBack->setSize(buttonWidth, buttonHeight);
    summaryBackRect_->setSize(buttonWidth, buttonHeight);
    summaryBackRect_->setCornerRadius(buttonHeight / 2);
    summaryBackLabel_->setSize(buttonWidth, buttonHeight);
    summaryBackLabel_->setFontSize(32 * s);
    y += buttonHeight + pad;
    // The card is sized last, when y has passed every row. At s = 1 with nothing skipped the
    // counts run from 152 to 320, the button starts at 352 and y ends at 472, so the card is 424
    // high.
    summaryCard_->move(x, 48 * s);
    summaryCard_->setSize(cardWidth, y - 48 * s);
    summaryCard_->setCornerRadius(28 * s);
}
