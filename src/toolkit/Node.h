#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/EventDispatcher.h"

namespace tk {

class Stage;

enum class NodeKind { Group, Rect, Label, Picture, List, Scroller, Slider, Busy, Video };

// A node of the retained tree that the window paints. A node owns its children; layout is
// explicit: each screen or control places its children from its own size.
class Node : public EventDispatcher {
public:
    explicit Node(std::string name = {}, NodeKind kind = NodeKind::Group);
    ~Node() override;

    NodeKind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    Node* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    std::size_t numChildren() const { return children_.size(); }

    // Adds a child on top of the others and returns it.
    Node* addChild(std::unique_ptr<Node> child);
    Node* addChildAt(std::unique_ptr<Node> child, std::size_t index);
    template <class T, class... Args>
    T* add(Args&&... args) {
        return static_cast<T*>(addChild(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    // Takes the child out of the tree; the caller owns it.
    std::unique_ptr<Node> removeChild(Node* child);
    void removeAllChildren();
    // The first descendant (depth first) with this name, or null.
    Node* findByName(const std::string& name) const;
    // The child with this name, or null.
    Node* childByName(const std::string& name) const;
    // Children as addressed by a path of names; lists override this to address items by index.
    virtual Node* childForPath(const std::string& segment);

    double x() const { return x_; }
    double y() const { return y_; }
    double width() const { return width_; }
    double height() const { return height_; }
    double alpha() const { return alpha_; }
    bool visible() const { return visible_; }
    bool enabled() const { return enabled_; }
    bool mouseEnabled() const { return mouseEnabled_; }
    bool clipChildren() const { return clipChildren_; }
    void setX(double v);
    void setY(double v);
    void move(double x, double y);
    void setWidth(double v);
    void setHeight(double v);
    void setSize(double w, double h);
    void setAlpha(double v);
    // Virtual so that a component that acts on being shown or hidden (a panel that stops its
    // sound) is told even through a plain node pointer.
    virtual void setVisible(bool v);
    // A disabled node and its children take no pointer input.
    void setEnabled(bool v);
    // When false the node itself is never hit, but its children may be. Groups start false (they
    // are hit only where their children are), every other kind true.
    void setMouseEnabled(bool v) { mouseEnabled_ = v; }
    void setClipChildren(bool v);

    // Position of this node's origin on the stage.
    double stageX() const;
    double stageY() const;
    bool onStage() const { return stage() != nullptr; }
    Stage* stage() const;
    // True when this node and every enclosing node are visible.
    bool visibleOnStage() const;
    // True when `other` is this node or one of its descendants.
    bool contains(const Node* other) const;

    // The deepest visible, enabled node at (lx, ly) in this node's coordinates, or null.
    virtual Node* hitTest(double lx, double ly);

    // Called once on the next layout pass after requestLayoutPass().
    virtual void onLayoutPass() {}
    void requestLayoutPass();

    // Asks the window to paint again.
    void invalidate() const;
    // Changes on every invalidate(), and differs between any two nodes ever made: the window
    // compares it between frames to find what it must paint again.
    std::uint64_t paintVersion() const { return paintVersion_; }

protected:
    EventDispatcher* bubbleParent() const override { return parent_; }
    // Called when the node's size changed.
    virtual void onResize() {}

private:
    friend class Stage;
    std::string name_;
    NodeKind kind_;
    Node* parent_ = nullptr;
    std::vector<std::unique_ptr<Node>> children_;
    double x_ = 0, y_ = 0, width_ = 0, height_ = 0, alpha_ = 1;
    bool visible_ = true, enabled_ = true;
    bool mouseEnabled_;
    bool clipChildren_ = false;
    bool layoutRequested_ = false;
    mutable std::uint64_t paintVersion_;
};

}  // namespace tk
