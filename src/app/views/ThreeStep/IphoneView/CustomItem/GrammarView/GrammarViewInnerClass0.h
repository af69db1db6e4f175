#pragma once

#include "app/views/ListRender/ListAS.h"

// A row of the grammar catalogue: the video's title and its star, which tells whether the video
// has been opened from the list.
class GrammarViewInnerClass0 : public ListAS {
public:
    static constexpr const char* kStarOff = "Asset/GrammarAsset/star1.png";
    static constexpr const char* kStarOn = "Asset/GrammarAsset/star2.png";

    GrammarViewInnerClass0();

protected:
    std::string iconFor(const tk::Value& record) override;
};
