/*
 * Walks Qt's line break opportunities in order and copies the paragraph piece by piece into a new
 * string, with a zero-width space at each forced cut. A paragraph that needs no cut comes back as
 * it was.
 */
#include "desktop/window/TextBreaks.h"

#include <QTextBoundaryFinder>

namespace desktop {

QString TextBreaks::wrappable(const QString& paragraph) {
    if (paragraph.size() <= kLongestWord) {
        return paragraph;
    }
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, paragraph);
    QString out;
    qsizetype copied = 0;  // of `paragraph`, into `out`
    qsizetype start = 0;   // of the run without a break
    for (qsizetype next = breaks.toNextBoundary(); next != -1; next = breaks.toNextBoundary()) {
        // A run of 600 is cut at 256 and 512 and its last 88 stay whole; a run of exactly 256
        // needs no cut.
        while (next - start > kLongestWord) {
            qsizetype cut = start + kLongestWord;
            // Never between the halves of a surrogate pair.
            if (paragraph.at(cut).isLowSurrogate()) {
                --cut;
            }
            if (out.isEmpty()) {
                out.reserve(paragraph.size() + paragraph.size() / kLongestWord + 1);
            }
            out += QStringView(paragraph).sliced(copied, cut - copied);
            out += QChar(0x200B);
            copied = cut;
            start = cut;
        }
        start = next;
    }
    if (copied == 0) {
        return paragraph;
    }
    out += QStringView(paragraph).sliced(copied);
    return out;
}

}  // namespace desktop
