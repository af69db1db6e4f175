#pragma once

#include <cstdint>
#include <string>

#include "toolkit/Node.h"

namespace tk {
class Rect;
}

// The bar of the slide position: a track with the filled bar `progressRect` over it, whose width
// is the rate times the group's width.
class ProgressGroup : public tk::Node {
public:
    static constexpr std::uint32_t kBarColor = 0x32B9F6;
    static constexpr std::uint32_t kTrackColor = 0xE6EEF3;

    explicit ProgressGroup(std::string name = "ProgressGroup");
    ~ProgressGroup() override;

    // Rate from 0 to 1, held to that range (no rate at all counts as 0); 1 fills the whole width.
    void setProgress(double rate);
    double progress() const { return rate_; }

    tk::Rect* progressRect = nullptr;
    tk::Rect* progressBack = nullptr;

protected:
    void onResize() override;

private:
    void layout();

    double rate_ = 0;
};
