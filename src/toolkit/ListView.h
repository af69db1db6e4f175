#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "toolkit/CollectionEvent.h"
#include "toolkit/ItemRenderer.h"
#include "toolkit/ListData.h"
#include "toolkit/Scroller.h"

namespace tk {

// "change" after the learner selects an item (not for selections made in code).
class ListEvent : public Event {
public:
    ListEvent(std::string type, int index) : Event(std::move(type)), index(index) {}
    std::unique_ptr<Event> clone() const override { return std::make_unique<ListEvent>(*this); }
    int index;
};

// A scrolling list of item renderers over a list of values (usually an observable list, whose
// changes it follows). Only the items in view have renderers; they are reused while scrolling.
class ListView : public Scroller {
public:
    enum class Layout { Vertical, Horizontal, Tiles };
    using Factory = std::function<std::unique_ptr<ItemRenderer>()>;

    explicit ListView(std::string name = {});

    void setLayout(Layout layout);
    // Vertical and horizontal: each item is `itemSize` tall (wide). Tiles: columns of
    // tileWidth x tileHeight, as many as fit the width, with gaps.
    void setItemSize(double size);
    // Vertical and horizontal: the sizes of the first items, one each; the items after them are
    // `itemSize`. Empty: every item is `itemSize`.
    void setItemSizes(std::vector<double> sizes);
    void setTileSize(double tileWidth, double tileHeight);
    void setGap(double horizontal, double vertical);
    void setPadding(double padding);
    // Tiles: the padding at the left and right instead (after setPadding, which sets both).
    void setSidePadding(double padding);

    // Vertical and horizontal: an item that the far edge would cut is left out of view, unless
    // it is longer than the view (a list that ends on another control, where half a row reads
    // as covered by it).
    void setWholeItemsAtEnd(bool whole);

    void setItemRendererFactory(Factory factory);
    void setDataProvider(std::shared_ptr<ListData> data);
    const std::shared_ptr<ListData>& dataProvider() const { return data_; }
    std::size_t itemCount() const { return data_ ? data_->size() : 0; }

    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    // Scrolls the least distance that shows the whole item.
    void scrollToIndex(int index);
    // The renderer showing `index` (after scrolling it into view), or null.
    ItemRenderer* rendererAt(int index);
    // Renderers in use, in no particular order.
    std::vector<ItemRenderer*> activeRenderers() const;
    std::size_t rendererCount() const { return renderers_.size(); }

    Node* childForPath(const std::string& segment) override;
    // Item frame in content coordinates.
    void itemRect(int index, double& x, double& y, double& w, double& h) const;

protected:
    void onScroll() override;
    void onResize() override;

private:
    void refresh();
    void rebuildAll();
    void deferredRemove(ItemRenderer* renderer);
    int columns() const;
    // Where item `index` starts along the scrolling direction, padding included (rows and
    // columns, not tiles).
    double itemStart(int index) const;
    double sizeOf(int index) const;
    // The item whose place (its gap after it included) holds `position`, unclamped.
    int itemAt(double position) const;

    Layout layout_ = Layout::Vertical;
    bool wholeItemsAtEnd_ = false;
    double itemSize_ = 100;
    std::vector<double> itemSizes_;
    double tileWidth_ = 100, tileHeight_ = 100;
    double gapX_ = 0, gapY_ = 0, padding_ = 0, sidePadding_ = 0;
    Factory factory_;
    std::shared_ptr<ListData> data_;
    Subscription dataListener_;
    int selected_ = -1;

    struct Slot {
        ItemRenderer* renderer;
        int index;  // -1 when free
    };
    std::vector<Slot> renderers_;
};

}  // namespace tk
