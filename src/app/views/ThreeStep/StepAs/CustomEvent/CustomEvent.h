#pragma once

#include <memory>
#include <string>

#include "toolkit/Event.h"

// The event the application's own controls send to the screen or step that holds them. Each
// event name uses one or two payload fields and leaves the others at their defaults.
class CustomEvent : public tk::Event {
public:
    static constexpr const char* TOP_CHOOSE = "topChoose";
    static constexpr const char* MOVE_END = "moveEnd";
    static constexpr const char* CONTROL_PLAY = "controlPlay";
    static constexpr const char* END_CONTROL_PLAY = "endControlPlay";
    static constexpr const char* CHANGE_SUB = "changeSub";
    static constexpr const char* CHOOSE_WORD = "chooseWord";
    static constexpr const char* END_WORD_CHOOSE = "endWordChoose";
    static constexpr const char* RECORD_CONTROL = "recordControl";
    static constexpr const char* RECORD_PLAY_CONTROL = "recordPlayControl";
    static constexpr const char* SUB_ITEM_CLICK = "subItemClick";
    static constexpr const char* PLAY_SUB_LIKE = "playSubLike";

    explicit CustomEvent(std::string type, bool bubbles = false, bool cancelable = false)
        : tk::Event(std::move(type), bubbles, cancelable) {}

    std::unique_ptr<tk::Event> clone() const override {
        return std::make_unique<CustomEvent>(*this);
    }

    std::string chooseName;
    unsigned localPlayNum = 0;
    double localPlayRate = 0;
    std::string controlWhat;
    std::string endControlWhat;
    unsigned showSubNum = 0;
    std::string chooseWord;
    std::string endWordChoose;
    std::string recordControlWhat;
    std::string recordPlayControl;
    unsigned subItemNum = 0;
    unsigned subLikeNum = 0;
};
