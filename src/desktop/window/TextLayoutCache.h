#pragma once

#include <QRectF>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tk {
class Label;
}

namespace desktop {

// Labels shaped once and kept while they are on show: an unchanged label is drawn from its laid
// out glyph runs, not shaped again on every paint. Equal labels (same text, font, width and
// alignment) share one layout, so a list row reused for a text shown before costs nothing.
class TextLayoutCache {
public:
    // What a text's layout depends on.
    struct Key {
        std::string text;
        double fontSize;
        double width;  // 0 when neither wrapping nor alignment depends on it
        double lineHeight;
        bool bold;
        bool wrap;
        int align;
        bool operator==(const Key&) const = default;
    };
    struct Text {
        Key key;
        double height = 0;  // of all the lines
        QRectF ink;         // where glyphs may land, with the first line at the top
        std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    };

    // The label's lines laid out, its vertical alignment left to the caller.
    std::shared_ptr<const Text> layout(const tk::Label& label);
    // Starts a paint pass: layouts not used in the pass before may be dropped.
    void beginPass();
    std::size_t size() const { return entries_.size(); }

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct Entry {
        std::shared_ptr<const Text> text;
        std::uint64_t lastPass = 0;
    };
    static std::shared_ptr<const Text> make(const Key& key);

    // Beyond this many, the layouts not shown in the last pass go.
    static constexpr std::size_t kKeep = 256;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::uint64_t pass_ = 0;
};

}  // namespace desktop
