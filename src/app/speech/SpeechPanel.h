#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/speech/SpeechResult.h"
#include "toolkit/LifeToken.h"
#include "toolkit/Node.h"
#include "toolkit/Value.h"

namespace tk {
class BytesData;
class Label;
class Rect;
}  // namespace tk

// How the learner's last recording of a line compares with the speaker's: the line's words
// coloured (heard well, unclear, not heard), a score, and the two melodies in a small graph. The
// analysis runs on the device; a result for a line or recording no longer shown is dropped.
// Hidden where the device cannot analyse speech, and until there is something to show.
class SpeechPanel : public tk::Node {
public:
    static constexpr const char* kKeyPrefix = "ce.speech.";
    static constexpr std::uint32_t kGood = 0x2E9E5B;
    static constexpr std::uint32_t kUnclear = 0xE0901A;
    static constexpr std::uint32_t kNotHeard = 0xD64545;
    static constexpr std::uint32_t kPlain = 0x777777;

    explicit SpeechPanel(std::string name = "speechPanel");

    // Whether the device analyses speech at all.
    static bool available();
    static std::uint32_t colourOf(SpeechScore::Verdict verdict);

    // A new recording (mono float samples at 44.1 kHz) of `line` ({mp3, eSub}): shows "评分中…"
    // and analyses it. With a store key, the result is stored under it (and what was stored for
    // the earlier recording goes at once).
    void recorded(const tk::BytesData& samples, const tk::Value& line,
                  const std::string& storeKey = {});
    // The line shown changed: its stored result, if any; without one, a recording it has is
    // analysed again (an earlier analysis may have been dropped). An analysis under way is
    // dropped.
    void showStored(const std::string& storeKey, const tk::BytesData* samples,
                    const tk::Value& line);
    // Nothing to show; an analysis under way is dropped.
    void clear();

    bool busy() const { return busy_; }
    const std::optional<SpeechResult>& result() const { return result_; }
    // A tap on the graph: the host plays the speaker's line and the recording again.
    std::function<void()> onReplay;

    tk::Label* scoreLabel = nullptr;
    tk::Label* statusLabel = nullptr;
    tk::Node* wordsGroup = nullptr;
    tk::Node* graph = nullptr;

protected:
    void onResize() override;

private:
    void show(const SpeechResult& result);
    void layout();
    void layoutWords(double s);
    void drawGraph(double s);

    tk::Rect* card_ = nullptr;
    tk::Label* legend_ = nullptr;
    tk::Label* legendSpeaker_ = nullptr;
    tk::Label* legendLearner_ = nullptr;
    bool busy_ = false;
    std::optional<SpeechResult> result_;
    tk::LifeToken analysis_;  // renewed when the result under way is no longer wanted
};
