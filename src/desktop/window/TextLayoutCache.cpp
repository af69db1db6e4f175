/*
 * Turns labels into positioned Qt text layouts and hands out the same one while the label's key
 * stays equal. layout() builds the key, looks it up and calls make() on a miss; hit or miss, it
 * stamps the entry with the current pass number. beginPass() goes by those stamps to drop stale
 * entries, so it belongs before the labels of a paint are asked for.
 */
#include "desktop/window/TextLayoutCache.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "desktop/window/AppFont.h"
#include "desktop/window/TextBreaks.h"
#include "toolkit/Label.h"

namespace desktop {

namespace {

// The result depends on the order of mixing, so two fields with their values swapped normally hash
// differently.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t TextLayoutCache::KeyHash::operator()(const Key& k) const {
    std::size_t h = std::hash<std::string>()(k.text);
    h = mix(h, std::hash<double>()(k.fontSize));
    h = mix(h, std::hash<double>()(k.width));
    h = mix(h, std::hash<double>()(k.lineHeight));
    return mix(h, static_cast<std::size_t>(k.align) * 4 + (k.bold ? 2 : 0) + (k.wrap ? 1 : 0));
}

std::shared_ptr<const TextLayoutCache::Text> TextLayoutCache::layout(const tk::Label& l) {
    const bool wrap = l.wrap() && l.width() > 0;
    // Left-aligned text that does not wrap is laid out the same at widths 100 and 300, so its
    // width is stored as 0 and both share one entry.
    const bool widthMatters = wrap || l.align() != tk::TextAlign::Left;
    Key key{.text = l.text(),
            .fontSize = l.fontSize(),
            .width = widthMatters ? l.width() : 0,
            .lineHeight = l.lineHeight(),
            .bold = l.bold(),
            .wrap = wrap,
            .align = static_cast<int>(l.align())};
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        auto text = make(key);
        it = entries_.emplace(std::move(key), Entry{std::move(text), 0}).first;
    }
    it->second.lastPass = pass_;
    return it->second.text;
}

void TextLayoutCache::beginPass() {
    if (entries_.size() > kKeep) {
        // Entries used during pass 7 are stamped 7 and stay; raising pass_ before this comparison
        // would drop them too.
        std::erase_if(entries_, [this](const auto& e) { return e.second.lastPass < pass_; });
    }
    ++pass_;
}

std::shared_ptr<const TextLayoutCache::Text> TextLayoutCache::make(const Key& key) {
    auto text = std::make_shared<Text>();
    text->key = key;
    // Once per process, at the first text laid out: without the font every Chinese text is a
    // row of boxes.
    [[maybe_unused]] static const bool fontInstalled = AppFont::checkInstalled();
    QFont font = AppFont::font(key.fontSize, key.bold);
    QFontMetricsF metrics(font);
    const double lineHeight = std::max(1.0, key.lineHeight * key.fontSize);
    const auto align = static_cast<tk::TextAlign>(key.align);

    QRectF ink;
    QTextOption option;
    option.setWrapMode(key.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    int lineCount = 0;
    for (const QString& paragraph : QString::fromStdString(key.text).split(QChar('\n'))) {
        auto layout = std::make_unique<QTextLayout>(
            key.wrap ? TextBreaks::wrappable(paragraph) : paragraph, font);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(key.wrap ? key.width : 1e6);
            double natural = line.naturalTextWidth();
            double x = 0;
            if (align == tk::TextAlign::Center) {
                // A natural width of 80 in a box of 200 starts at 60; an unwrapped line wider than
                // the box gets a negative x and sticks out on both sides.
                x = (key.width - natural) / 2;
            } else if (align == tk::TextAlign::Right) {
                x = key.width - natural;
            }
            // Centres the font's height in the line: with a line height of 24 and a font height of
            // 20, the second line starts at 24 + 2 = 26.
            double y = lineCount * lineHeight + (lineHeight - metrics.height()) / 2;
            line.setPosition(QPointF(x, y));
            // naturalTextRect() includes the line's position, so this has to follow setPosition().
            ink |= line.naturalTextRect();
            ++lineCount;
        }
        layout->endLayout();
        text->paragraphs.push_back(std::move(layout));
    }
    text->height = lineCount * lineHeight;
    // Glyphs may reach past their line's box: accents, bold strokes, antialiasing.
    const double reach = std::ceil(key.fontSize * 0.3) + 2;
    ink.adjust(-reach, -reach, reach, reach);
    text->ink = ink;
    return text;
}

}  // namespace desktop
