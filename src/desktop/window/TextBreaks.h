#pragma once

#include <QString>

namespace desktop {

// Qt's wrapping at word boundaries looks ahead to the end of the word for every line it makes,
// so a text without a break costs the square of its length to wrap (seconds for a few hundred
// kilobytes). A word longer than kLongestWord characters is wider than any line and is broken
// inside anyway: giving it a break opportunity (a zero-width space) every kLongestWord characters
// keeps wrapping linear in the text's length.
class TextBreaks {
public:
    static constexpr qsizetype kLongestWord = 256;
    // `paragraph` with a zero-width space inside every run of kLongestWord characters that has
    // no line break opportunity; unchanged when it has none such.
    static QString wrappable(const QString& paragraph);
};

}  // namespace desktop
