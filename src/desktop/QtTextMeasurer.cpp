/*
 * Measures UTF-8 text with the metrics of the font AppFont gives for a size; line height always
 * comes from the non-bold font.
 */
#include "desktop/QtTextMeasurer.h"

#include <QFontMetricsF>
#include <QString>

#include "desktop/AppFont.h"

namespace desktop {

double QtTextMeasurer::textWidth(const std::string& text, double fontSizePx, bool bold) const {
    QFontMetricsF metrics(AppFont::font(fontSizePx, bold));
    return metrics.horizontalAdvance(QString::fromStdString(text));
}

double QtTextMeasurer::lineHeight(double fontSizePx) const {
    return QFontMetricsF(AppFont::font(fontSizePx, false)).height();
}

}  // namespace desktop
