#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/ItemRenderer.h"
#include "toolkit/Subscription.h"

class CustomEvent;

namespace tk {
class Label;
class Rect;
}  // namespace tk

// One word tile of the word exercise. Its item is a record {word}. The tile is exactly as wide as
// its word drawn in the application's font plus Config::systemWidth / 50 (`localNum`), a word too
// long for a row drawn in a smaller font so that the tile is no wider than a row; it measures
// itself as soon as it is given a word and reports "widthChange" (plain, bubbling) on the next
// layout pass, once per word and never while Config::isReplay is set, so that its row places one
// word per pass. A press marks the tile and a release on the marked tile chooses it: it turns grey,
// is disabled and sends "chooseWord" (bubbling) with the word. Every new item makes it fresh again.
class Render2 : public tk::ItemRenderer {
public:
    static constexpr const char* kWidthChange = "widthChange";
    static constexpr std::uint32_t kBackColor = 0xFFF799;
    static constexpr std::uint32_t kTextColor = 0x1F96D8;
    static constexpr std::uint32_t kChosenBackColor = 0xE2EAEC;
    static constexpr std::uint32_t kChosenTextColor = 0xCCCCCC;
    // The edge of a fresh tile, a shade darker than its face.
    static constexpr std::uint32_t kEdgeColor = 0xE9D44C;
    // The least a word too long for a row is shrunk to.
    static constexpr double kSmallestFontSize = 6;

    explicit Render2(double fontSize = 34);
    ~Render2() override;

    const std::string& word() const { return word_; }
    double localNum() const { return localNum_; }
    bool hasChange() const { return hasChange_; }
    bool isDown() const { return isDown_; }
    bool chosen() const { return chosen_; }
    std::uint32_t backRectColor() const { return backRectColor_; }
    std::uint32_t textColor() const { return textColor_; }
    double fontSize() const { return fontSize_; }
    // The word was already measured and placed elsewhere in this pass: no report follows.
    void markReported() { hasChange_ = true; }

    tk::Rect* backRect = nullptr;
    tk::Label* label = nullptr;

protected:
    void dataChanged() override;
    void layout() override;
    void onLayoutPass() override;

private:
    void measure();
    void setColors(std::uint32_t back, std::uint32_t text);
    void pressed();
    void released();

    double fontSize_;
    std::string word_;
    // The word localNum_ was measured for.
    std::string measured_;
    double localNum_ = 0;
    bool hasChange_ = false;
    bool isDown_ = false;
    bool chosen_ = false;
    std::uint32_t backRectColor_ = kBackColor;
    std::uint32_t textColor_ = kTextColor;
    std::unique_ptr<tk::Event> widthEvent_;
    std::unique_ptr<CustomEvent> chooseEvent_;
    tk::Subscription releaseListener_;
};
