#pragma once

#include <string>

#include "toolkit/Node.h"

namespace tk {

// How a picture fills its node: stretched, letterboxed (whole picture, aspect kept, centred),
// zoomed (covers the node, aspect kept, cropped), or at its own size in the top-left corner.
enum class ScaleMode { Stretch, Letterbox, Zoom, None };

// A picture from the application package ("Picture/List0.png") or from private storage
// ("app-storage:/MirelQuenlyeEnglish/236/image0").
class Picture : public Node {
public:
    explicit Picture(std::string name = {}, std::string source = {});

    const std::string& source() const { return source_; }
    void setSource(std::string s);
    ScaleMode scaleMode() const { return scaleMode_; }
    void setScaleMode(ScaleMode m);

private:
    std::string source_;
    ScaleMode scaleMode_ = ScaleMode::Stretch;
};

}  // namespace tk
