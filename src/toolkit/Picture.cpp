/*
 * Holds a picture's source and scale mode, and invalidates the node when they are set; no image is
 * loaded here.
 */
#include "toolkit/Picture.h"

namespace tk {

Picture::Picture(std::string name, std::string source)
    : Node(std::move(name), NodeKind::Picture), source_(std::move(source)) {}

void Picture::setSource(std::string s) {
    if (s != source_) {
        source_ = std::move(s);
        invalidate();
    }
}

void Picture::setScaleMode(ScaleMode m) {
    scaleMode_ = m;
    invalidate();
}

}  // namespace tk
