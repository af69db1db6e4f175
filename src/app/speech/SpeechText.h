#pragma once

#include <string>
#include <vector>

// The words of a subtitle as the learner sees them and as the recognizer is asked for them.
class SpeechText {
public:
    struct Word {
        std::string shown;  // as written, with its punctuation
        // As said: lower case letters and apostrophes, a number as its words ("2:15" is "two
        // fifteen"); none: never scored.
        std::vector<std::string> keys;
    };
    // Split at spaces and dashes; punctuation stays with its word on screen.
    static std::vector<Word> split(const std::string& line);
    // How a whole number below a million, or a time of day, is said; empty for anything else.
    static std::vector<std::string> numberWords(const std::string& token);
    // The keys of all the words, in order.
    static std::vector<std::string> keys(const std::vector<Word>& words);
};
