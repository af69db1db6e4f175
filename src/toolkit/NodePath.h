#pragma once

#include <string>
#include <vector>

namespace tk {

class Node;
class ScreenStack;
class Stage;

// Controls addressed by a chain of names ("controlBtn/play", "classList/0"), as the driver and the
// keyboard name them, and what a finger could do with them now.
class NodePath {
public:
    // The node at `path`, from the top screen of the stage's screen stack, or from the whole stage
    // when that does not resolve; null when neither does.
    static Node* resolve(Stage& stage, const std::string& path);
    static Node* walk(Node* start, const std::vector<std::string>& segments);
    static std::vector<std::string> segments(const std::string& path);
    static ScreenStack* findScreenStack(Node& root);
    // The top screen, or the stage when there is no stack or it is empty.
    static Node* topScreen(Stage& stage);
    // True when this node and every enclosing node are enabled.
    static bool enabledOnStage(const Node* node);
    // True when a finger at the node's centre would touch it: shown, enabled, on the stage's area
    // and not covered there by another control.
    static bool touchable(Stage& stage, Node* node);
};

}  // namespace tk
