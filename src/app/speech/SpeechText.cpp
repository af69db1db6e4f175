#include "app/speech/SpeechText.h"

#include <cctype>

namespace {

bool isLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// "Don't," -> "don't"; "4.20" and "9am" -> "" (the dictionary has no digits).
std::string keyOf(const std::string& written) {
    // The typographic apostrophe (U+2019) is the plain one here.
    std::string token;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written.compare(i, 3, "\xE2\x80\x99") == 0) {
            token += '\'';
            i += 2;
        } else {
            token += written[i];
        }
    }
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

}  // namespace

std::vector<SpeechText::Word> SpeechText::split(const std::string& line) {
    std::vector<Word> words;
    std::string token;
    auto flush = [&] {
        if (!token.empty()) {
            words.push_back({token, keyOf(token)});
            token.clear();
        }
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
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
    flush();
    return words;
}

std::vector<std::string> SpeechText::keys(const std::vector<Word>& words) {
    std::vector<std::string> keys;
    for (const Word& w : words) {
        if (!w.key.empty()) {
            keys.push_back(w.key);
        }
    }
    return keys;
}
