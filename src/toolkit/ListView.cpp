/*
 * Shows a list of values through a small pool of renderers. Layout setters, scrolling, resizing
 * and data changes end in refresh, which measures the content, works out the range of items in
 * view and deals the pool's slots out to that range. A slot that already holds an item's index is
 * not given its data again, so a change of data goes through rebuildAll, which frees the slots
 * first. The slots only point at renderers; the list owns them as child nodes.
 */
#include "toolkit/ListView.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "toolkit/PointerEvent.h"
#include "toolkit/Stage.h"

namespace tk {

ListView::ListView(std::string name) : Scroller(std::move(name), NodeKind::List) {
    // Walks up from the clicked node to a renderer that is a direct child of this list; the parent
    // test passes over renderers of a list nested inside an item. The selection is set before
    // "change" goes out, so listeners read the new selectedIndex.
    addEventListener("click", [this](Event& e) {
        for (auto* n = dynamic_cast<Node*>(e.target()); n != nullptr && n != this;
             n = n->parent()) {
            if (auto* r = dynamic_cast<ItemRenderer*>(n); r != nullptr && r->parent() == this) {
                int index = r->itemIndex();
                if (index >= 0) {
                    setSelectedIndex(index);
                    ListEvent change("change", index);
                    dispatchEvent(change);
                }
                return;
            }
        }
    });
}

void ListView::setLayout(Layout layout) {
    layout_ = layout;
    setDirection(layout == Layout::Horizontal ? Direction::Horizontal : Direction::Vertical);
    refresh();
}

void ListView::setItemSize(double size) {
    itemSize_ = size;
    refresh();
}

void ListView::setItemSizes(std::vector<double> sizes) {
    itemSizes_ = std::move(sizes);
    refresh();
}

double ListView::sizeOf(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < itemSizes_.size()
               ? itemSizes_[static_cast<std::size_t>(index)]
               : itemSize_;
}

// Adds up the individually sized items, then takes the rest in one multiplication. With padding 5,
// gap 10, sizes {50, 80} and itemSize_ 100, item 3 starts at 5 + 60 + 90 + 110 = 265.
double ListView::itemStart(int index) const {
    const double gap = layout_ == Layout::Horizontal ? gapX_ : gapY_;
    const int sized = static_cast<int>(itemSizes_.size());
    double start = padding_;
    for (int i = 0; i < std::min(index, sized); ++i) {
        start += itemSizes_[static_cast<std::size_t>(i)] + gap;
    }
    if (index > sized) {
        start += (index - sized) * (itemSize_ + gap);
    }
    return start;
}

// The reverse of itemStart: with the numbers there, the loop ends with start at 155 and index 2,
// so position 264 gives 2 and 265 gives 3. The result may be negative or past the last item, so
// refresh clamps it.
int ListView::itemAt(double position) const {
    const double gap = layout_ == Layout::Horizontal ? gapX_ : gapY_;
    double start = padding_;
    int index = 0;
    for (; index < static_cast<int>(itemSizes_.size()); ++index) {
        const double next = start + itemSizes_[static_cast<std::size_t>(index)] + gap;
        if (position < next) {
            return position < padding_ ? -1 : index;
        }
        start = next;
    }
    // floor rather than a plain cast, so that a position just before start counts as -1 and not 0;
    // the minimum of 1.0 prevents a division by zero when size and gap are both 0.
    return index +
           static_cast<int>(std::floor((position - start) / std::max(itemSize_ + gap, 1.0)));
}

void ListView::setTileSize(double tileWidth, double tileHeight) {
    tileWidth_ = tileWidth;
    tileHeight_ = tileHeight;
    refresh();
}

void ListView::setGap(double horizontal, double vertical) {
    gapX_ = horizontal;
    gapY_ = vertical;
    refresh();
}

void ListView::setPadding(double padding) {
    padding_ = padding;
    sidePadding_ = padding;
    refresh();
}

void ListView::setSidePadding(double padding) {
    sidePadding_ = padding;
    refresh();
}

void ListView::setWholeItemsAtEnd(bool whole) {
    wholeItemsAtEnd_ = whole;
    refresh();
}

void ListView::setItemRendererFactory(Factory factory) {
    factory_ = std::move(factory);
    for (auto& slot : renderers_) {
        deferredRemove(slot.renderer);
    }
    renderers_.clear();
    refresh();
}

void ListView::deferredRemove(ItemRenderer* renderer) {
    // The renderer may be the sender of the event being delivered.
    if (Stage* s = Stage::currentOrNull()) {
        // removeChild hands over ownership: the stage takes it here, while without a stage the
        // returned pointer is dropped and the renderer dies at once.
        s->deferDelete(removeChild(renderer));
    } else {
        removeChild(renderer);
    }
}

void ListView::setDataProvider(std::shared_ptr<ListData> data) {
    data_ = std::move(data);
    selected_ = -1;
    dataListener_.reset();
    if (data_) {
        dataListener_ = data_->listen("collectionChange", [this](Event& e) {
            if (auto* change = dynamic_cast<CollectionEvent*>(&e)) {
                // Keeps the selection on the same item as indices shift: with item 3 selected, an
                // insertion at 1 (or at 3 itself) makes it 4, and a removal at 1 makes it 2. Kinds
                // not handled here leave the selection alone.
                if (change->kind == CollectionEvent::Kind::Add && selected_ >= change->index) {
                    ++selected_;
                } else if (change->kind == CollectionEvent::Kind::Remove) {
                    if (selected_ == change->index) {
                        selected_ = -1;
                    } else if (selected_ > change->index) {
                        --selected_;
                    }
                } else if (change->kind == CollectionEvent::Kind::Reset) {
                    selected_ = -1;
                }
            }
            rebuildAll();
        });
    }
    rebuildAll();
}

void ListView::setSelectedIndex(int index) {
    if (index < -1 || index >= static_cast<int>(itemCount())) {
        index = -1;
    }
    selected_ = index;
    for (auto& slot : renderers_) {
        if (slot.index >= 0) {
            slot.renderer->setSelected(slot.index == selected_);
        }
    }
    invalidate();
}

int ListView::columns() const {
    if (layout_ != Layout::Tiles) {
        return 1;
    }
    // n tiles need only n - 1 gaps, so one gap is added before dividing. Width 320, side padding
    // 10, gap 10 and tiles of 90 give 310 / 100, so 3 columns. The result is at least 1, as
    // itemRect divides by it.
    double usable = width() - 2 * sidePadding_ + gapX_;
    return std::max(1, static_cast<int>(std::floor(usable / (tileWidth_ + gapX_))));
}

void ListView::itemRect(int index, double& x, double& y, double& w, double& h) const {
    switch (layout_) {
        case Layout::Vertical:
            x = padding_;
            y = itemStart(index);
            w = width() - 2 * padding_;
            h = sizeOf(index);
            break;
        case Layout::Horizontal:
            x = itemStart(index);
            y = padding_;
            w = sizeOf(index);
            h = height() - 2 * padding_;
            break;
        case Layout::Tiles: {
            int cols = columns();
            x = sidePadding_ + (index % cols) * (tileWidth_ + gapX_);
            y = padding_ + (index / cols) * (tileHeight_ + gapY_);
            w = tileWidth_;
            h = tileHeight_;
            break;
        }
    }
}

void ListView::scrollToIndex(int index) {
    if (index < 0 || index >= static_cast<int>(itemCount())) {
        return;
    }
    double x, y, w, h;
    itemRect(index, x, y, w, h);
    double start = layout_ == Layout::Horizontal ? x : y;
    double size = layout_ == Layout::Horizontal ? w : h;
    double view = viewportSize();
    // Goes back to the item's start, or forward until its end meets the far edge: an item from 300
    // to 400 in a view of 250 at position 0 scrolls to 150.
    if (start < scrollPosition()) {
        setScrollPosition(start);
    } else if (start + size > scrollPosition() + view) {
        setScrollPosition(start + size - view);
    }
}

ItemRenderer* ListView::rendererAt(int index) {
    scrollToIndex(index);
    for (auto& slot : renderers_) {
        if (slot.index == index) {
            return slot.renderer;
        }
    }
    return nullptr;
}

std::vector<ItemRenderer*> ListView::activeRenderers() const {
    std::vector<ItemRenderer*> out;
    for (const auto& slot : renderers_) {
        if (slot.index >= 0) {
            out.push_back(slot.renderer);
        }
    }
    return out;
}

Node* ListView::childForPath(const std::string& segment) {
    int index = 0;
    auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
    // The whole segment must be a number: "12" addresses item 12, while "12a" or a number too
    // large for int is looked up as a name.
    if (ec == std::errc() && end == segment.data() + segment.size()) {
        return rendererAt(index);
    }
    return Scroller::childForPath(segment);
}

void ListView::onScroll() {
    refresh();
}
void ListView::onResize() {
    refresh();
}

void ListView::rebuildAll() {
    for (auto& slot : renderers_) {
        slot.index = -1;
    }
    refresh();
}

void ListView::refresh() {
    int count = static_cast<int>(itemCount());
    // Content size along the scrolling direction.
    double content = 0;
    if (count > 0) {
        double x, y, w, h;
        itemRect(count - 1, x, y, w, h);
        content = (layout_ == Layout::Horizontal ? x + w : y + h) + padding_;
    }
    setContentSize(content);

    // The range of items in view.
    int first = 0, last = -1;
    // Without items or a factory the empty range 0 to -1 stands, and the passes below free the
    // slots and hide their renderers.
    if (count > 0 && factory_) {
        if (layout_ == Layout::Tiles) {
            const double step = std::max(tileHeight_ + gapY_, 1.0);
            const int perLine = columns();
            const int firstLine =
                static_cast<int>(std::floor((scrollPosition() - padding_) / step));
            const int lastLine =
                static_cast<int>(std::floor((scrollPosition() + viewportSize() - padding_) / step));
            first = std::clamp(firstLine * perLine, 0, count - 1);
            last = std::clamp((lastLine + 1) * perLine - 1, 0, count - 1);
        } else {
            first = std::clamp(itemAt(scrollPosition()), 0, count - 1);
            last = std::clamp(itemAt(scrollPosition() + viewportSize()), 0, count - 1);
            // Up to a hair, as positions are sums of sizes.
            const double end = scrollPosition() + viewportSize() + 1e-6;
            // In a view of 250 over items of 100, item 2 would end at 300, so last drops to 1. The
            // range keeps at least one item.
            while (wholeItemsAtEnd_ && last > first && itemStart(last) + sizeOf(last) > end &&
                   sizeOf(last) <= viewportSize()) {
                --last;
            }
        }
    }

    // Free the renderers of items out of view, then give every item in view a renderer.
    for (auto& slot : renderers_) {
        // Freeing first lets a renderer that has scrolled out serve an item coming in on the same
        // pass: when 0 to 4 becomes 1 to 5, the slot of 0 goes to 5.
        if (slot.index < first || slot.index > last || slot.index >= count) {
            slot.index = -1;
        }
    }
    for (int i = first; i <= last; ++i) {
        auto it = std::find_if(renderers_.begin(), renderers_.end(),
                               [i](const Slot& s) { return s.index == i; });
        if (it == renderers_.end()) {
            it = std::find_if(renderers_.begin(), renderers_.end(),
                              [](const Slot& s) { return s.index < 0; });
            if (it == renderers_.end()) {
                auto* r = static_cast<ItemRenderer*>(addChild(factory_()));
                renderers_.push_back(Slot{r, -1});
                // push_back may move the slots in memory, so the iterator is taken afresh.
                it = renderers_.end() - 1;
            }
            it->index = i;
            it->renderer->setData(data_->at(static_cast<std::size_t>(i)), i);
        }
        double x, y, w, h;
        itemRect(i, x, y, w, h);
        ItemRenderer* r = it->renderer;
        if (layout_ == Layout::Horizontal) {
            r->move(x - scrollPosition(), y);
        } else {
            r->move(x, y - scrollPosition());
        }
        r->setSize(w, h);
        // Set on each pass, as a reused renderer may still carry the selection state of its former
        // item.
        r->setSelected(i == selected_);
        r->setVisible(true);
    }
    for (auto& slot : renderers_) {
        if (slot.index < 0) {
            slot.renderer->setVisible(false);
        }
    }
    invalidate();
}

}  // namespace tk
