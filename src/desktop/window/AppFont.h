#pragma once

#include <QFont>
#include <QString>

namespace desktop {

// The application's one font, named explicitly: left to fallback, Chinese glyphs come from
// whatever font the locale picks (or a Japanese variant of the CJK collection).
class AppFont {
public:
    static const QString& family();
    // The font at a pixel size (rounded to whole pixels), regular or bold.
    static QFont font(double pixelSize, bool bold);
    // True when the font is installed; otherwise Chinese would draw as boxes.
    static bool available();
    // Prints one line to stderr when the font is missing; returns available().
    static bool checkInstalled();
};

}  // namespace desktop
