/*
 * Cuts a line of text into words as they are shown, each with the lower-case words the recognizer
 * is asked for. split finds the tokens and tries keyOf on each, then numberWords when that gives
 * nothing; keys joins the results in the order of the line. A token that neither can read keeps
 * its text and has no keys. Whoever matches answers to words must count the keys in that same
 * order.
 */
#include "app/speech/SpeechText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// The cast is needed because isalpha is undefined for negative values, which bytes beyond ASCII
// can be.
bool isLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// "Don't," -> "don't"; "4.20" and "9am" -> "" (the dictionary has no digits).
std::string keyOf(const std::string& written) {
    // The typographic apostrophe (U+2019) is the plain one here.
    std::string token;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Three bytes become one character; the loop's own step covers the third.
        if (written.compare(i, 3, "\xE2\x80\x99") == 0) {
            token += '\'';
            i += 2;
        } else {
            token += written[i];
        }
    }
    // "9am", "32A": a number, not a word.
    if (std::any_of(token.begin(), token.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        return "";
    }
    // Only the ends are trimmed, apostrophes too: "dogs'" gives "dogs". Inside, an apostrophe is
    // kept and any other sign gives up the word, so "a.m." has no key.
    std::size_t first = 0, last = token.size();
    while (first < last && !isLetter(token[first])) {
        ++first;
    }
    while (last > first && !isLetter(token[last - 1])) {
        --last;
    }
    std::string key;
    for (std::size_t i = first; i < last; ++i) {
        const char c = token[i];
        if (isLetter(c)) {
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == '\'') {
            key += c;
        } else {
            return "";
        }
    }
    return key;
}

const char* const kOnes[] = {"zero",    "one",     "two",       "three",    "four",
                             "five",    "six",     "seven",     "eight",    "nine",
                             "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                             "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit; the first two places only fill the index, as below100 takes numbers
// under 20 from kOnes.
const char* const kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                             "fifty", "sixty", "seventy", "eighty", "ninety"};

// For 0 to 99: 42 gives "forty", "two", and 40 just "forty".
void below100(int n, std::vector<std::string>& out) {
    if (n < 20) {
        out.emplace_back(kOnes[n]);
    } else {
        out.emplace_back(kTens[n / 10]);
        if (n % 10 != 0) {
            out.emplace_back(kOnes[n % 10]);
        }
    }
}

// For 0 to 999, without an "and": 305 gives "three", "hundred", "five". The early return keeps 300
// from ending in "zero".
void below1000(int n, std::vector<std::string>& out) {
    if (n >= 100) {
        out.emplace_back(kOnes[n / 100]);
        out.emplace_back("hundred");
        n %= 100;
        if (n == 0) {
            return;
        }
    }
    below100(n, out);
}

// Six digits at most, which keeps atoi in range and the thousands in numberWords below 1000.
bool allDigits(const std::string& s) {
    return !s.empty() && s.size() <= 6 && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

// Spells out a time or a whole number as it is said. An empty result means the token is neither,
// and the word is then shown without being asked for.
std::vector<std::string> SpeechText::numberWords(const std::string& token) {
    std::vector<std::string> out;
    const std::size_t colon = token.find(':');
    if (colon != std::string::npos) {
        const std::string hours = token.substr(0, colon), minutes = token.substr(colon + 1);
        // Hours have one or two digits up to 24, minutes exactly two up to 59. The digit tests
        // come first, so atoi sees only digits.
        if (!allDigits(hours) || hours.size() > 2 || !allDigits(minutes) || minutes.size() != 2 ||
            std::atoi(hours.c_str()) > 24 || std::atoi(minutes.c_str()) > 59) {
            return {};
        }
        below100(std::atoi(hours.c_str()), out);
        const int m = std::atoi(minutes.c_str());
        // "7:00" gives "seven", "o'clock", and "2:05" gives "two", "oh", "five".
        if (m == 0) {
            out.emplace_back("o'clock");
        } else {
            if (m < 10) {
                out.emplace_back("oh");
            }
            below100(m, out);
        }
        return out;
    }
    std::string digits;
    for (std::size_t i = 0; i < token.size(); ++i) {
        // "1,200": a comma between groups of three.
        if (token[i] == ',' && i > 0 && (token.size() - i - 1) % 4 == 3) {
            continue;
        }
        digits += token[i];
    }
    if (!allDigits(digits)) {
        return {};
    }
    const int n = std::atoi(digits.c_str());
    // 12345 gives "twelve", "thousand", then "three", "hundred", "forty", "five".
    if (n >= 1000) {
        below1000(n / 1000, out);
        out.emplace_back("thousand");
        if (n % 1000 == 0) {
            return out;
        }
    }
    // 0 is let through here so that it is said as "zero".
    if (n % 1000 > 0 || n == 0) {
        below1000(n % 1000, out);
    }
    return out;
}

std::vector<SpeechText::Word> SpeechText::split(const std::string& line) {
    std::vector<Word> words;
    std::string token;
    // Does nothing on an empty token, so several blanks in a row make no empty words.
    auto flush = [&] {
        if (!token.empty()) {
            std::string key = keyOf(token);
            std::vector<std::string> keys;
            if (!key.empty()) {
                keys.push_back(std::move(key));
            } else {
                // A number with its punctuation: "6," "1,200." "2:15?"
                std::size_t end = token.size();
                // Only the end is stripped. A sign in front, as in "$5", stays and leaves the word
                // without keys.
                while (end > 0 && std::ispunct(static_cast<unsigned char>(token[end - 1])) != 0) {
                    --end;
                }
                keys = numberWords(token.substr(0, end));
            }
            words.push_back({token, std::move(keys)});
            token.clear();
        }
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A hyphen both ends a word and stays with it: "well-known" is shown as "well-" and
        // "known". Standing alone between blanks it becomes a word without keys.
        if (c == ' ' || c == '\t' || c == '\n' || c == '-') {
            if (c == '-') {
                token += c;  // shown with the word before it
            }
            flush();
        } else if (line.compare(i, 3, "\xE2\x80\x94") == 0 ||
                   line.compare(i, 3, "\xE2\x80\x93") == 0) {
            token += line.substr(i, 3);  // em and en dash
            i += 2;
            flush();
        } else {
            token += c;
        }
    }
    // The last word has no separator after it.
    flush();
    return words;
}

std::vector<std::string> SpeechText::keys(const std::vector<Word>& words) {
    std::vector<std::string> keys;
    for (const Word& w : words) {
        keys.insert(keys.end(), w.keys.begin(), w.keys.end());
    }
    return keys;
}
