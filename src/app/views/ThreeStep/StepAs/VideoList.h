#pragma once

#include <optional>
#include <string>
#include <vector>

// A lesson's video list "XML/{NN}.xml": root `xml`, one `EnVideo` per slide in slide order, whose
// attribute `video` names the slide's video (empty when it has none).
class VideoList {
public:
    VideoList() = delete;

    // The video names in slide order. A file that is missing or does not parse gives no names: the
    // lesson is then simply shown without videos.
    static std::vector<std::string> parse(const std::optional<std::string>& text);
};
