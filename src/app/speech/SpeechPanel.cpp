/*
 * Sends the learner's recording to the device's analyzer and draws the outcome as coloured words,
 * a score and a graph. There are two ways in: recorded starts an analysis whose callback ends in
 * show, while showStored reads an earlier result from Config::per and falls back to recorded when
 * it finds only samples. What is on screen follows from result_, from which layout rebuilds the
 * words and the graph each time. Both recorded and clear renew analysis_, so a callback from an
 * earlier request stops before it touches the panel.
 */
#include "app/speech/SpeechPanel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/Config.h"
#include "app/Palette.h"
#include "device/PrivateStorage.h"
#include "device/Services.h"
#include "device/SpeechAnalyzer.h"
#include "device/TextMeasurer.h"
#include "toolkit/BytesData.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"
#include "toolkit/Store.h"

namespace {

constexpr std::uint32_t kSpeakerColour = 0x1F77B4;
constexpr std::uint32_t kLearnerColour = 0xF28C28;
// The graph shows a voice within this many semitones of its median.
constexpr double kRange = 8;

// The empty text for other notes matters to layout, which then gives the status line no height.
const char* noteText(SpeechScore::Note note) {
    switch (note) {
        case SpeechScore::Note::NoVoice:
            return "没有听到声音，请靠近话筒再说一遍";
        case SpeechScore::Note::TooLoud:
            return "声音太大了，离话筒远一点";
        default:
            return "";
    }
}

}  // namespace

// Builds the children once, without places or sizes; those come from layout. The panel starts
// hidden and is made visible by recorded or show.
SpeechPanel::SpeechPanel(std::string name) : tk::Node(std::move(name)) {
    card_ = add<tk::Rect>("speechCard", 0xFFFFFF);
    card_->setFillAlpha(0.95);
    card_->setStroke(0xBFDCEB, 2);
    card_->setMouseEnabled(false);
    wordsGroup = add<tk::Node>("speechWords");
    scoreLabel = add<tk::Label>("speechScore");
    scoreLabel->setAlign(tk::TextAlign::Right);
    scoreLabel->setVerticalAlign(tk::VerticalAlign::Middle);
    scoreLabel->setBold(true);
    scoreLabel->setMouseEnabled(false);
    statusLabel = add<tk::Label>("speechStatus");
    statusLabel->setColor(0x555555);
    statusLabel->setAlign(tk::TextAlign::Center);
    statusLabel->setVerticalAlign(tk::VerticalAlign::Middle);
    statusLabel->setMouseEnabled(false);
    graph = add<tk::Node>("speechGraph");
    graph->setMouseEnabled(true);
    // Both conditions are tested at the click, since the host sets onReplay after construction and
    // result_ comes and goes.
    graph->addEventListener("click", [this](tk::Event&) {
        if (result_ && onReplay) {
            onReplay();
        }
    });
    legend_ = add<tk::Label>("speechLegend", "点图再听一遍");
    legend_->setColor(0x777777);
    legend_->setAlign(tk::TextAlign::Right);
    legend_->setMouseEnabled(false);
    legendSpeaker_ = add<tk::Label>("speechLegendSpeaker", "● 原声");
    legendSpeaker_->setColor(kSpeakerColour);
    legendSpeaker_->setMouseEnabled(false);
    legendLearner_ = add<tk::Label>("speechLegendLearner", "● 我的");
    legendLearner_->setColor(kLearnerColour);
    legendLearner_->setMouseEnabled(false);
    setVisible(false);
}

bool SpeechPanel::available() {
    device::SpeechAnalyzer* speech = device::Services::current().speech;
    return speech != nullptr && speech->isSupported();
}

std::uint32_t SpeechPanel::colourOf(SpeechScore::Verdict verdict) {
    switch (verdict) {
        case SpeechScore::Verdict::Good:
            return kGood;
        case SpeechScore::Verdict::Unclear:
            return kUnclear;
        case SpeechScore::Verdict::NotHeard:
            return kNotHeard;
        default:
            return kPlain;
    }
}

void SpeechPanel::recorded(const tk::BytesData& samples, const tk::Value& line,
                           const std::string& storeKey) {
    // Renewed before anything else, so that the callback of an earlier recording finds its token
    // expired even if this call returns early.
    analysis_.renew();
    if (!available()) {
        return;
    }
    if (!storeKey.empty() && Config::per && !Config::per->get(storeKey).isNull()) {
        Config::per->set(storeKey, tk::Value());  // it was of the recording just replaced
        Config::per->saveLater();
    }
    // The same words are used twice: flattened into the request here, and captured by the callback
    // to match the verdicts back to them. The two must not differ in order or number.
    const std::vector<SpeechText::Word> words = SpeechText::split(line.get("eSub").text());
    device::SpeechAnalyzer::Request request;
    request.words = SpeechText::keys(words);
    // Whole floats only: 10 bytes give 2 samples and the last 2 bytes are left out. The bytes are
    // copied with memcpy as they need not be aligned for float.
    request.learner.resize(samples.size() / sizeof(float));
    if (!request.learner.empty()) {
        std::memcpy(request.learner.data(), samples.data(), request.learner.size() * sizeof(float));
    }
    request.learnerRate = 44100;
    device::PrivateStorage* storage = device::Services::current().storage;
    if (storage != nullptr) {
        // With no local file the name stays empty and the request still goes out; the words and
        // the score need only the learner's voice, the graph needs the speaker's.
        request.speakerFile = storage->localFileOf(line.get("mp3").text()).value_or("");
    }
    busy_ = true;
    // Must be empty before layout runs, which then gives the whole card to the status text.
    result_.reset();
    statusLabel->setText("评分中…");
    setVisible(true);
    layout();
    // A weak pointer, so the waiting callback does not itself keep the token alive. The callback
    // holds copies of the words and the key, and uses the panel only after the expiry test.
    std::weak_ptr<void> alive = analysis_.watch();
    device::Services::current().speech->analyze(
        std::move(request),
        [this, alive, words, storeKey](device::SpeechAnalyzer::Result analysis) {
            if (alive.expired()) {
                return;  // another line, another recording, or the screen is gone
            }
            busy_ = false;
            // A failed analysis hides the panel and stores nothing, so showStored will try the
            // recording again when the line comes back.
            if (!analysis.learner.ok) {
                clear();
                return;
            }
            const SpeechResult result = SpeechResult::of(words, analysis);
            // Config::per is tested again, as the callback may run well after the request was
            // made.
            if (!storeKey.empty() && Config::per) {
                Config::per->set(storeKey, result.toValue());
                Config::per->saveLater();
            }
            show(result);
        });
}

void SpeechPanel::showStored(const std::string& storeKey, const tk::BytesData* samples,
                             const tk::Value& line) {
    // Comes first so that the panel is already hidden, and the running analysis dropped, if there
    // turns out to be nothing to show.
    clear();
    if (!available() || !Config::per) {
        return;
    }
    // A key with no value, or a value without a list of words, gives no result here and leads to a
    // new analysis.
    if (std::optional<SpeechResult> stored = SpeechResult::fromValue(Config::per->get(storeKey))) {
        show(*stored);
    } else if (samples != nullptr && !samples->empty()) {
        recorded(*samples, line, storeKey);
    }
}

void SpeechPanel::clear() {
    analysis_.renew();
    busy_ = false;
    result_.reset();
    setVisible(false);
}

void SpeechPanel::show(const SpeechResult& result) {
    busy_ = false;
    result_ = result;
    // Set before layout, which measures out the status line by whether it has text.
    statusLabel->setText(noteText(result.note));
    setVisible(true);
    layout();
}

void SpeechPanel::onResize() {
    layout();
}

// Places everything from the panel's size and result_. It runs on each resize, also with no
// result, so result_ is read only behind the test of shown. The order from top to bottom matters:
// each row starts where the one above it ended.
void SpeechPanel::layout() {
    const double w = width(), h = height();
    const double s = palette::uiScale(Config::screenWidth, Config::screenHeight);
    card_->setSize(w, h);
    card_->setCornerRadius(18 * s);
    const double pad = 16 * s;
    const bool shown = result_.has_value();
    wordsGroup->setVisible(shown);
    graph->setVisible(shown && !result_->speaker.empty());
    legend_->setVisible(graph->visible());
    legendSpeaker_->setVisible(graph->visible());
    legendLearner_->setVisible(graph->visible());
    // A score of -1 means nothing could be scored, and the label is hidden.
    scoreLabel->setVisible(shown && result_->score >= 0);
    if (!shown) {
        statusLabel->move(pad, pad);
        statusLabel->setSize(std::max(0.0, w - 2 * pad), std::max(0.0, h - 2 * pad));
        statusLabel->setFontSize(28 * s);
        return;
    }
    const double scoreW = 170 * s;
    scoreLabel->move(w - pad - scoreW, pad);
    scoreLabel->setSize(scoreW, 38 * s);
    scoreLabel->setFontSize(26 * s);
    scoreLabel->setText("发音评分 " + std::to_string(result_->score));
    // 80 and over is green, 50 to 79 orange, anything lower red.
    scoreLabel->setColor(result_->score >= 80   ? kGood
                         : result_->score >= 50 ? kUnclear
                                                : kNotHeard);
    wordsGroup->move(pad, pad);
    // This height is the most the words may take; layoutWords cuts it down to the lines used, so
    // it has to run before the status line is placed.
    wordsGroup->setSize(std::max(0.0, w - 3 * pad - scoreW), h * 0.45);
    layoutWords(s);
    const double statusH = statusLabel->text().empty() ? 0 : 34 * s;
    // Below whichever reaches further down, the words or the score beside them.
    statusLabel->move(
        pad, std::max(wordsGroup->y() + wordsGroup->height(),
                      scoreLabel->visible() ? scoreLabel->y() + scoreLabel->height() : 0.0) +
                 4 * s);
    statusLabel->setSize(std::max(0.0, w - 2 * pad), statusH);
    statusLabel->setFontSize(22 * s);
    const double legendH = 28 * s;
    const double top = statusLabel->y() + statusH + 4 * s;
    graph->move(pad, top);
    // The graph gets what height is left. On a low panel that is 0, and drawGraph then draws
    // nothing.
    graph->setSize(std::max(0.0, w - 2 * pad), std::max(0.0, h - top - legendH - pad));
    const double legendY = graph->y() + graph->height();
    // The hint spans the full row with its text at the right; the two colour keys share the row at
    // the left.
    legend_->move(pad, legendY);
    legend_->setSize(graph->width(), legendH);
    legendSpeaker_->move(pad, legendY);
    legendSpeaker_->setSize(110 * s, legendH);
    legendLearner_->move(pad + 110 * s, legendY);
    legendLearner_->setSize(110 * s, legendH);
    for (tk::Label* label : {legend_, legendSpeaker_, legendLearner_}) {
        label->setFontSize(20 * s);
    }
    drawGraph(s);
}

// The words flow in lines, each coloured by its verdict.
void SpeechPanel::layoutWords(double s) {
    // The labels are made anew each time, as their places depend on the width and the scale.
    wordsGroup->removeAllChildren();
    const device::TextMeasurer* measurer = device::Services::current().textMeasurer;
    const double size = 28 * s, lineH = 38 * s, gap = 10 * s;
    double x = 0, y = 0;
    int index = 0;
    for (const SpeechResult::Word& w : result_->words) {
        // Without a measurer the width is estimated from the bytes: 5 letters at size 28 count as
        // 77.
        const double width = measurer != nullptr ? measurer->textWidth(w.shown, size, true)
                                                 : w.shown.size() * size * 0.55;
        // The test of x keeps a word wider than the group from leaving an empty line above itself.
        if (x > 0 && x + width > wordsGroup->width()) {
            x = 0;
            y += lineH;
        }
        auto* label = wordsGroup->add<tk::Label>("speechWord" + std::to_string(index++), w.shown);
        label->setFontSize(size);
        label->setBold(true);
        label->setColor(colourOf(w.verdict));
        label->setMouseEnabled(false);
        label->move(x, y);
        label->setSize(width + 2, lineH);
        x += width + gap;
    }
    // Two lines at scale 1 need 76; if 100 was allowed, the group shrinks to 76 and the graph
    // gains the rest.
    wordsGroup->setHeight(std::min(wordsGroup->height(), y + lineH));
}

// The speaker's loudness as pale bars, both melodies as dots over it.
void SpeechPanel::drawGraph(double s) {
    graph->removeAllChildren();
    const double w = graph->width(), h = graph->height();
    if (w <= 0 || h <= 0) {
        return;
    }
    auto* back = graph->add<tk::Rect>("graphBack", 0xEEF6FB);
    back->setSize(w, h);
    back->setCornerRadius(8 * s);
    back->setMouseEnabled(false);
    // One column per point, used by bars and dots alike, so that a dot stands over the loudness of
    // the same moment.
    const double column = w / SpeechResult::kPoints;
    for (std::size_t i = 0; i < result_->loudness.size(); ++i) {
        // A blank read back from the store is NaN and counts as silence.
        const double level = std::isnan(result_->loudness[i]) ? 0 : result_->loudness[i];
        if (level < 0.05) {
            continue;
        }
        auto* bar = graph->add<tk::Rect>("", 0xCFE6F5);
        bar->setMouseEnabled(false);
        // Bars grow from the bottom and fill at most half the height: level 1 covers the lower
        // half, level 0.5 the lowest quarter.
        bar->move(i * column, h * (1 - level * 0.5));
        bar->setSize(column, h * level * 0.5);
    }
    const double dot = std::max(3.0, 5 * s);
    auto plot = [&](const std::vector<float>& contour, std::uint32_t colour, const char* name) {
        for (std::size_t i = 0; i < contour.size(); ++i) {
            if (std::isnan(contour[i])) {
                continue;
            }
            // Values outside the range are drawn at the edge, not left out.
            const double st = std::clamp<double>(contour[i], -kRange, kRange);
            auto* d = graph->add<tk::Rect>(name, colour);
            d->setMouseEnabled(false);
            d->setCornerRadius(dot / 2);
            // 0 lies in the middle, 8 at the top, -8 at the bottom. Scaling by h - dot keeps the
            // whole dot inside the graph.
            d->move(i * column + (column - dot) / 2, (h - dot) * (0.5 - st / (2 * kRange)));
            d->setSize(dot, dot);
        }
    };
    plot(result_->speaker, kSpeakerColour, "speakerDot");
    plot(result_->learner, kLearnerColour, "learnerDot");
}
