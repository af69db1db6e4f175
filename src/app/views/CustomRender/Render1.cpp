#include "app/views/CustomRender/Render1.h"

#include <charconv>

#include "app/Config.h"
#include "app/views/CustomRender/Render2.h"
#include "toolkit/ListData.h"
#include "toolkit/Stage.h"

namespace {

// Tiles may be taken away while one of them is sending an event.
void discard(tk::Node* parent, tk::Node* child) {
    std::unique_ptr<tk::Node> owned = parent->removeChild(child);
    if (tk::Stage* stage = tk::Stage::currentOrNull()) {
        stage->deferDelete(std::move(owned));
    }
}

}  // namespace

Render1::Render1(double fontSize, double gap)
    : tk::ItemRenderer("row"), fontSize_(fontSize), gap_(gap) {
    setMouseEnabled(false);
    list = add<tk::Node>("list");
    // Nothing is drawn past the row's edge, should a tile's text not shrink far enough.
    setClipChildren(true);
}

Render1::~Render1() {
    if (widthListener_ != 0) {
        removeEventListener(widthListener_);
    }
}

Render2* Render1::tileAt(std::size_t index) const {
    return index < tiles_.size() ? tiles_[index] : nullptr;
}

tk::Node* Render1::childForPath(const std::string& segment) {
    std::size_t index = 0;
    auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
    // The whole segment must be a number: "2" gives the third tile, while "2a" goes to the base
    // lookup. An index past the last tile gives null.
    if (ec == std::errc() && end == segment.data() + segment.size()) {
        return tileAt(index);
    }
    return tk::ItemRenderer::childForPath(segment);
}

double Render1::laidOutWidth() const {
    double w = 0;
    for (const Render2* tile : tiles_) {
        w += tile->width();
    }
    // The empty test also keeps size() - 1 from wrapping round. Tiles of 100, 150 and 80 with a
    // gap of 12 give 330 + 24 = 354.
    return tiles_.empty() ? 0 : w + gap_ * static_cast<double>(tiles_.size() - 1);
}

void Render1::dataChanged() {
    std::shared_ptr<tk::ListData> row = data().asList();
    if (row == row_) {
        return;
    }
    row_ = std::move(row);
    rowChange_.reset();
    for (Render2* tile : tiles_) {
        discard(list, tile);
    }
    tiles_.clear();
    hasRemove_ = false;
    gaveBack_ = false;
    // A row that closed has already dropped its listener. Removing one that is still there leaves
    // a single listener, so a report is not handled twice.
    if (widthListener_ != 0) {
        removeEventListener(widthListener_);
    }
    widthListener_ =
        addEventListener(Render2::kWidthChange, [this](tk::Event&) { widthChanged(); });
    if (row_) {
        rowChange_ = row_->listen("collectionChange", [this](tk::Event&) { sync(); });
    }
    sync();
}

void Render1::sync() {
    const std::size_t count = row_ ? row_->size() : 0;
    while (tiles_.size() > count) {
        discard(list, tiles_.back());
        tiles_.pop_back();
    }
    for (std::size_t i = 0; i < count; ++i) {
        const tk::Value item = row_->at(i);
        if (i == tiles_.size()) {
            tiles_.push_back(list->add<Render2>(fontSize_));
        } else if (tiles_[i]->data().container() == item.container()) {
            // Binding the same item again would make a chosen tile fresh, so tiles whose item is
            // unchanged are left alone.
            continue;
        }
        tiles_[i]->setData(item, static_cast<int>(i));
    }
    layout();
}

void Render1::layout() {
    const double h = height();
    list->setSize(width(), h);
    double x = 0;
    for (Render2* tile : tiles_) {
        tile->move(x, 0);
        tile->setSize(tile->localNum(), h);
        x += tile->width() + gap_;
    }
}

void Render1::widthChanged() {
    const std::shared_ptr<tk::ListData>& waiting = Config::dataAc;
    if (!waiting || waiting->empty() || hasRemove_ || !row_ || row_->empty() || !onStage()) {
        return;
    }
    // A row exactly as wide as systemWidth counts as too wide.
    const bool fits = laidOutWidth() < Config::systemWidth;
    if (!fits && row_->size() > 1) {
        // The word goes back to the front of the queue and opens the next row.
        row_->removeAt(row_->size() - 1);
        gaveBack_ = true;
        close();
        return;
    }
    waiting->removeAt(0);
    if (!fits) {
        // Too wide even alone: it keeps this row to itself.
        close();
    } else if (waiting->empty()) {
        dispatchEvent(updateEvent());
    } else {
        // The next word is only read from the queue here; it leaves the queue when its own tile is
        // kept.
        row_->push(tk::Value::object({{"word", waiting->at(0)}}));
    }
}

void Render1::placeCarried() {
    if (tiles_.size() == 1 && !hasRemove_) {
        // Marked first, so that the tile's own layout pass does not report the word again and use
        // up a second one from the queue.
        tiles_.front()->markReported();
        widthChanged();
    }
}

void Render1::close() {
    // Set before the event goes out, so that its listeners find the row closed.
    hasRemove_ = true;
    removeEventListener(widthListener_);
    widthListener_ = 0;
    dispatchEvent(updateEvent());
}

tk::Event& Render1::updateEvent() {
    if (!updateEvent_) {
        updateEvent_ = std::make_unique<tk::Event>(kUpdate, true);
    }
    return *updateEvent_;
}
