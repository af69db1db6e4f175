#pragma once

#include "toolkit/Node.h"
#include "toolkit/Value.h"

namespace tk {

// One item view of a list. Lists create renderers through a factory and reuse them while
// scrolling, so a renderer must show whatever item it is given last, selection included.
class ItemRenderer : public Node {
public:
    explicit ItemRenderer(std::string name = "item") : Node(std::move(name)) {
        setMouseEnabled(true);
    }

    const Value& data() const { return data_; }
    int itemIndex() const { return index_; }
    bool selected() const { return selected_; }

    void setData(const Value& data, int index) {
        data_ = data;
        index_ = index;
        dataChanged();
    }
    void setSelected(bool selected) {
        if (selected != selected_) {
            selected_ = selected;
            selectedChanged();
        }
    }

protected:
    virtual void dataChanged() {}
    virtual void selectedChanged() {}
    // Places the parts after a change of size.
    void onResize() override { layout(); }
    virtual void layout() {}

private:
    Value data_;
    int index_ = -1;
    bool selected_ = false;
};

}  // namespace tk
