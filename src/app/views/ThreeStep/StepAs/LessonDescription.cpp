/*
 * Turns the JSON text of a lesson description into checked slides and lines, or into nothing at
 * all. fromBody checks size and envelope, then hands `content` to fromContent, which also takes a
 * stored one directly. That walks slides and lines in order and gives up at the first fault that
 * matters, while smaller faults merely leave a field empty. The remaining methods only read the
 * finished slides.
 */
#include "app/views/ThreeStep/StepAs/LessonDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>

#include "app/views/ThreeStep/StepAs/JsonValueReader.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"

namespace {

// `langId` is compared as a number; servers send it as 1 or as "1".
std::optional<double> languageOf(const tk::Value& entry) {
    tk::Value id = entry.get("language").get("langId");
    if (auto n = id.asNumber()) {
        return n;
    }
    if (auto text = id.asText(); text && !text->empty()) {
        char* end = nullptr;
        // strtod stops at the first character it cannot use, so it must have reached the end:
        // "1.0" gives 1, while "1a" names no language. It also accepts "inf" and "nan", which the
        // finite test turns away.
        double n = std::strtod(text->c_str(), &end);
        if (end == text->c_str() + text->size() && std::isfinite(n)) {
            return n;
        }
    }
    return std::nullopt;
}

// A list, or an empty one for a field that is missing or null; nullopt for any other kind.
std::optional<std::shared_ptr<tk::ListData>> optionalList(const tk::Value& v) {
    // fromContent tells three results apart: an outer nullopt refuses the description, an empty
    // pointer means a slide without lines, anything else is the list.
    if (v.isNull()) {
        return std::shared_ptr<tk::ListData>();
    }
    if (auto list = v.asList()) {
        return list;
    }
    return std::nullopt;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A media path is joined to the lesson's folder on the server ("/vozidadivezod/07" + path): it
// must begin a segment of its own there and never climb out, not even through escapes ("%2e%2e",
// "%2f") that a server undoes before it resolves the path.
bool isLessonPath(const std::string& url) {
    if (url.empty() || url.front() != '/') {
        return false;
    }
    // The cut comes before decoding, so a query or fragment is not judged, while an escaped "%3F"
    // still counts as part of the path.
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 &&
            hexValue(path[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    std::size_t start = 0;
    // Runs up to and including the size, so that the text after the last separator is checked too.
    // "/a/%2e%2e/b" is "/a/../b" by now, and its third segment refuses it. Whole segments are
    // compared: a name such as "..a" passes.
    while (start <= decoded.size()) {
        std::size_t end = std::min(decoded.find_first_of("/\\", start), decoded.size());
        std::string_view segment(decoded.data() + start, end - start);
        if (segment == "." || segment == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The first entry in language 1 with an acceptable path wins; one with a bad path is passed over
// and the search goes on.
void readSounds(const tk::Value& sounds, LessonDescription::Line& line) {
    auto list = sounds.asList();
    if (!list) {
        return;
    }
    for (const tk::Value& sound : *list) {
        if (languageOf(sound) != 1.0) {
            continue;
        }
        if (auto url = sound.get("library").get("url").asText(); url && isLessonPath(*url)) {
            line.sound = *url;
            return;
        }
    }
}

// False for a subtitle longer than a label shows.
bool readSubtitles(const tk::Value& subtitles, LessonDescription::Line& line) {
    auto list = subtitles.asList();
    if (!list) {
        return true;
    }
    // The last subtitle of each language counts.
    for (const tk::Value& entry : *list) {
        auto text = entry.get("subtitle").asText();
        if (!text) {
            continue;
        }
        // Tested before the language is looked at, so an overlong text refuses the lesson even in
        // a language that is not used.
        if (text->size() > tk::Label::kMaxTextBytes) {
            return false;
        }
        auto language = languageOf(entry);
        if (language == 1.0) {
            line.eSub = *text;
        } else if (language == 2.0) {
            line.cSub = *text;
        }
    }
    return true;
}

}  // namespace

std::optional<LessonDescription> LessonDescription::fromBody(const std::string& body) {
    if (body.size() > kMaxBodyBytes) {
        return std::nullopt;
    }
    auto json = JsonValueReader::read(body);
    if (!json || json->get("status").asText() != std::optional<std::string>("success")) {
        return std::nullopt;
    }
    return fromContent(json->get("content"));
}

std::optional<LessonDescription> LessonDescription::fromContent(const tk::Value& content) {
    if (!content.asObject()) {
        return std::nullopt;
    }
    auto slides = content.get("slides").asList();
    if (!slides || slides->empty() || slides->size() > kMaxSlides) {
        return std::nullopt;
    }
    LessonDescription lesson;
    std::size_t lineCount = 0;
    lesson.content_ = content;
    for (const tk::Value& slideValue : *slides) {
        if (!slideValue.asObject()) {
            return std::nullopt;
        }
        Slide slide;
        auto picture = slideValue.get("library").get("url").asText();
        if (!picture || !isLessonPath(*picture)) {
            return std::nullopt;
        }
        slide.picture = *picture;
        auto lines = optionalList(slideValue.get("dialogLines"));
        if (!lines) {
            return std::nullopt;
        }
        if (*lines) {
            // The count runs over all slides and is tested before this slide's lines are read:
            // after 600 lines, 400 more pass and 401 do not.
            lineCount += (*lines)->size();
            if (lineCount > kMaxLines) {
                return std::nullopt;
            }
            for (const tk::Value& lineValue : **lines) {
                if (!lineValue.asObject()) {
                    return std::nullopt;
                }
                Line line;
                readSounds(lineValue.get("dialogLineSounds"), line);
                if (!readSubtitles(lineValue.get("dialogLineSubtitles"), line)) {
                    return std::nullopt;
                }
                // Added even without sound or subtitles, so that the positions and line counts
                // soundNamesCollide works with match the description.
                slide.lines.push_back(std::move(line));
            }
        }
        lesson.slides_.push_back(std::move(slide));
    }
    return lesson;
}

std::size_t LessonDescription::soundCount() const {
    std::size_t count = 0;
    for (const Slide& slide : slides_) {
        for (const Line& line : slide.lines) {
            count += line.sound.empty() ? 0 : 1;
        }
    }
    return count;
}

bool LessonDescription::soundNamesCollide() const {
    std::set<std::string> names;
    for (std::size_t s = 0; s < slides_.size(); ++s) {
        const auto& lines = slides_[s].lines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].sound.empty()) {
                continue;
            }
            // Slide 2 with 13 lines gives "213" for its first line, and slide 21 gives it for the
            // third line from its end. Lines without a sound are skipped but still count in the
            // size.
            std::string name = std::to_string(s) + std::to_string(lines.size() - i);
            if (!names.insert(name).second) {
                return true;
            }
        }
    }
    return false;
}

std::string LessonDescription::allSub() const {
    std::string text;
    bool first = true;
    for (const Slide& slide : slides_) {
        for (const Line& line : slide.lines) {
            // `first` is not reset per slide, so the separating line feed also stands between the
            // last line of one slide and the next.
            if (!first) {
                text += '\n';
            }
            first = false;
            text += line.cSub + '\n' + line.eSub + '\n';
        }
    }
    return text;
}
