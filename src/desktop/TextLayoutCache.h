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

class TextSpritePack;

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
        // The same, as the text sprite pack names it.
        std::string packKey() const;
    };
    struct Text {
        Key key;
        double height = 0;  // of all the lines
        QRectF ink;         // where glyphs may land, with the first line at the top
        // Metrics read from the pack, lines not laid out until something draws them.
        bool fromPack = false;
        // Laid out on first need (see paragraphs()): the cache hands out const texts.
        mutable std::vector<std::unique_ptr<QTextLayout>> laidOut;
        mutable bool isLaidOut = false;
    };

    // The label's lines laid out, its vertical alignment left to the caller.
    std::shared_ptr<const Text> layout(const tk::Label& label);
    // The text's lines, laid out now if they were not.
    static const std::vector<std::unique_ptr<QTextLayout>>& paragraphs(const Text& text);
    // Where the metrics of texts not laid out before may come from; null for none.
    void setPack(const TextSpritePack* pack) { pack_ = pack; }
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
    std::shared_ptr<const Text> make(const Key& key) const;
    // Lays `key` out: its lines into `paragraphs`, its metrics into `height` and `ink`.
    static void layOut(const Key& key, std::vector<std::unique_ptr<QTextLayout>>& paragraphs,
                       double& height, QRectF& ink);

    // Beyond this many, the layouts not shown in the last pass go.
    static constexpr std::size_t kKeep = 256;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::uint64_t pass_ = 0;
    const TextSpritePack* pack_ = nullptr;
};

}  // namespace desktop
