/*
 * Exercises a scrolling list that keeps renderers only for the items in view. The fixture fills an
 * observable list with 100 texts and shows it in a view 1000 high with rows of 100, using a
 * renderer that exposes its text and counts how many were made. The tests scroll, select, resize,
 * tap and edit the data, then read the active renderers back to see which items are shown and
 * where.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "support/StageFixture.h"
#include "toolkit/Label.h"
#include "toolkit/ListView.h"

namespace {

// Shared by all tests in the process, so SetUp resets it before the list makes its first renderer.
int created = 0;

// Shows its item's text; counts how many renderers the list made.
class Row : public tk::ItemRenderer {
public:
    Row() {
        ++created;
        label_ = add<tk::Label>("label");
    }
    std::string shown() const { return label_->text(); }

protected:
    // Renderers move from item to item, so the text has to be set here and not once in the
    // constructor.
    void dataChanged() override { label_->setText(data().text()); }

private:
    tk::Label* label_;
};

}  // namespace

class Lists : public StageFixture {
protected:
    tk::ListView* list = nullptr;
    std::shared_ptr<tk::ListData> items = tk::Value::observableList().asList();

    void SetUp() override {
        created = 0;
        for (int i = 0; i < 100; ++i) {
            items->push(tk::Value("item " + std::to_string(i)));
        }
        list = stage.add<tk::ListView>("classList");
        list->move(0, 100);
        list->setSize(750, 1000);
        list->setItemSize(100);
        list->setItemRendererFactory([] { return std::make_unique<Row>(); });
        list->setDataProvider(items);
    }
    // Returns a set, so the order of the active renderers does not matter. The cast holds because
    // the factory makes nothing but Row.
    std::set<std::string> shownTexts() const {
        std::set<std::string> out;
        for (auto* r : list->activeRenderers()) {
            out.insert(static_cast<Row*>(r)->shown());
        }
        return out;
    }
};

TEST_F(Lists, OnlyItemsInViewHaveRenderersAndTheyAreReusedWhileScrolling) {
    // Ten rows fill the view, and one more may touch its edge.
    EXPECT_LE(list->rendererCount(), 11u);
    int before = created;
    // 50 steps of 230 come to 11500, past the maximum of 100 * 100 - 1000 = 9000, so the run also
    // checks that the position stops at the end.
    for (int i = 0; i < 50; ++i) {
        list->setScrollPosition(list->scrollPosition() + 230);
    }
    EXPECT_LE(created, before + 2) << "scrolling reuses renderers instead of making new ones";
    EXPECT_EQ(list->scrollPosition(), list->maxScrollPosition());
    EXPECT_TRUE(shownTexts().count("item 99"));
    EXPECT_FALSE(shownTexts().count("item 0"));
}

TEST_F(Lists, SelectionFollowsTheItemWhenRenderersAreReused) {
    list->setSelectedIndex(2);
    list->setScrollPosition(3000);
    for (auto* r : list->activeRenderers()) {
        EXPECT_FALSE(r->selected()) << "a reused renderer must not keep another item's selection";
    }
    list->setScrollPosition(0);
    EXPECT_TRUE(list->rendererAt(2)->selected());
}

TEST_F(Lists, ScrollIndexIntoViewTakesTheLeastDistance) {
    list->scrollToIndex(50);
    // Row 50 spans 5000 to 5100 and lies below the view, so its far edge is aligned with the
    // view's. Row 3 further down lies above the view and is aligned by its start instead.
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 5100 - 1000);
    list->scrollToIndex(45);  // already in view
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 4100);
    list->scrollToIndex(3);
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 300);
}

TEST_F(Lists, ItemsOfTheirOwnSizesFollowEachOther) {
    // Three rows of their own heights, the rest of the list's size.
    list->setItemSizes({150, 50, 300});
    const std::vector<std::pair<int, std::array<double, 2>>> rows{
        {0, {0, 150}}, {1, {150, 50}}, {2, {200, 300}}, {3, {500, 100}}, {9, {1100, 100}}};
    for (const auto& [index, place] : rows) {
        double x, y, w, h;
        list->itemRect(index, x, y, w, h);
        EXPECT_DOUBLE_EQ(y, place[0]) << "row " << index;
        EXPECT_DOUBLE_EQ(h, place[1]) << "row " << index;
    }
    // The three own sizes add up to 500 and the other 97 rows take 100 each. Row 8 starts at 1000,
    // exactly on the far edge, and still counts as in view below.
    EXPECT_DOUBLE_EQ(list->maxScrollPosition(), 500 + 97 * 100 - 1000);
    // In view: the rows that touch 0..1000, placed and sized as their items.
    EXPECT_EQ(shownTexts(), (std::set<std::string>{"item 0", "item 1", "item 2", "item 3", "item 4",
                                                   "item 5", "item 6", "item 7", "item 8"}));
    EXPECT_DOUBLE_EQ(list->rendererAt(2)->height(), 300);
    list->setScrollPosition(180);
    EXPECT_FALSE(shownTexts().count("item 0"));
    EXPECT_TRUE(shownTexts().count("item 1"));
    // Brought into view by the least distance: its own start.
    EXPECT_DOUBLE_EQ(list->rendererAt(1)->y(), 0);
    // Asking for the renderer of row 1 moved the list from 180 to 150, so rendererAt can change
    // the scroll position. The y of 0 read above is measured from the view, not from the start of
    // the content.
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 150);
    list->scrollToIndex(0);
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 0);
}

TEST_F(Lists, WholeItemsAtTheEndLeaveOutTheItemTheFarEdgeWouldCut) {
    list->setSize(750, 350);
    list->setItemSizes({150});
    list->setWholeItemsAtEnd(true);
    struct Case {
        double scroll;
        std::set<std::string> shown;
    };
    // Rows: 0 at 0-150, 1 at 150-250, 2 at 250-350, 3 at 350-450, 4 at 450-550.
    for (const Case& c :
         {Case{0, {"item 0", "item 1", "item 2"}}, Case{60, {"item 0", "item 1", "item 2"}},
          Case{100, {"item 0", "item 1", "item 2", "item 3"}},
          Case{170, {"item 1", "item 2", "item 3"}}}) {
        // At 60 the view ends at 410 and would cut row 3, which is left out; at 100 it ends at 450
        // and row 3 just fits. Only the far edge is treated so: row 0 stays although its start is
        // out of view.
        list->setScrollPosition(c.scroll);
        EXPECT_EQ(shownTexts(), c.shown) << "at " << c.scroll;
        for (auto* r : list->activeRenderers()) {
            EXPECT_LE(r->y() + r->height(), 350 + 1e-6) << static_cast<Row*>(r)->shown();
        }
    }
    // A row longer than the view is shown as far as it goes.
    list->setItemSizes({500});
    list->setScrollPosition(0);
    EXPECT_EQ(shownTexts(), (std::set<std::string>{"item 0"}));
    list->setWholeItemsAtEnd(false);
    list->setItemSizes({150});
    EXPECT_EQ(shownTexts(), (std::set<std::string>{"item 0", "item 1", "item 2", "item 3"}))
        << "by default the cut row shows";
}

TEST_F(Lists, FollowsChangesOfTheObservableList) {
    items->set(0, tk::Value("changed"));
    EXPECT_EQ(static_cast<Row*>(list->rendererAt(0))->shown(), "changed");
    list->setSelectedIndex(5);
    items->removeAt(1);
    // Removing an item ahead of the selected one shifts the index from 5 to 4. Removing the
    // selected item itself, below, clears the selection to -1.
    EXPECT_EQ(list->selectedIndex(), 4) << "the selection stays on its item";
    items->removeAt(4);
    EXPECT_EQ(list->selectedIndex(), -1);
    items->clear();
    EXPECT_EQ(list->activeRenderers().size(), 0u);
}

TEST_F(Lists, TapOnAnItemSelectsItAndSendsChange) {
    int changed = -1;
    list->addEventListener("change",
                           [&](tk::Event& e) { changed = static_cast<tk::ListEvent&>(e).index; });
    tap(list->rendererAt(3));
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(list->selectedIndex(), 3);
}

TEST_F(Lists, DragScrollsAndIsNoTap) {
    int changed = 0;
    list->addEventListener("change", [&](tk::Event&) { ++changed; });
    drag(375, 900, 0, -400);
    // The list moves by the full length of the drag; the distance that tells a drag from a tap is
    // not taken off.
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 400);
    EXPECT_EQ(changed, 0);
}

TEST_F(Lists, TilesFillRowsAndItemsAreAddressedByIndex) {
    list->setLayout(tk::ListView::Layout::Tiles);
    list->setTileSize(340, 260);
    list->setGap(20, 20);
    list->setPadding(15);
    auto* third = list->childForPath("2");
    ASSERT_NE(third, nullptr);
    EXPECT_DOUBLE_EQ(third->x(), 15);
    // Two columns fit, since 15 + 340 + 20 + 340 + 15 = 730 is within 750. Item 2 therefore opens
    // the second row, at 15 + 260 + 20.
    EXPECT_DOUBLE_EQ(third->y(), 15 + 280);
    EXPECT_EQ(static_cast<Row*>(third)->shown(), "item 2");
    EXPECT_EQ(list->childForPath("100"), nullptr);

    // Wider margins at the sides leave room for fewer columns, the rows' padding as it was.
    list->setSidePadding(100);
    // Side margins of 100 leave 550, too little for two tiles and their gap (700), so item 1 now
    // opens the second row.
    auto* second = list->childForPath("1");
    ASSERT_NE(second, nullptr);
    EXPECT_DOUBLE_EQ(second->x(), 100);
    EXPECT_DOUBLE_EQ(second->y(), 15 + 280);
}
