#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/Node.h"

namespace tk {
class Label;
class Rect;
}  // namespace tk

namespace practice {

// A row of small rounded choices, one of them marked: a tap on another marks it and tells
// `onChoose` its index. Each choice is named by its text, for the driver. Laid out from its size.
class ChoiceChips : public tk::Node {
public:
    ChoiceChips(std::string name, std::vector<std::string> texts);

    void setSelected(std::size_t index);
    std::size_t selected() const { return selected_; }
    std::function<void(std::size_t index)> onChoose;

protected:
    void onResize() override;

private:
    void paintChips();

    struct Chip {
        tk::Node* node = nullptr;
        tk::Rect* back = nullptr;
        tk::Label* label = nullptr;
    };
    std::vector<Chip> chips_;
    std::size_t selected_ = 0;
};

}  // namespace practice
