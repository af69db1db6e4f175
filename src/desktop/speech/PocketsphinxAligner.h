#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/SpeechAnalyzer.h"

struct ps_decoder_s;

namespace desktop {

class SpeechModel;

// Aligns 16 kHz speech to a line's words with the CMU recognizer and scores each word's sounds
// against a free phone loop over the same frames. Two decoders: the line's grammar, in which any
// word may be left out and silence or noise may come between words, and the loop of
// context-free phones, which needs narrower beams to run in a fraction of real time.
// One thread at a time.
class PocketsphinxAligner {
public:
    static constexpr int kRate = 16000;
    static constexpr double kFrameMs = 10;

    // Loads the model; ok() false when it cannot be loaded.
    explicit PocketsphinxAligner(const SpeechModel& model);
    ~PocketsphinxAligner();
    PocketsphinxAligner(const PocketsphinxAligner&) = delete;
    PocketsphinxAligner& operator=(const PocketsphinxAligner&) = delete;

    bool ok() const { return aligner_ != nullptr && loop_ != nullptr; }
    bool known(const std::string& word) const;
    // One entry per word, `found` where the alignment placed it.
    std::vector<device::SpeechWord> align(const std::vector<std::string>& words,
                                          const std::vector<short>& samples);

private:
    struct Segment {
        std::string word;
        int first = 0;
        int last = 0;
        int ascr = 0;
    };
    bool setGrammar(const std::string& jsgf);
    static std::vector<Segment> decode(ps_decoder_s* decoder, const std::vector<short>& samples);

    ps_decoder_s* aligner_ = nullptr;
    ps_decoder_s* loop_ = nullptr;
};

}  // namespace desktop
