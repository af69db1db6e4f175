/*
 * Gathers the verdicts, the score, both melodies and the speaker's loudness into one value that
 * can be shown or stored. The way in is of, which has the learner's voice judged, hands the
 * verdicts back to the words they came from, and puts both curves on the speaker's time line.
 * toValue and fromValue are a pair: they share the field names and the numbers of the enums, so a
 * change to one needs the same change in the other.
 */
#include "app/speech/SpeechResult.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/speech/PitchContour.h"
#include "toolkit/ListData.h"

namespace {

// Values are kept to two decimals: 3.14159 is stored as 3.14.
tk::Value numbers(const std::vector<float>& values) {
    std::vector<tk::Value> items;
    items.reserve(values.size());
    for (float v : values) {
        // The store keeps no NaN: a blank is null.
        if (std::isnan(v)) {
            items.emplace_back();
        } else {
            items.emplace_back(std::round(v * 100) / 100.0);
        }
    }
    return tk::Value::list(std::move(items));
}

// An item that is not a number becomes NaN and keeps its place, so later points do not shift.
// Anything but a list gives an empty vector.
std::vector<float> numbersOf(const tk::Value& value) {
    std::vector<float> out;
    if (auto list = value.asList()) {
        for (const tk::Value& v : *list) {
            out.push_back(static_cast<float>(
                v.asNumber().value_or(std::numeric_limits<double>::quiet_NaN())));
        }
    }
    return out;
}

// The speaker's loudness over the graph, from 0 to 1 of its loudest step.
std::vector<float> loudnessOf(const device::VoiceAnalysis& voice) {
    std::vector<float> out(SpeechResult::kPoints, 0);
    if (voice.level.empty()) {
        return out;
    }
    // The floor keeps a fully silent recording from dividing by zero.
    const float loudest =
        std::max(1e-6f, *std::max_element(voice.level.begin(), voice.level.end()));
    for (int i = 0; i < SpeechResult::kPoints; ++i) {
        // Takes the step under the middle of each point: with 60 steps, point 0 falls on 0.25, so
        // step 0, and point 119 on 59.75, so step 59.
        const auto step =
            static_cast<std::size_t>((i + 0.5) * voice.level.size() / SpeechResult::kPoints);
        out[static_cast<std::size_t>(i)] =
            voice.level[std::min(step, voice.level.size() - 1)] / loudest;
    }
    return out;
}

}  // namespace

SpeechResult SpeechResult::of(const std::vector<SpeechText::Word>& line,
                              const device::SpeechAnalyzer::Result& analysis) {
    SpeechResult out;
    const SpeechScore::Sentence sentence = SpeechScore::judge(analysis.learner);
    out.score = sentence.score;
    out.note = sentence.note;
    std::size_t asked = 0;  // the analysis has a verdict for each key of each word
    for (const SpeechText::Word& w : line) {
        // A word said as several ("2:15") is as good as the worst of them.
        Word shown{w.shown, SpeechScore::Verdict::Plain};
        // The count runs on from word to word. For "It's 2:15" verdict 0 belongs to "It's", and
        // verdicts 1 and 2 to "2:15", asked as "two" and "fifteen". A word without keys stays
        // Plain.
        for (std::size_t k = 0; k < w.keys.size(); ++k, ++asked) {
            const SpeechScore::Verdict v = asked < sentence.verdicts.size()
                                               ? sentence.verdicts[asked]
                                               : SpeechScore::Verdict::Plain;
            // Relies on the order of the enum, from Plain up to NotHeard: Good and Unclear
            // together give Unclear.
            shown.verdict = std::max(shown.verdict, v);
        }
        out.words.push_back(shown);
    }
    const device::VoiceAnalysis& speaker = analysis.speaker;
    const device::VoiceAnalysis& learner = analysis.learner;
    // Without the speaker's voice there is no time line, so all three curves stay empty while the
    // words and the score are still given.
    if (speaker.ok) {
        // The speaker is aligned with itself, which only brings the curve to kPoints values at the
        // same moments as the learner's.
        out.speaker = PitchContour::aligned(PitchContour::semitones(speaker.pitchHz),
                                            speaker.stepMs, speaker, speaker, kPoints);
        out.loudness = loudnessOf(speaker);
        if (sentence.note != SpeechScore::Note::NoVoice) {
            out.learner = PitchContour::aligned(PitchContour::semitones(learner.pitchHz),
                                                learner.stepMs, learner, speaker, kPoints);
        }
    }
    return out;
}

// Verdicts and notes are stored as their numbers, so reordering either enum would change the
// meaning of results already stored.
tk::Value SpeechResult::toValue() const {
    std::vector<tk::Value> shown;
    for (const Word& w : words) {
        shown.push_back(
            tk::Value::object({{"w", w.shown}, {"v", static_cast<std::int64_t>(w.verdict)}}));
    }
    return tk::Value::object({{"words", tk::Value::list(std::move(shown))},
                              {"score", static_cast<std::int64_t>(score)},
                              {"note", static_cast<std::int64_t>(note)},
                              {"speaker", numbers(speaker)},
                              {"learner", numbers(learner)},
                              {"loudness", numbers(loudness)}});
}

// Only the list of words is required. Other fields that are missing fall back to no score, no note
// or an empty curve.
std::optional<SpeechResult> SpeechResult::fromValue(const tk::Value& value) {
    auto list = value.get("words").asList();
    if (!list) {
        return std::nullopt;
    }
    SpeechResult out;
    for (const tk::Value& w : *list) {
        // Held within the enum before the cast: a stored 7 is read as 3, NotHeard. The limits here
        // and for the note must grow with their enums.
        const std::int64_t v = w.get("v").asInt().value_or(0);
        out.words.push_back({w.get("w").text(),
                             static_cast<SpeechScore::Verdict>(std::clamp<std::int64_t>(v, 0, 3))});
    }
    out.score = static_cast<int>(
        std::clamp<std::int64_t>(value.get("score").asInt().value_or(-1), -1, 100));
    out.note = static_cast<SpeechScore::Note>(
        std::clamp<std::int64_t>(value.get("note").asInt().value_or(0), 0, 2));
    out.speaker = numbersOf(value.get("speaker"));
    out.learner = numbersOf(value.get("learner"));
    out.loudness = numbersOf(value.get("loudness"));
    return out;
}
