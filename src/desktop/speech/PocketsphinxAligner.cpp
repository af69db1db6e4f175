#include "desktop/speech/PocketsphinxAligner.h"

#include <pocketsphinx.h>
#include <sphinxbase/jsgf.h>

#include <algorithm>
#include <cstdlib>

#include "desktop/speech/SpeechModel.h"

namespace desktop {

namespace {

ps_decoder_t* makeDecoder(const SpeechModel& model, bool phoneLoop) {
    const std::string acoustic = model.acoustic(), dictionary = model.dictionary(),
                      phones = model.phoneModel();
    // Wide beams, and no cap on the models kept per frame: with the defaults, a word hard to
    // match ends the alignment there, and the rest of the line goes unfound. Dither: synthetic
    // speech has stretches of exact zeros, whose log energy would throw the cepstral mean off.
    cmd_ln_t* config =
        phoneLoop ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-dict",
                                dictionary.c_str(), "-logfn", "/dev/null", "-dither", "yes",
                                "-allphone", phones.c_str(), "-allphone_ci", "yes", "-lw", "2.0",
                                "-beam", "1e-20", "-pbeam", "1e-20", nullptr)
                  : cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-dict",
                                dictionary.c_str(), "-logfn", "/dev/null", "-dither", "yes",
                                "-beam", "1e-80", "-pbeam", "1e-80", "-wbeam", "1e-60", "-maxhmmpf",
                                "-1", nullptr);
    if (config == nullptr) {
        return nullptr;
    }
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);  // the decoder holds its own reference
    return decoder;
}

// "word(2)" is the dictionary's second pronunciation of "word".
std::string baseWord(const std::string& word) {
    const std::size_t paren = word.find('(');
    return paren == std::string::npos ? word : word.substr(0, paren);
}

}  // namespace

PocketsphinxAligner::PocketsphinxAligner(const SpeechModel& model)
    : aligner_(makeDecoder(model, false)), loop_(makeDecoder(model, true)) {}

PocketsphinxAligner::~PocketsphinxAligner() {
    if (aligner_ != nullptr) {
        ps_free(aligner_);
    }
    if (loop_ != nullptr) {
        ps_free(loop_);
    }
}

bool PocketsphinxAligner::known(const std::string& word) const {
    if (aligner_ == nullptr || word.empty()) {
        return false;
    }
    char* phones = ps_lookup_word(aligner_, word.c_str());
    std::free(phones);
    return phones != nullptr;
}

bool PocketsphinxAligner::setGrammar(const std::string& jsgf) {
    // Built here rather than by ps_set_jsgf_string, which keeps the parsed grammar for good.
    jsgf_t* grammar = jsgf_parse_string(jsgf.c_str(), nullptr);
    if (grammar == nullptr) {
        return false;
    }
    bool set = false;
    if (jsgf_rule_t* rule = jsgf_get_public_rule(grammar)) {
        // The decoder's own language weight (its default).
        if (fsg_model_t* fsg = jsgf_build_fsg(grammar, rule, ps_get_logmath(aligner_), 6.5f)) {
            set = ps_set_fsg(aligner_, "line", fsg) == 0;
            fsg_model_free(fsg);  // the search holds its own reference
        }
    }
    jsgf_grammar_free(grammar);
    return set;
}

std::vector<PocketsphinxAligner::Segment> PocketsphinxAligner::decode(
    ps_decoder_s* decoder, const std::vector<short>& samples) {
    std::vector<Segment> segments;
    if (ps_start_utt(decoder) < 0) {
        return segments;
    }
    // Streamed rather than as a whole utterance: the live cepstral mean aligned synthetic voices
    // better here than the batch one.
    ps_process_raw(decoder, samples.data(), samples.size(), FALSE, FALSE);
    ps_end_utt(decoder);
    for (ps_seg_t* seg = ps_seg_iter(decoder); seg != nullptr; seg = ps_seg_next(seg)) {
        Segment s;
        s.word = ps_seg_word(seg);
        ps_seg_frames(seg, &s.first, &s.last);
        int32 lscr = 0, lback = 0, ascr = 0;
        ps_seg_prob(seg, &ascr, &lscr, &lback);
        s.ascr = ascr;
        segments.push_back(std::move(s));
    }
    // The segments cover the utterance from its start, but this decoder numbers frames on from
    // the utterance before.
    if (!segments.empty()) {
        const int base = segments.front().first;
        for (Segment& s : segments) {
            s.first -= base;
            s.last -= base;
        }
    }
    return segments;
}

std::vector<device::SpeechWord> PocketsphinxAligner::align(const std::vector<std::string>& words,
                                                           const std::vector<short>& samples) {
    std::vector<device::SpeechWord> result(words.size());
    std::vector<std::size_t> asked;  // the words in the grammar, by their place in the line
    // Each known word may be left out; the recognizer puts silence and noise between words
    // itself. The weights make leaving a word out cost something, so a word said is kept.
    std::string grammar = "#JSGF V1.0;\ngrammar line;\npublic <line> =";
    for (std::size_t i = 0; i < words.size(); ++i) {
        result[i].known = known(words[i]);
        if (result[i].known) {
            grammar += " ( /10/ " + words[i] + " | /1/ <NULL> )";
            asked.push_back(i);
        }
    }
    grammar += " ;\n";
    if (!ok() || asked.empty() || samples.empty() || !setGrammar(grammar) ||
        ps_set_search(aligner_, "line") != 0) {
        return result;
    }
    const std::vector<Segment> aligned = decode(aligner_, samples);
    const std::vector<Segment> phones = decode(loop_, samples);
    std::size_t next = 0;  // the grammar keeps the line's order
    for (const Segment& segment : aligned) {
        const std::string word = baseWord(segment.word);
        auto at = std::find_if(asked.begin() + static_cast<std::ptrdiff_t>(next), asked.end(),
                               [&](std::size_t i) { return words[i] == word; });
        if (at == asked.end()) {
            continue;  // silence, noise, or the grammar's empty word
        }
        next = static_cast<std::size_t>(at - asked.begin()) + 1;
        device::SpeechWord& w = result[*at];
        const int frames = segment.last - segment.first + 1;
        if (frames <= 0) {
            continue;
        }
        double loop = 0;
        for (const Segment& phone : phones) {
            const int from = std::max(segment.first, phone.first);
            const int to = std::min(segment.last, phone.last);
            if (to >= from) {
                loop += static_cast<double>(phone.ascr) * (to - from + 1) /
                        (phone.last - phone.first + 1);
            }
        }
        w.found = true;
        w.startMs = segment.first * kFrameMs;
        w.endMs = (segment.last + 1) * kFrameMs;
        w.score = static_cast<double>(segment.ascr) / frames;
        w.loopScore = loop / frames;
    }
    return result;
}

}  // namespace desktop
