/*
 * Stacks the rows of a recording screen downwards from `top`, giving the record button its height
 * first and the play buttons what is left.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingLayout.h"

#include <algorithm>

#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordControlGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordProgressGroup.h"
#include "toolkit/Label.h"

void RecordingLayout::place(tk::Label& subLabel, tk::Node& messageBtn, RecordProgressGroup& bars,
                            RecordControlGroup& button, double top, double w, double h, double s,
                            double bottom) const {
    // The subtitles stay centred: the message button's width is left free on both sides.
    const double side = 30 * s, message = 72 * s, subH = 150 * s;
    messageBtn.move(w - side - message, top + (subH - message) / 2);
    messageBtn.setSize(message, message);
    subLabel.move(side + message, top);
    // At w = 750 and s = 1 each side keeps 30 + 72 = 102 free, leaving the label 546.
    subLabel.setSize(std::max(0.0, w - 2 * (side + message)), subH);
    subLabel.setFontSize(30 * s);
    const double y = top + subH + 8 * s;
    const double controlH = std::min(controlHeight * s, h * controlShare);
    // On a short screen this row shrinks first, down to nothing.
    const double progressH = std::max(0.0, std::min(progressHeight * s, h - y - controlH - bottom));
    bars.move(0, y);
    bars.setSize(w, progressH);
    // When even that is too little, the button starts right under the subtitles and runs past the
    // bottom margin rather than covering them.
    button.move(0, std::max(y + progressH, h - controlH - bottom));
    button.setSize(w, controlH);
}
