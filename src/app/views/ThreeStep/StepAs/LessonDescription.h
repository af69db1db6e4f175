#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/Value.h"

// What the downloader takes from a lesson description (the `content` object the content server
// sends): per slide the picture's path, per line its study-language sound and its two subtitles.
//
// A description the lesson cannot be built from is refused as a whole: one that is not JSON, whose
// `status` is not "success", without `content`, without slides, with more slides or lines than the
// limits below, with a subtitle longer than a label shows (tk::Label::kMaxTextBytes: no real line
// comes near it, and one that long would only be cut), or whose slides, lines or picture paths
// have the wrong types. Inside a line, a sound or subtitle that is missing or malformed is just
// absent: the line then has no sound (`sound` empty) or an empty text. Nothing carries over from
// the line before. A media path must start with "/" and stay inside the lesson's folder on the
// server (no "." or ".." segment, escaped or not): a picture path that does not refuses the
// description, a sound path that does not is no sound.
class LessonDescription {
public:
    struct Line {
        std::string sound;  // the sound's `url`, empty when the line has none in language 1
        std::string eSub;   // study-language (English) subtitle
        std::string cSub;   // local-language (Chinese) subtitle
    };
    struct Slide {
        std::string picture;  // the picture's `url`
        std::vector<Line> lines;
    };

    static constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
    // The downloader saves the lesson's lists after every file, each save costing more as the
    // lesson grows: a lesson larger than this would take minutes to hours. Refused as malformed.
    static constexpr std::size_t kMaxSlides = 200;
    static constexpr std::size_t kMaxLines = 1000;  // of the whole lesson

    // From the body of a description request.
    static std::optional<LessonDescription> fromBody(const std::string& body);
    // From a `content` object (as stored under "{id}assets").
    static std::optional<LessonDescription> fromContent(const tk::Value& content);

    const tk::Value& content() const { return content_; }
    const std::vector<Slide>& slides() const { return slides_; }

    // Lines with a sound, i.e. the sound files to fetch.
    std::size_t soundCount() const;

    // The sound file names "mp3{s}{n}" (n counting a slide's lines downwards to 1) are ambiguous
    // once a slide index and a line count both reach two digits: slide 1 line-count 11 and slide
    // 11 line-count 1 are both "mp3111". True when two sounds of this lesson would meet so.
    bool soundNamesCollide() const;

    // Every subtitle as one text: per line the local text, a line feed, the study text and a line
    // feed; blocks separated by one more line feed.
    std::string allSub() const;

private:
    tk::Value content_;
    std::vector<Slide> slides_;
};
