/*
 * Connects the desktop window to the controls of the screens by their node names and paths.
 * bindKeys gives each key a list of candidate controls, addTooltips sets one text per control
 * name, and screenTitle reads the title from the top screen. The names are plain strings, so
 * renaming a node in a screen means changing it here too.
 */
#include "app/window/WindowControls.h"

#include <string>
#include <vector>

#include "app/views/ThreeStep/IphoneView/GrammarView.h"
#include "toolkit/ControlHints.h"
#include "toolkit/KeyMap.h"
#include "toolkit/Label.h"
#include "toolkit/ListView.h"
#include "toolkit/NodePath.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/Stage.h"

namespace {

// The row of the listening step's subtitle list `step` lines from the current one: a tap on it
// plays that line.
tk::KeyMap::Finder subtitleRow(int step) {
    // Looked up again at each call, since the list and its current row change while the binding
    // stays.
    return [step](tk::Stage& stage) -> tk::Node* {
        auto* list = dynamic_cast<tk::ListView*>(tk::NodePath::resolve(stage, "subGroup/list1"));
        if (list == nullptr || !list->visibleOnStage() || list->selectedIndex() < 0) {
            return nullptr;
        }
        const int index = list->selectedIndex() + step;
        // There is no wrapping round: from row 0 a step of -1 gives -1, and from row 9 of 10 a
        // step of 1 gives 10; both yield no row.
        if (index < 0 || static_cast<std::size_t>(index) >= list->itemCount()) {
            return nullptr;
        }
        return tk::NodePath::resolve(stage, "subGroup/list1/" + std::to_string(index));
    };
}

tk::KeyMap::Target touch(std::string path) {
    return {std::move(path), {}, tk::KeyMap::Gesture::Touch};
}

}  // namespace

void WindowControls::bindKeys(tk::KeyMap& keys) {
    using Gesture = tk::KeyMap::Gesture;
    // The first control a finger could touch wins: the steps of a lesson share one screen, and
    // only the step on show has its controls shown.
    keys.bindTouch("space", {"controlBtn/play", "RecordView/progressGroup/musicPlay",
                             "ReprogressGroup/musicPlay", "videoContolBtn"});
    keys.bind("left", {{"", subtitleRow(-1), Gesture::Touch}, touch("controlGroup/preRecord")});
    keys.bind("right", {{"", subtitleRow(1), Gesture::Touch}, touch("controlGroup/nextRecord")});
    keys.bind("up", {{"movePictureGroup", {}, Gesture::SwipeBack}});
    keys.bind("down", {{"movePictureGroup", {}, Gesture::SwipeForward}});
    keys.bindTouch("r", {"controlGroup/record"});
    keys.bindTouch("enter", {"ListWordView/confirm"});
}

void WindowControls::addTooltips(tk::ControlHints& hints) {
    // The keys in brackets repeat what bindKeys binds, so the two must be changed together.
    const std::vector<std::pair<const char*, const char*>> texts{
        {"backBtn", "返回"},
        {"menuBtn", "菜单"},
        {"keyBtn", "收藏与要点"},
        {"messageBtn", "本课要点"},
        {"closeBtn", "关闭"},
        {"closeBig", "关闭"},
        {"play", "播放/暂停 (空格)"},
        {"loop", "单句循环"},
        {"video", "视频"},
        {"subBtn", "字幕"},
        {"collect", "收藏本句"},
        {"record", "按住录音 (R)"},
        {"preRecord", "上一句 (←)"},
        {"nextRecord", "下一句 (→)"},
        {"musicPlay", "原音 (空格)"},
        {"recordPlay", "我的录音"},
        {"videoContolBtn", "播放/暂停 (空格)"},
        {"controlImg", "播放本句"},
        {"playBtn", "播放"},
        {"turn", "全屏"},
    };
    for (const auto& [name, text] : texts) {
        hints.setTooltip(name, text);
    }
}

std::string WindowControls::screenTitle(tk::Stage& stage) {
    tk::Node* top = tk::NodePath::topScreen(stage);
    // The cast gives null for a missing node and for one that is not a label, so both fall through
    // to the next name. A label that is found ends the search even if its text is empty.
    for (const char* name : {"title", "titleLabel"}) {
        if (auto* label = dynamic_cast<tk::Label*>(top->childByName(name))) {
            return label->text();
        }
    }
    if (auto* label = dynamic_cast<tk::Label*>(top->findByName("videoTitle"))) {
        return label->text();
    }
    // Reached only when no title label was found; the grammar video screen is then recognised by
    // its class name and given a fixed title.
    if (tk::ScreenStack* stack = tk::NodePath::findScreenStack(stage);
        stack != nullptr && stack->topClassName() == GrammarView::kClassName) {
        return "语法视频";
    }
    return {};
}
