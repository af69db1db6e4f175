#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BackKeyTarget.h"
#include "app/review/ReviewList.h"
#include "toolkit/LifeToken.h"
#include "toolkit/Screen.h"
#include "toolkit/Subscription.h"

class ListWordView;
namespace device {
class Sound;
}
namespace tk {
class Label;
class Picture;
class Rect;
}  // namespace tk

// The review screen: the word exercise on every line due today, one after another across
// lessons, then what came of it. A line whose lesson is no longer stored, or whose sound cannot
// be read, is left out and the screen says why.
class ReviewView : public tk::Screen, public BackKeyTarget {
public:
    static inline const std::string kClassName = "ReviewView";
    static inline const std::string kLessonGone = "课程已不在本机";
    static inline const std::string kSoundUnreadable = "声音文件无法读取";
    static inline const std::string kNothingDue = "今天没有要复习的句子";
    static inline const std::string kPreparing = "正在准备…";
    static tk::ScreenClass screenClass();

    ReviewView();
    ~ReviewView() override;

    void build() override;
    void goBackEvent(tk::Event* event = nullptr) override;

    // The line the exercise shows, for the verdict's marks.
    std::optional<ReviewList::Line> lineOnShow() const;
    // A verdict on the line on show: the first one of each line moves it in its boxes.
    void verdictShown(const std::string& verdict);

    struct Skipped {
        ReviewList::Line line;
        std::string reason;
    };
    const std::vector<ReviewList::Line>& queue() const { return queue_; }
    const std::vector<Skipped>& skipped() const { return skipped_; }
    int dueCount() const { return dueCount_; }
    int doneCount() const { return done_; }
    int rightCount() const { return right_; }

    ListWordView* words = nullptr;
    tk::Label* progress = nullptr;
    tk::Node* summary = nullptr;
    tk::Label* summaryDue = nullptr;
    tk::Label* summaryDone = nullptr;
    tk::Label* summaryRight = nullptr;
    tk::Label* summarySkipped = nullptr;
    tk::Node* summaryBack = nullptr;

protected:
    void onResize() override;

private:
    void chooseLines();
    void soundProbed(std::size_t index, bool ok);
    void startLines();
    void showProgress();
    void showSummary();
    void layout();

    std::optional<int> today_;
    std::vector<ReviewList::Line> queue_;
    std::vector<bool> answered_;
    std::vector<Skipped> skipped_;
    struct Probe {
        ReviewList::Line line;
        std::unique_ptr<device::Sound> sound;
        bool readable = false;
    };
    std::vector<Probe> probing_;
    std::size_t pending_ = 0;
    int dueCount_ = 0;
    int done_ = 0;
    int right_ = 0;

    tk::Picture* backBtn_ = nullptr;
    tk::Rect* progressBack_ = nullptr;
    tk::Rect* summaryCard_ = nullptr;
    tk::Label* summaryTitle_ = nullptr;
    tk::Rect* summaryBackRect_ = nullptr;
    tk::Label* summaryBackLabel_ = nullptr;
    tk::Subscription endWordChoose_;
    bool built_ = false;
    tk::LifeToken alive_;
};
