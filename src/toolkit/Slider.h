#pragma once

#include <cstdint>

#include "toolkit/Node.h"

namespace tk {

// A horizontal slider. While the learner drags it sends "change"; on release "changeEnd".
class Slider : public Node {
public:
    explicit Slider(std::string name = {});

    double value() const { return value_; }
    void setValue(double v);  // in code: no event
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    void setRange(double minimum, double maximum);
    bool isDragging() const { return dragging_; }
    double thumbSize() const { return height(); }
    std::uint32_t trackColor = 0xDDDDDD;
    std::uint32_t fillColor = 0x4DD963;
    std::uint32_t thumbColor = 0xFFFFFF;

private:
    void setFromStageX(double stageX);

    double value_ = 0, min_ = 0, max_ = 1;
    bool dragging_ = false;
    Subscription moveListener_, upListener_;
};

}  // namespace tk
