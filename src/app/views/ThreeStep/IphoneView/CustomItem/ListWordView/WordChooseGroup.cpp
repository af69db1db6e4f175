/*
 * Lays words out in rows, one pass at a time, and keeps a plain copy of the finished arrangement.
 * setAc starts a round with one row holding the first waiting word. A row's update event then
 * reaches updated, which opens the next row or, once Config::dataAc is empty, saves the rows in
 * copyAc_. The view follows the list in shown_: show attaches it, syncRows matches the row nodes
 * to it and placeRows stacks them. setAc and clean detach the shown list before emptying it, so
 * the nodes go before their data does.
 */
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordChooseGroup.h"

#include <charconv>

#include "app/Config.h"
#include "app/views/CustomRender/Render1.h"
#include "toolkit/ListData.h"
#include "toolkit/Scroller.h"
#include "toolkit/Stage.h"

namespace {

tk::Value rowOf(const tk::Value& word) {
    return tk::Value::observableList({tk::Value::object({{"word", word}})});
}

}  // namespace

WordChooseGroup::WordChooseGroup(std::string name) : tk::Node(std::move(name)) {
    wordList = add<tk::Scroller>("wordList");
    // One listener on the list serves all rows. A target that is not a Render1 arrives as null,
    // which updated allows for.
    wordList->addEventListener(Render1::kUpdate, [this](tk::Event& e) {
        updated(dynamic_cast<Render1*>(e.target()));
    });
}

WordChooseGroup::~WordChooseGroup() = default;

Render1* WordChooseGroup::rowAt(std::size_t index) const {
    return index < rows_.size() ? rows_[index] : nullptr;
}

tk::Node* WordChooseGroup::childForPath(const std::string& segment) {
    std::size_t index = 0;
    auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
    // The whole segment must be a number: "1" gives the second row, while "1a" goes to the base
    // class. A number past the last row gives null without asking the base class.
    if (ec == std::errc() && end == segment.data() + segment.size()) {
        return rowAt(index);
    }
    return tk::Node::childForPath(segment);
}

void WordChooseGroup::setMetrics(double fontSize, double tileHeight, double gap, double rowGap) {
    fontSize_ = fontSize;
    tileHeight_ = tileHeight;
    gap_ = gap;
    rowGap_ = rowGap;
    // Text size and gap are handed to a row when it is created; rows already standing take only
    // the new height and spacing here.
    placeRows();
}

void WordChooseGroup::onResize() {
    wordList->setSize(width(), height());
    placeRows();
}

void WordChooseGroup::setAc(const std::vector<std::string>& words) {
    copyAc1_ = words;
    std::vector<tk::Value> waiting(words.begin(), words.end());
    Config::dataAc = tk::Value::list(std::move(waiting)).asList();
    detach();
    Config::ac1->clear();
    if (!copyAc_) {
        copyAc_ = tk::Value::list().asList();
    } else {
        copyAc_->clear();
    }
    if (!Config::dataAc->empty()) {
        // The word is read from the head of the queue but not taken off it here.
        Config::ac1->push(rowOf(Config::dataAc->at(0)));
    }
    show(Config::ac1);
}

void WordChooseGroup::refreshBegin() {
    if (!copyAc_) {
        return;
    }
    if (copyAc_->empty()) {
        // Nothing saved yet: the layout still runs, so it starts over.
        Config::isReplay = false;
        setAc(copyAc1_);
        return;
    }
    detach();
    show(copyAc_);
}

void WordChooseGroup::nextClean() {
    if (!copyAc_) {
        return;
    }
    wordList->setVisible(false);
    detach();
}

void WordChooseGroup::resetting() {
    if (!copyAc_ || copyAc_->empty()) {
        // clean drops copyAc_ but keeps copyAc1_, so a reset after it lays the last line out
        // again.
        if (copyAc1_.empty() && !copyAc_) {
            return;
        }
        Config::isReplay = false;
        setAc(copyAc1_);
        return;
    }
    detach();
    show(copyAc_);
    wordList->setVisible(true);
}

void WordChooseGroup::clean() {
    if (!copyAc_) {
        return;
    }
    detach();
    Config::ac1->clear();
    copyAc_->clear();
    copyAc_.reset();
    wordList->setVisible(false);
}

void WordChooseGroup::show(std::shared_ptr<tk::ListData> rows) {
    shown_ = std::move(rows);
    shownChange_ = shown_->listen("collectionChange", [this](tk::Event&) { syncRows(); });
    wordList->setScrollPosition(0);
    syncRows();
}

void WordChooseGroup::detach() {
    // Without the subscription, changes to the old list no longer reach the view. With shown_
    // null, syncRows counts 0 rows and removes every node.
    shownChange_.reset();
    shown_.reset();
    syncRows();
}

void WordChooseGroup::syncRows() {
    const std::size_t count = shown_ ? shown_->size() : 0;
    tk::Stage* stage = tk::Stage::currentOrNull();
    while (rows_.size() > count) {
        // The row may be the sender of the event being delivered.
        std::unique_ptr<tk::Node> row = wordList->content()->removeChild(rows_.back());
        if (stage != nullptr) {
            stage->deferDelete(std::move(row));
        }
        rows_.pop_back();
    }
    for (std::size_t i = 0; i < count; ++i) {
        const tk::Value row = shown_->at(i);
        if (i == rows_.size()) {
            rows_.push_back(wordList->content()->add<Render1>(fontSize_, gap_));
        } else if (rows_[i]->data().container() == row.container()) {
            continue;
        }
        rows_[i]->setData(row, static_cast<int>(i));
    }
    placeRows();
}

void WordChooseGroup::placeRows() {
    const double step = tileHeight_ + rowGap_;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->move(0, static_cast<double>(i) * step);
        rows_[i]->setSize(width(), tileHeight_);
    }
    // No gap follows the last row: three rows of 64 with gaps of 14 stand at 0, 78 and 156 and
    // need 3 * 78 - 14 = 220.
    wordList->setContentSize(rows_.empty() ? 0
                                           : static_cast<double>(rows_.size()) * step - rowGap_);
}

void WordChooseGroup::updated(Render1* sender) {
    if (!copyAc_) {
        return;
    }
    if (!Config::dataAc || Config::dataAc->empty()) {
        // Every word is placed: the arrangement is saved as plain words for reset and replay.
        copyAc_->clear();
        for (const tk::Value& row : *Config::ac1) {
            std::vector<tk::Value> items;
            if (auto words = row.asList()) {
                for (const tk::Value& item : *words) {
                    // Only the text is copied, so any other state of a tile stays out of the saved
                    // arrangement.
                    items.push_back(tk::Value::object({{"word", item.get("word").text()}}));
                }
            }
            copyAc_->push(tk::Value::observableList(std::move(items)));
        }
        wordList->setVisible(true);
        return;
    }
    // The lines below count on this push having run syncRows through "collectionChange", which
    // makes rows_.back() the new row.
    Config::ac1->push(rowOf(Config::dataAc->at(0)));
    // The word the closed row gave back was measured and reported in this pass already.
    if (sender != nullptr && sender->gaveBack() && !rows_.empty()) {
        rows_.back()->placeCarried();
    }
}
