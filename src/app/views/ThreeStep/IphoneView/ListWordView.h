#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/views/ThreeStep/StepAs/LineSound.h"
#include "toolkit/Node.h"
#include "toolkit/Scheduler.h"
#include "toolkit/Value.h"

namespace device {
class Random;
class Sound;
}  // namespace device
namespace tk {
class Label;
class ListData;
class Picture;
class Rect;
}  // namespace tk

class ProgressGroup;
class WordChooseGroup;
class WordEstimateGroup;

// The word exercise, second step of the lesson screen. It goes through the lesson's lines one by
// one (those of 3 to 19 words; slides left without one are skipped with their picture): the
// slide's picture, the line's sound with its progress bar, the line's words as shuffled tiles in
// rows, and the sentence the learner builds by tapping them. Confirm shows the verdict panel;
// from there the learner replays the line or goes on to the next, and on the last line finishes.
class ListWordView : public tk::Node {
public:
    static inline const std::string assetSource = "Asset/ListWordAsset/";
    static inline const std::string kNoLineNote = "本课没有可练习的句子";
    static inline const std::string kSentenceHint = "依次点击下面的单词，拼出你听到的句子";

    explicit ListWordView(std::string name = "ListWordView");
    ~ListWordView() override;

    // The line table (per slide, per line {mp3, eSub, cSub}) first, the slide table (per slide
    // {video, picture}) second. Neither is changed: the step keeps its own filtered copies, and
    // uses them again when started again before cleanAll.
    void start(std::shared_ptr<tk::ListData> lines, std::shared_ptr<tk::ListData> slides);
    // Stops the line, drops the copies and the tiles, and shows the (empty) word area again.
    void cleanAll();
    // Stops the line and shows the stopped icon.
    void fristCome();

    // A line's words as its tiles show them: split at spaces, empty pieces dropped.
    static std::vector<std::string> wordsOf(const std::string& text);
    // Shuffles in place with the device's random numbers: any order may come out, this one too.
    static void shuffle(std::vector<std::string>& words, device::Random& random);

    const std::shared_ptr<tk::ListData>& msArray() const { return msArray_; }
    const std::shared_ptr<tk::ListData>& pictureArray() const { return pictureArray_; }
    std::size_t allLength() const { return allLength_; }
    unsigned progressNum() const { return progressNum_; }
    unsigned playDialogueNum() const { return playDialogueNum_; }
    const std::string& correctAnswer() const { return correctAnswer_; }
    const std::string& localAnswer() const { return localAnswer_; }
    const std::vector<std::string>& wordArray() const { return wordArray_; }
    const std::string& estimateSub() const { return estimateSub_; }
    bool isStop() const { return isStop_; }
    // True while a line's sound loads or plays.
    bool soundBusy() const { return lineSound_.get() != nullptr; }

    tk::Rect* background = nullptr;
    tk::Picture* pictureGroup = nullptr;
    ProgressGroup* progressGroup = nullptr;
    tk::Picture* controlImg = nullptr;
    // The word area: the sentence, the tiles, reset and confirm.
    tk::Node* wordChooseGroup = nullptr;
    tk::Label* wordLabel = nullptr;
    WordChooseGroup* wordGroup = nullptr;
    tk::Node* reset = nullptr;
    tk::Node* confirm = nullptr;
    tk::Label* noLineNote = nullptr;
    WordEstimateGroup* estimateGroup = nullptr;

protected:
    void onResize() override;

private:
    void layout();
    tk::Node* addButton(const std::string& id, const std::string& picture, const std::string& text,
                        std::uint32_t color);

    std::size_t lineCount(unsigned slide) const;
    bool slideValid() const { return progressNum_ < allLength_; }
    void setProgressNum(unsigned n);
    void setPlayDialogueNum(unsigned n);
    void setSentence(const std::string& text);
    void setPlaying(bool playing);

    void wordChosen(const std::string& word);
    void resetTapped();
    void confirmTapped();
    void controlTapped();
    void endWordChoose(const std::string& what);

    void playLine();
    void stopLine();
    void tick();
    void lineEnded();

    std::shared_ptr<tk::ListData> msArray_;
    std::shared_ptr<tk::ListData> pictureArray_;
    std::size_t allLength_ = 0;
    unsigned progressNum_ = 0;
    unsigned playDialogueNum_ = 0;
    std::string correctAnswer_;
    std::string localAnswer_;
    std::vector<std::string> wordArray_;
    std::string estimateSub_;
    bool isStop_ = false;

    tk::Rect* sentenceBack_ = nullptr;
    tk::Label* sentenceHint_ = nullptr;
    std::vector<tk::Node*> buttons_;

    LineSound lineSound_;  // the line being loaded or played
    tk::Scheduler::TaskId frameTick_ = 0;
};
