#pragma once

namespace tk {
class Label;
class Node;
}  // namespace tk

class RecordControlGroup;
class RecordProgressGroup;

// The lower part of a recording screen, top to bottom: the line's subtitles with the message
// button beside them, the two play buttons, and the record button kept clear of the bottom edge.
// Sizes are of a 750-wide phone, times the screen's scale.
class RecordingLayout {
public:
    double controlHeight;   // the record button's row at most
    double controlShare;    // and at most this share of the screen's height
    double progressHeight;  // the play buttons' row at most

    // From `top` down in a `w` x `h` screen at scale `s`, with `bottom` left free under the
    // record button.
    void place(tk::Label& subLabel, tk::Node& messageBtn, RecordProgressGroup& bars,
               RecordControlGroup& button, double top, double w, double h, double s,
               double bottom) const;
};
