/*
 * Checks that a window which repaints only what changed still shows, pixel for pixel, what a fresh
 * render of the whole tree would show. The fixture builds one stage holding many kinds of node and
 * shows it in a real window. The window tests then change nodes, let the window repaint, and
 * compare its image with one the same painter renders from scratch, and the painted region with
 * the node's own box. Exposure, resizing and fade frames arrive through the event loop, so those
 * steps wait in spin(). The last test needs no window: it hands pairs of hand-built display lists
 * to changes() and checks the region that comes back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/GuiTestApp.h"
#include "desktop/TestPictures.h"
#include "desktop/store/DesktopPackageFiles.h"
#include "desktop/window/AppWindow.h"
#include "desktop/window/DisplayList.h"
#include "desktop/window/NodePainter.h"
#include "desktop/window/QtScheduler.h"
#include "toolkit/Animation.h"
#include "toolkit/BusyIndicator.h"
#include "toolkit/ItemRenderer.h"
#include "toolkit/Label.h"
#include "toolkit/ListView.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Slider.h"
#include "toolkit/Stage.h"
#include "toolkit/Value.h"
#include "toolkit/VideoSurface.h"
#include "toolkit/VirtualScheduler.h"

namespace {

// Where two images differ by more than `tolerance` in a channel.
struct Difference {
    // Zero means equal. compare() sets -1 when the sizes differ, so a check against 0 fails in
    // that case too.
    int count = 0;
    // Starts as a null rectangle, which adds nothing to a union, so after the first differing
    // pixel it is exactly that pixel.
    QRect where;
    std::string describe() const {
        return std::to_string(count) + " pixels differ, within (" + std::to_string(where.x()) +
               "," + std::to_string(where.y()) + " " + std::to_string(where.width()) + "x" +
               std::to_string(where.height()) + ")";
    }
};
Difference compare(const QImage& a, const QImage& b, int tolerance) {
    Difference d;
    // The loops below index both images by the size of the first, so unequal sizes have to leave
    // here.
    if (a.size() != b.size()) {
        d.count = -1;
        return d;
    }
    // Both images are brought to one 32-bit layout so that their rows can be read as QRgb. RGB32
    // has no alpha, so only the three colour channels are compared.
    QImage x = a.convertToFormat(QImage::Format_RGB32);
    QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // The largest channel difference decides: with a tolerance of 3, a pixel off by 2, 0
            // and 4 counts as different. The tests here pass 0, so a single step in one channel is
            // enough.
            int far = std::max({std::abs(qRed(p[col]) - qRed(q[col])),
                                std::abs(qGreen(p[col]) - qGreen(q[col])),
                                std::abs(qBlue(p[col]) - qBlue(q[col]))});
            if (far > tolerance) {
                ++d.count;
                d.where |= QRect(col, row, 1, 1);
            }
        }
    }
    return d;
}

std::shared_ptr<device::VideoFrame> solidFrame(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto frame = std::make_shared<device::VideoFrame>();
    frame->width = 4;
    frame->height = 2;
    // 4 x 2 pixels make 8 rounds of four bytes, 32 in all, which is the size the width and height
    // above call for. A change to either one must change this count as well.
    for (int i = 0; i < 8; ++i) {
        frame->rgba.insert(frame->rgba.end(), {r, g, b, 255});
    }
    return frame;
}

// A list row with a striped background. The text and the stripe depend on the item and are set in
// dataChanged(), while sizes depend only on the row's box and are set in layout().
class Row : public tk::ItemRenderer {
public:
    Row() {
        back_ = add<tk::Rect>("back", 0xFFFFFF);
        label_ = add<tk::Label>("label");
        label_->setFontSize(16);
        label_->setColor(0x223344);
    }

protected:
    void dataChanged() override {
        label_->setText(data().text());
        // Even indexes are white and odd ones pale blue, so a row left at its old place after a
        // scroll differs in its background as well as its text.
        back_->setFillColor(itemIndex() % 2 == 0 ? 0xFFFFFF : 0xE8F0FA);
    }
    void layout() override {
        back_->setSize(width(), height());
        // The label starts 8 in from the left and is 16 narrower than the row, which leaves a
        // margin of 8 on both sides.
        label_->move(8, 0);
        label_->setSize(width() - 16, height());
    }

private:
    tk::Rect* back_;
    tk::Label* label_;
};

}  // namespace

// A window at a fractional scale over one tree of every kind of node, on Qt's event loop.
class Repaint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { guiApp(); }
    // The 400x300 stage becomes a 300x225 window. At this scale many node edges fall between
    // pixels, for example the header's row of 10 extra units would end at 49.5, so rounding and
    // antialiasing take part in the comparisons.
    static constexpr double kScale = 0.75;

    // Members are destroyed in reverse order: the window goes before the painter and the stage it
    // was given, the painter before the package and the clock, and the stage before its scheduler.
    // Keep the declarations in this order.
    QTemporaryDir dir;
    desktop::QtScheduler scheduler;
    // The spinner's clock: it turns only when a case says so.
    tk::VirtualScheduler spinnerClock;
    tk::Stage stage{scheduler, 400, 300};
    std::unique_ptr<desktop::DesktopPackageFiles> package;
    std::unique_ptr<desktop::NodePainter> painter;
    std::unique_ptr<desktop::AppWindow> window;

    // Borrowed pointers into the stage's tree, set by build(). They are valid only while the node
    // stays in the tree.
    tk::Rect* header = nullptr;
    tk::Label* title = nullptr;
    tk::Picture* icon = nullptr;
    tk::Rect* card = nullptr;
    tk::Picture* cardPicture = nullptr;
    tk::Node* stack = nullptr;
    tk::ListView* list = nullptr;
    tk::BusyIndicator* spinner = nullptr;
    tk::Slider* slider = nullptr;
    tk::VideoSurface* video = nullptr;
    tk::Label* note = nullptr;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString root = dir.path() + "/package/Picture/";
        writePng(root + "halves.png", {200, 100},
                 [](int x, int) { return x < 100 ? QColor(255, 0, 0) : QColor(0, 0, 255); });
        writePng(root + "other.png", {60, 60},
                 [](int x, int y) { return QColor(x * 4, y * 4, 120); });
        // A disc of radius about 17 (the square root of 300) on a transparent ground. The header
        // shows through around it, so repainting the icon also means repainting what lies beneath.
        writePng(root + "icon.png", {40, 40}, [](int x, int y) {
            int d = (x - 20) * (x - 20) + (y - 20) * (y - 20);
            return d < 300 ? QColor(255, 220, 0, 255) : QColor(0, 0, 0, 0);
        });
        package =
            std::make_unique<desktop::DesktopPackageFiles>((dir.path() + "/package").toStdString());
        painter = std::make_unique<desktop::NodePainter>(package.get(), nullptr, &spinnerClock);
        // The tree is complete before the window exists, so the first paint already covers these
        // nodes.
        build();
        window = std::make_unique<desktop::AppWindow>(stage, scheduler, *painter, kScale);
        window->show();
        // The tests count paints from here on, so the first exposure and its paint must be over
        // before a case starts.
        ASSERT_TRUE(spin([&] { return window->isExposed() && window->paintCount() > 0; }));
        // The comparisons read the window's own pixels. Without an image behind the window there
        // would be nothing to compare, so setup stops here.
        ASSERT_FALSE(window->shownImage().isNull()) << "the backing store is not an image";
    }

    void build() {
        stage.add<tk::Rect>("bg", 0xF4F7FB)->setSize(400, 300);
        header = stage.add<tk::Rect>("header", 0x2D9CDB);
        header->setSize(400, 56);
        title = stage.add<tk::Label>("title", "口语练习 Speaking");
        title->setSize(400, 56);
        title->setFontSize(26);
        title->setBold(true);
        title->setColor(0xFFFFFF);
        title->setAlign(tk::TextAlign::Center);
        title->setVerticalAlign(tk::VerticalAlign::Middle);
        icon = stage.add<tk::Picture>("icon", "Picture/icon.png");
        // A fractional position, so the icon's edges do not land on whole window pixels.
        icon->move(345.3, 8.2);
        icon->setSize(40, 40);

        card = stage.add<tk::Rect>("card", 0xFFFFFF);
        card->move(12, 70);
        card->setSize(150, 120);
        card->setCornerRadius(10);
        card->setStroke(0xD0D7E2, 2);
        cardPicture = card->add<tk::Picture>("pic", "Picture/halves.png");
        cardPicture->move(8, 8);
        // The picture is 200x100, a shape of 2 to 1, while this box is about 1.91 to 1, so the
        // scale mode has an effect.
        cardPicture->setSize(134, 70);
        cardPicture->setScaleMode(tk::ScaleMode::Letterbox);
        auto* caption = card->add<tk::Label>("caption", "完整 whole");
        caption->move(0, 84);
        caption->setSize(150, 30);
        caption->setFontSize(18);
        caption->setAlign(tk::TextAlign::Center);

        // Two overlapping squares whose order shows.
        stack = stage.add<tk::Node>("stack");
        stack->move(20, 200);
        auto* under = stack->add<tk::Rect>("under", 0xCC3333);
        under->setSize(40, 40);
        auto* over = stack->add<tk::Rect>("over", 0x33CC33);
        over->move(20, 15);
        over->setSize(40, 40);
        // The squares share an area of 20 x 25. Being partly transparent, the upper one lets the
        // lower colour through there, so the shared area looks different when the order is
        // swapped.
        over->setFillAlpha(0.7);

        list = stage.add<tk::ListView>("list");
        list->move(180, 66);
        list->setSize(210, 150);
        // Four rows fill the height of 150 exactly. In the window a row is 28.125 pixels high, so
        // row edges drift across pixel boundaries down the list.
        list->setItemSize(37.5);
        list->setItemRendererFactory([] { return std::make_unique<Row>(); });
        auto items = tk::Value::observableList().asList();
        // 20 rows of 37.5 come to 750, five times the visible height, which leaves room for both
        // scrolling cases.
        for (int i = 0; i < 20; ++i) {
            items->push(tk::Value("第 " + std::to_string(i) + " 句 line " + std::to_string(i)));
        }
        list->setDataProvider(items);

        spinner = stage.add<tk::BusyIndicator>("spinner");
        spinner->color = 0x333333;
        spinner->move(110, 200);
        spinner->setSize(40, 40);
        slider = stage.add<tk::Slider>("slider");
        slider->move(180, 225);
        slider->setSize(150, 24);
        slider->setRange(0, 10);
        slider->setValue(3);
        video = stage.add<tk::VideoSurface>("video");
        video->move(340, 225);
        video->setSize(50, 25);
        video->setFrame(solidFrame(0, 180, 0));
        note = stage.add<tk::Label>("note", "每天说一点，进步看得见。Practise a little every day.");
        note->move(12, 256);
        note->setSize(376, 44);
        note->setFontSize(15);
        note->setWrap(true);
        note->setColor(0x555555);
    }

    // A node's box in window pixels, with the pixel its antialiased edges may reach.
    static QRect onWindow(const tk::Node& n) {
        // toAlignedRect() rounds outwards, then two more pixels are added on each side. For the
        // icon, 345.3 and 8.2 scale to 258.975 and 6.15 with a size of 30, which aligns to 258,6
        // 31x31 and ends as 256,4 35x35.
        QRectF r(n.stageX() * kScale, n.stageY() * kScale, n.width() * kScale, n.height() * kScale);
        return r.toAlignedRect().adjusted(-2, -2, 2, 2);
    }

    // Uses the window's own painter but goes over the whole stage at kScale, so it fits only while
    // the window has its first size.
    QImage fullRender() { return painter->renderToImage(stage, kScale); }
};

TEST_F(Repaint, EachChangePaintsWhatAFullRenderWouldShow) {
    struct Case {
        std::string what;
        std::function<void()> change;
        // The only part of the window the change may paint again, when it is small.
        std::function<QRect()> within;
    };
    // The cases run in order on one tree and leave their changes in place: "show again" needs
    // "hide" before it, and "a short text again" has to clear what the long text drew outside its
    // label. Inserting or moving a case changes the starting point of those after it.
    const std::vector<Case> cases{
        {"fade the icon", [&] { icon->setAlpha(0.4); }, [&] { return onWindow(*icon); }},
        {"move a group with children", [&] { card->move(30.5, 90.25); }, nullptr},
        {"resize it", [&] { card->setSize(120, 100); }, nullptr},
        {"fade it with its children", [&] { card->setAlpha(0.6); }, nullptr},
        {"recolour a rectangle", [&] { header->setFillColor(0x1B7FC0); },
         [&] { return onWindow(*header); }},
        {"recolour a text", [&] { title->setColor(0xFFEE88); }, [&] { return onWindow(*title); }},
        {"change a text", [&] { title->setText("听一听 Listen"); },
         [&] { return onWindow(*title); }},
        {"a text that runs past its label",
         [&] {
             // Sixty wide letters on one line, in a label only 6 high, draw well outside the
             // label's box. That is why this case and the next give no box to stay within.
             note->setText(std::string(60, 'W'));
             note->setWrap(false);
             note->setSize(376, 6);
         },
         nullptr},
        {"a short text again", [&] { note->setText("短"); }, nullptr},
        {"change a picture", [&] { cardPicture->setSource("Picture/other.png"); }, nullptr},
        {"hide", [&] { card->setVisible(false); }, nullptr},
        {"show again", [&] { card->setVisible(true); }, nullptr},
        {"put the lower square on top",
         [&] { stack->addChildAt(stack->removeChild(stack->childByName("under")), 1); },
         [&] {
             // Looked up by name when the check runs, after the swap, so both squares are found in
             // their new order.
             return onWindow(*stack->childByName("under")) | onWindow(*stack->childByName("over"));
         }},
        {"scroll the list", [&] { list->setScrollPosition(60); }, [&] { return onWindow(*list); }},
        {"scroll it further", [&] { list->scrollToIndex(15); }, [&] { return onWindow(*list); }},
        {"the spinner turns", [&] { spinnerClock.advance(100); },
         [&] { return onWindow(*spinner); }},
        {"move the slider", [&] { slider->setValue(8); }, [&] { return onWindow(*slider); }},
        {"a slider colour set as a field",
         [&] {
             // The colour is written straight to a field rather than through a setter, so the case
             // calls invalidate() itself to report the change.
             slider->fillColor = 0xFF8800;
             slider->invalidate();
         },
         [&] { return onWindow(*slider); }},
        {"a new video frame", [&] { video->setFrame(solidFrame(0, 0, 200)); },
         [&] { return onWindow(*video); }},
        {"remove a node and make another of the same kind",
         [&] {
             stage.removeChild(card);  // destroyed: the new rectangle may take its address
             // Index 4 is the place the card had, after bg, header, title and icon. From here on
             // card and cardPicture point to destroyed nodes, so later cases must not use them.
             auto* fresh = stage.addChildAt(std::make_unique<tk::Rect>("fresh", 0x8844AA), 4);
             fresh->move(12, 70);
             fresh->setSize(150, 120);
         },
         nullptr},
        {"the background colour",
         [&] {
             // The bg rectangle covers the whole stage, so the painter's background shows only
             // once that rectangle is hidden.
             painter->setBackground(0xFFEEDD);
             stage.childByName("bg")->setVisible(false);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        c.change();
        // Read after the change and with no spin() before the next line, so the event loop gets no
        // turn and the one extra paint must come from paintChanges().
        const int before = window->paintCount();
        window->paintChanges();
        EXPECT_EQ(window->paintCount(), before + 1) << c.what << ": nothing was painted";
        // A tolerance of 0 is possible because both images come from one painter, and the
        // spinner's clock stands still between the two renders.
        Difference d = compare(window->shownImage(), fullRender(), 0);
        EXPECT_EQ(d.count, 0) << c.what << ": " << d.describe();
        // The box is worked out after the change. A node that moved or shrank also has to clear
        // its old pixels, which may lie outside its new box, so such cases leave this empty and
        // are judged by the image alone.
        if (c.within) {
            QRect painted = window->lastPainted().boundingRect();
            EXPECT_TRUE(c.within().contains(painted))
                << c.what << ": painted " << painted.x() << "," << painted.y() << " "
                << painted.width() << "x" << painted.height();
        }
    }
    // Nothing changed: nothing to paint.
    const int settled = window->paintCount();
    window->paintChanges();
    EXPECT_EQ(window->paintCount(), settled);
}

TEST_F(Repaint, AFadingIconPaintsOnlyItsOwnPixelsFrameAfterFrame) {
    spinner->setVisible(false);  // else it would paint its own pixels too
    // Paints until the painter reports no animation, so the hidden spinner's last pixels are
    // cleared before the fade's region is collected.
    ASSERT_TRUE(spin([&] {
        window->paintChanges();
        return !painter->animating();
    }));
    tk::Fade fade(icon, 400);
    fade.alphaFrom = 1;
    fade.alphaTo = 0.2;
    fade.play();
    const int before = window->paintCount();
    QRegion painted;
    int seen = before;
    // The condition runs again and again while the event loop drives the fade. lastPainted() tells
    // only about the latest paint, so it is added to the region whenever the count has moved.
    spin([&] {
        if (window->paintCount() != seen) {
            seen = window->paintCount();
            painted += window->lastPainted();
        }
        return !fade.isPlaying();
    });
    // At 60 frames a second, 400 ms would give about 24 paints. Five leaves room for a busy
    // machine but still fails if the fade jumps straight to its end.
    EXPECT_GE(window->paintCount() - before, 5) << "frames of the fade were painted";
    const QRect bounds = painted.boundingRect();
    EXPECT_TRUE(onWindow(*icon).contains(bounds))
        << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x" << bounds.height();
    Difference d = compare(window->shownImage(), fullRender(), 0);
    EXPECT_EQ(d.count, 0) << d.describe();
}

TEST_F(Repaint, ExposingAndResizingPaintTheWholeWindow) {
    title->setText("说一说 Speak");  // not painted yet
    // Called without paintChanges(), so the new title is still pending. The paint must cover the
    // whole window and pick that change up as well.
    window->paintNow();
    EXPECT_EQ(window->lastPainted(), QRegion(QRect(QPoint(), window->size())));
    EXPECT_EQ(compare(window->shownImage(), fullRender(), 0).count, 0);

    // Half of 400x300, so the expected scale is 0.5. The scale and the image may not follow at
    // once, so both are waited for before anything is compared.
    window->resize(200, 150);
    ASSERT_TRUE(
        spin([&] { return window->scale() == 0.5 && window->shownImage().width() == 200; }));
    EXPECT_EQ(window->lastPainted(), QRegion(QRect(0, 0, 200, 150)));
    // Rendered at 0.5 here, since fullRender() would give a 300x225 image and compare() would
    // return -1.
    EXPECT_EQ(compare(window->shownImage(), painter->renderToImage(stage, 0.5), 0).count, 0);
}

// The pixels two frames' lists call changed, for changes of the paint order.
TEST(DisplayListChanges, OnlyItemsThatMovedInThePaintOrderArePaintedAgain) {
    // The items keep pointers into this vector, so it gets its full size at once and must not
    // grow.
    std::vector<tk::Node> nodes(5);
    auto item = [&](int n) {
        desktop::DisplayList::Item i;
        i.node = &nodes[n];
        i.version = nodes[n].paintVersion();
        // Item 2, for example, covers x 20 to 29. No two items overlap, so the region returned
        // tells exactly which items were named.
        i.bounds = QRect(n * 10, 0, 10, 10);  // apart, to tell which were named
        i.clip = QRect(0, 0, 100, 100);
        return i;
    };
    auto listOf = [&](const std::vector<int>& order) {
        desktop::DisplayList l;
        for (int n : order) {
            l.items().push_back(item(n));
        }
        return l;
    };
    auto region = [&](const std::vector<int>& changed) {
        QRegion r;
        for (int n : changed) {
            r += item(n).bounds;
        }
        return r;
    };
    struct Case {
        std::string what;
        std::vector<int> before, after;
        // The items that may be painted again, and how many of them must be (when the order
        // allows a choice, any will do).
        std::vector<int> candidates;
        // The items left over once the longest run that keeps its relative order is set aside.
        // From 0 1 2 3 4 to 0 3 2 1 4, three can stay (0, one of the middle ones, and 4), so two
        // are painted. Reversing three lets one stay and paints two.
        int count;
    };
    const std::vector<Case> cases{
        {"same order", {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {}, 0},
        {"the last to the bottom", {0, 1, 2, 3, 4}, {4, 0, 1, 2, 3}, {4}, 1},
        {"the first to the top", {0, 1, 2, 3, 4}, {1, 2, 3, 4, 0}, {0}, 1},
        {"two swapped", {0, 1, 2, 3, 4}, {0, 3, 2, 1, 4}, {1, 2, 3}, 2},
        {"one gone", {0, 1, 2, 3, 4}, {0, 1, 3, 4}, {2}, 1},
        {"one new", {0, 1, 3, 4}, {0, 1, 2, 3, 4}, {2}, 1},
        {"reversed", {0, 1, 2}, {2, 1, 0}, {0, 1, 2}, 2},
    };
    for (const auto& c : cases) {
        QRegion got = desktop::DisplayList::changes(listOf(c.before), listOf(c.after));
        std::vector<int> painted;
        for (int n : c.candidates) {
            // QRegion::contains() with a rectangle is true for a mere overlap, so this finds which
            // candidates were touched, not whether they were covered in full.
            if (got.contains(item(n).bounds)) {
                painted.push_back(n);
            }
        }
        EXPECT_EQ(static_cast<int>(painted.size()), c.count) << c.what;
        // Completes the check above: the region must be exactly the boxes of the items found, so a
        // partly covered item or one outside the candidates fails here.
        EXPECT_EQ(got, region(painted)) << c.what;
    }

    // Any difference of how an item looks paints its old and new pixels.
    desktop::DisplayList before = listOf({0, 1});
    struct Look {
        std::string what;
        std::function<void(desktop::DisplayList::Item&)> change;
    };
    const std::vector<Look> looks{
        {"version", [](auto& i) { ++i.version; }},
        {"content", [](auto& i) { ++i.content; }},
        {"opacity", [](auto& i) { i.opacity = 0.5; }},
        {"transform", [](auto& i) { i.transform.translate(0.25, 0); }},
        {"clip", [](auto& i) { i.clip = QRect(0, 0, 5, 100); }},
        {"bounds", [](auto& i) { i.bounds.translate(0, 30); }},
    };
    for (const auto& l : looks) {
        desktop::DisplayList after = listOf({0, 1});
        // Only the second item is altered, so the first one's box must stay out of the result.
        l.change(after.items()[1]);
        // For the moved bounds this is two separate boxes, at y 0 and y 30; for the other looks
        // both are the same box. The clip case cuts off the whole item, which starts at x 10, and
        // its full box is expected all the same.
        QRegion expected = QRegion(before.items()[1].bounds) + after.items()[1].bounds;
        EXPECT_EQ(desktop::DisplayList::changes(before, after), expected) << l.what;
    }
}
