#include "desktop/window/AppFont.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace desktop {

const QString& AppFont::family() {
    static const QString name = QStringLiteral("Noto Sans CJK SC");
    return name;
}

QFont AppFont::font(double pixelSize, bool bold) {
    QFont f;
    f.setFamilies(QStringList{family()});
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setBold(bold);
    // Positions at fractional pixels, so that a scaled window lays text out as the stage does.
    f.setHintingPreference(QFont::PreferNoHinting);
    // Chinese and English read the same without OpenType's substitutions, which cost more than
    // the rest of a layout; Qt still shapes the scripts that need it.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

bool AppFont::available() {
    return QFontDatabase::hasFamily(family());
}

bool AppFont::checkInstalled() {
    bool ok = available();
    if (!ok) {
        std::fprintf(stderr,
                     "corvan-english: font \"%s\" is not installed; Chinese text will show as "
                     "boxes (install fonts-noto-cjk)\n",
                     family().toUtf8().constData());
    }
    return ok;
}

}  // namespace desktop
