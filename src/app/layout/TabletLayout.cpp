/*
 * Turns screen and pane sizes into positions and sizes, and keeps nothing between calls, so a
 * caller must ask again after a resize. The tablet test and the header height read Config's screen
 * size; the other functions work from their arguments alone. Only the recording pane's function
 * moves nodes; the rest return values.
 */
#include "app/layout/TabletLayout.h"

#include <algorithm>
#include <cmath>

#include "app/Config.h"
#include "app/Palette.h"
#include "device/DeviceInfo.h"
#include "device/Services.h"
#include "toolkit/Node.h"

bool TabletLayout::active() {
    if (const device::DeviceInfo* info = device::Services::current().deviceInfo) {
        if (info->osName().find("iPad") != std::string::npos) {
            return true;
        }
    }
    // The shorter side gives the same answer in both orientations. The threshold is 840 * 2 = 1680
    // pixels: 1700 by 2400 passes, 1600 by 2560 does not.
    const double shortSide = std::min(Config::screenWidth, Config::screenHeight);
    return shortSide >= kTabletShortSideDp * kPixelsPerDp;
}

double TabletLayout::headerHeight() {
    return palette::kHeaderHeight * palette::uiScale(Config::screenWidth, Config::screenHeight);
}

double TabletLayout::leftPaneWidth(double width) {
    return width / 2;
}

void TabletLayout::placeRecordingPane(tk::Node& rows, tk::Node& button, tk::Node& result, double x,
                                      double width, double top, double height, double least,
                                      double margin, double s) {
    const double rowsH = rows.height(), buttonH = button.height();
    const double gap = 40 * s;
    // Only the rows, one gap and the button are centred; the result takes what is left below. With
    // top 100, height 1000, rows 400, button 120 and s 1, the rows start at 100 + 440 / 2 = 320.
    const double rowsTop = std::max(least, top + (height - rowsH - gap - buttonH) / 2);
    rows.move(x, rowsTop);
    rows.setSize(width, rowsH);
    button.move(x, rowsTop + rowsH + gap);
    button.setSize(width, buttonH);
    const double resultTop = rowsTop + rowsH + gap + buttonH + gap;
    result.move(x + margin, resultTop);
    // Never negative when the band is full, and at most 360 * s when there is room to spare.
    result.setSize(width - 2 * margin, std::clamp(top + height - resultTop - margin, 0.0, 360 * s));
}

TabletLayout::Grid TabletLayout::fillGrid(std::size_t count, double width, double height,
                                          double aspect) {
    Grid best;
    const double gap = width * 0.04;
    best.gap = gap;
    if (count == 0 || width <= 0 || height <= 0 || aspect <= 0) {
        return best;
    }
    constexpr int kMostColumns = 4;
    for (int columns = 1; columns <= kMostColumns; ++columns) {
        const double rows = std::ceil(static_cast<double>(count) / columns);
        // Six square tiles in 1000 by 800 have gaps of 40. Three columns allow 280 by width and
        // 340 by height, so 280 fits; two columns give 213 and four give 200, so three win.
        const double byWidth = (width - gap * (columns + 1)) / columns;
        const double byHeight = (height - gap * (rows + 1)) / rows / aspect;
        const double tile = std::min(byWidth, byHeight);
        // On a tie the fewer columns stay. If no column count leaves room for a tile, the tile
        // size stays 0.
        if (tile > best.tileWidth) {
            best.columns = columns;
            best.tileWidth = tile;
        }
    }
    best.tileHeight = best.tileWidth * aspect;
    best.width = best.tileWidth * best.columns + gap * (best.columns + 1);
    return best;
}
