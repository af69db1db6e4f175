#pragma once

#include <string>
#include <vector>

// The words of a subtitle as the learner sees them and as the recognizer is asked for them.
class SpeechText {
public:
    struct Word {
        std::string shown;  // as written, with its punctuation
        std::string key;    // lower case letters and apostrophes; empty: never scored (numbers)
    };
    // Split at spaces and dashes; punctuation stays with its word on screen.
    static std::vector<Word> split(const std::string& line);
    // The keys of the words that have one, in order.
    static std::vector<std::string> keys(const std::vector<Word>& words);
};
