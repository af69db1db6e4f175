/*
 * Measures text without painting it, through Qt's font metrics for widths and heights and through
 * a throwaway line layout for wrapped line counts. Widths and counts are taken from what
 * Label::bounded returns.
 */
#include "desktop/window/QtTextMeasurer.h"

#include <QFontMetricsF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include "desktop/window/AppFont.h"
#include "desktop/window/TextBreaks.h"
#include "toolkit/Label.h"

namespace desktop {

double QtTextMeasurer::textWidth(const std::string& text, double fontSizePx, bool bold) const {
    QFontMetricsF metrics(AppFont::font(fontSizePx, bold));
    return metrics.horizontalAdvance(QString::fromStdString(tk::Label::bounded(text)));
}

double QtTextMeasurer::lineHeight(double fontSizePx) const {
    return QFontMetricsF(AppFont::font(fontSizePx, false)).height();
}

int QtTextMeasurer::wrappedLines(const std::string& text, double fontSizePx, bool bold,
                                 double width) const {
    const QFont font = AppFont::font(fontSizePx, bold);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int lines = 0;
    // An empty paragraph still yields one line, so "a\n\nb" counts 3 and an empty text 1.
    for (const QString& paragraph :
         QString::fromStdString(tk::Label::bounded(text)).split(QChar('\n'))) {
        QTextLayout layout(TextBreaks::wrappable(paragraph), font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides where this line ends, so it must be set before the next
            // createLine().
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

}  // namespace desktop
