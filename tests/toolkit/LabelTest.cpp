/*
 * Checks that a label shortens overlong text to a byte limit without splitting a character. A
 * table of short, exact and overlong texts goes through the setter, the constructor and the static
 * bounding function, which must agree. Two helpers build long multi-byte texts and verify the
 * UTF-8 structure of the result.
 */
#include "toolkit/Label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Whether `text` is whole UTF-8: no character cut short at its end or inside.
bool wholeUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xE9, the first byte of "长", is at least 0xE0 and below
        // 0xF0, so 3. A continuation byte in this place would get 2, but the next check rejects
        // it.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead & 0xC0) == 0x80 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Adds whole pieces until the size is reached, so the result may run slightly over. The piece must
// not be empty, or the loop would never end.
std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

}  // namespace

TEST(LabelText, ALabelHoldsAtMostItsLimitAndEndsACutTextInAnEllipsis) {
    constexpr std::size_t kMost = tk::Label::kMaxTextBytes;
    const std::string ellipsis = "\u2026";
    struct Case {
        const char* name;
        std::string text;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"a line", "Could I get a large latte, please?", false},
        {"exactly the limit", std::string(kMost, 'a'), false},
        {"one byte over", std::string(kMost + 1, 'a'), true},
        {"a megabyte without a break", std::string(1 << 20, 'x'), true},
        {"Chinese, three bytes a character", repeated("长", kMost + 2), true},
        {"four-byte characters after one ASCII", "a" + repeated("😀", kMost), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tk::Label label("line");
        label.setText(c.text);
        const std::string& shown = label.text();
        EXPECT_EQ(tk::Label("line", c.text).text(), shown) << "as when made with it";
        EXPECT_EQ(shown, tk::Label::bounded(c.text));
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        EXPECT_LE(shown.size(), kMost);
        // A four-byte character that does not fit can leave up to three bytes unused; the margin
        // of 8 allows for that but catches cutting too much.
        EXPECT_GT(shown.size(), kMost - 8);
        // An assertion, because the subtraction below relies on the ellipsis being there.
        ASSERT_TRUE(shown.ends_with(ellipsis));
        EXPECT_TRUE(wholeUtf8(shown));
        const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
        EXPECT_EQ(c.text.substr(0, kept.size()), kept) << "the text's beginning";
    }
}
