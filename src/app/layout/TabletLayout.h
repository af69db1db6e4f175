#pragma once

#include <cstddef>

namespace tk {
class Node;
}

// How the screens use a tablet: two panes side by side where a phone has one, tiles sized to
// fill the screen, and one header height on every screen. The screens ask it for geometry only;
// what they show and do is the same on every device.
class TabletLayout {
public:
    // Pixels per density-independent pixel of the screens' measures (a 750-wide phone is 375).
    static constexpr double kPixelsPerDp = 2;
    // Android's "expanded" window class starts here.
    static constexpr double kTabletShortSideDp = 840;

    // True on an iPad, or on a screen whose short side is at least kTabletShortSideDp: read from
    // the device's facts and Config's screen size each time, so a test can change either.
    static bool active();
    // The header of every screen on a tablet (a phone's headers are as each screen has them).
    static double headerHeight();
    // Of a two-pane screen `width` wide: the left pane's width; the right pane takes the rest.
    static double leftPaneWidth(double width);

    // A recording step's right pane, `x` to `x + width`: the rows and the record button below them
    // in the middle of the band from `top`, `height` tall (the rows never above `least`), and the
    // pronunciation result below the button, `margin` in from the pane's sides and foot.
    static void placeRecordingPane(tk::Node& rows, tk::Node& button, tk::Node& result, double x,
                                   double width, double top, double height, double least,
                                   double margin, double s);

    // Tiles of one shape (height = width * aspect) filling an area: the column count that gives
    // the largest tiles which all fit, with gaps of 4% of the area's width around them.
    struct Grid {
        int columns = 1;
        double tileWidth = 0, tileHeight = 0, gap = 0;
        // The grid's own width, gaps at both sides included; centred in the area.
        double width = 0;
    };
    static Grid fillGrid(std::size_t count, double width, double height, double aspect);
};
