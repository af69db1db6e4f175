#pragma once

#include <memory>

#include "device/RtmpStream.h"
#include "toolkit/Node.h"

namespace tk {

// Shows the latest decoded video picture, letterboxed in the node.
class VideoSurface : public Node {
public:
    explicit VideoSurface(std::string name = {}) : Node(std::move(name), NodeKind::Video) {}

    const std::shared_ptr<const device::VideoFrame>& frame() const { return frame_; }
    void setFrame(std::shared_ptr<const device::VideoFrame> frame) {
        frame_ = std::move(frame);
        invalidate();
    }
    void clear() { setFrame(nullptr); }

private:
    std::shared_ptr<const device::VideoFrame> frame_;
};

}  // namespace tk
