/*
 * Checks the desktop drawing and window code with real Qt images, fonts and events. The Painting
 * tests build nodes on a stage in virtual time, render them to an image and compare single pixels
 * or the bounds of the ink. The Window tests send Qt events straight to a window over a stage on
 * Qt's event loop, then look at the events the nodes received, the scale, the scroll position or
 * the paint count. Smaller tests cover device profiles, the fitting scale and the remembered
 * window size. Both fixtures, and the last test for itself, call guiApp() before they make a
 * window or a painter.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "desktop/GuiTestApp.h"
#include "desktop/TestPictures.h"
#include "desktop/front/DeviceProfile.h"
#include "desktop/front/WindowSizeMemory.h"
#include "desktop/store/DesktopPackageFiles.h"
#include "desktop/store/DesktopPrivateStorage.h"
#include "desktop/window/AppFont.h"
#include "desktop/window/AppWindow.h"
#include "desktop/window/NodePainter.h"
#include "desktop/window/QtScheduler.h"
#include "desktop/window/QtTextMeasurer.h"
#include "device/Settings.h"
#include "toolkit/BusyIndicator.h"
#include "toolkit/KeyMap.h"
#include "toolkit/Label.h"
#include "toolkit/Picture.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"
#include "toolkit/Scroller.h"
#include "toolkit/Slider.h"
#include "toolkit/Stage.h"
#include "toolkit/VideoSurface.h"
#include "toolkit/VirtualScheduler.h"

namespace {

// Uses the painter's own conversion, so expected colours can be written as the same 0xRRGGBB
// numbers the nodes take.
QColor rgb(std::uint32_t c) {
    return desktop::NodePainter::color(c);
}

// Colours within a small distance, for antialiased and scaled pixels.
::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 6) {
    // The largest difference of a single channel counts, not the sum: (200, 0, 200) against (205,
    // 0, 192) gives 8, which fails at the default tolerance of 6. Alpha is not compared.
    int d = std::max({std::abs(actual.red() - expected.red()),
                      std::abs(actual.green() - expected.green()),
                      std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// The pixels of `area` that differ clearly from the background.
struct Ink {
    int count = 0;
    // Stays a null rectangle while no ink is found; uniting a null rectangle with a pixel gives
    // just that pixel.
    QRect bounds;
};
Ink inkIn(const QImage& image, QRect area, QColor background = Qt::white) {
    Ink ink;
    // Keeps the loops inside the image, where pixelColor() is valid. An area wholly outside
    // becomes empty and yields no ink.
    area = area.intersected(image.rect());
    // QRect's bottom() and right() are the last row and column inside, hence <=: a width of 400
    // from 0 ends at 399.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // The wide tolerance of 60 skips the faintest antialiased edge pixels, so the bounds
            // follow the visible shape.
            if (!near(image.pixelColor(x, y), background, 60)) {
                ++ink.count;
                ink.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

// A 200x100 picture: left half red, right half blue.
QColor halves(int x, int) {
    return x < 100 ? QColor(255, 0, 0) : QColor(0, 0, 255);
}

}  // namespace

// A stage in virtual time, a package folder and a data folder, and the painter over them.
class Painting : public ::testing::Test {
protected:
    static void SetUpTestSuite() { guiApp(); }

    // Time stands still unless a test advances it, so what depends on time does not change between
    // two renders by itself.
    tk::VirtualScheduler scheduler;
    tk::Stage stage{scheduler, 400, 300};
    QTemporaryDir dir;
    std::unique_ptr<desktop::DesktopPackageFiles> package;
    std::unique_ptr<desktop::DesktopPrivateStorage> storage;
    // Holds plain pointers to the package, the storage and the scheduler. It is declared after
    // them so that it is destroyed first.
    std::unique_ptr<desktop::NodePainter> painter;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        package = std::make_unique<desktop::DesktopPackageFiles>(path("package"));
        storage = std::make_unique<desktop::DesktopPrivateStorage>(path("data"));
        painter = std::make_unique<desktop::NodePainter>(package.get(), storage.get(), &scheduler);
        // Nodes refer to this file as "Picture/halves.png", relative to the package folder.
        writePng(QString::fromStdString(path("package/Picture/halves.png")), {200, 100}, halves);
    }
    std::string path(const std::string& relative) const {
        return (dir.path() + "/").toStdString() + relative;
    }
    QImage render() { return painter->renderToImage(stage); }
};

TEST_F(Painting, RectanglesAlphaVisibilityAndClipping) {
    struct Probe {
        int x, y;
        std::uint32_t colour;
    };
    struct Case {
        std::string what;
        std::function<void(tk::Stage&)> build;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases{
        {"fill",
         [](tk::Stage& s) {
             // Covers x 10 to 60 and y 20 to 60: (11, 21) is just inside the corner, while (5, 40)
             // and (35, 65) lie outside and stay white.
             auto* r = s.add<tk::Rect>("r", 0xFF0000);
             r->move(10, 20);
             r->setSize(50, 40);
         },
         {{35, 40, 0xFF0000}, {11, 21, 0xFF0000}, {5, 40, 0xFFFFFF}, {35, 65, 0xFFFFFF}}},
        {"fill alpha",
         [](tk::Stage& s) {
             auto* r = s.add<tk::Rect>("r", 0x0000FF);
             r->setSize(100, 100);
             // Half blue over white: red and green fall to about 128, or 0x80, and blue stays at
             // 255.
             r->setFillAlpha(0.5);
         },
         {{50, 50, 0x8080FF}}},
        {"alpha multiplies down the tree",
         [](tk::Stage& s) {
             auto* g = s.add<tk::Node>("g");
             g->setAlpha(0.5);
             auto* inner = g->add<tk::Node>("inner");
             // 0.5 * 0.5 leaves a quarter of the black, so white drops to 255 * 0.75 = 191, or
             // 0xBF.
             inner->setAlpha(0.5);
             inner->add<tk::Rect>("r", 0x000000)->setSize(100, 100);
         },
         {{50, 50, 0xBFBFBF}}},
        {"rounded corners",
         [](tk::Stage& s) {
             auto* r = s.add<tk::Rect>("r", 0x00AA00);
             r->setSize(100, 100);
             // The corner arc is centred on (30, 30). The point (2, 2) is about 40 away from it,
             // more than the radius of 30, so it stays white; (50, 2) is on the straight part of
             // the top edge.
             r->setCornerRadius(30);
         },
         {{2, 2, 0xFFFFFF}, {97, 97, 0xFFFFFF}, {50, 2, 0x00AA00}, {50, 50, 0x00AA00}}},
        {"stroke inside the bounds",
         [](tk::Stage& s) {
             auto* r = s.add<tk::Rect>("r", 0xFFFFFF);
             r->move(10, 10);
             r->setSize(100, 100);
             // The stroke takes x 10 to 16 on the left and 104 to 110 on the right, all inside the
             // node. A stroke centred on the edge would also colour x 8.
             r->setStroke(0x0000FF, 6);
         },
         {{12, 60, 0x0000FF}, {107, 60, 0x0000FF}, {60, 60, 0xFFFFFF}, {8, 60, 0xFFFFFF}}},
        {"rounded border inside the bounds, round at both edges",
         [](tk::Stage& s) {
             auto* r = s.add<tk::Rect>("r", 0x00AA00);
             r->move(10, 10);
             r->setSize(100, 100);
             r->setCornerRadius(30);
             // The outer arc has its centre at (40, 40) and radius 30, the inner one radius 30 - 6
             // = 24. Along the diagonal, (12, 12) is about 40 away and outside, (21, 21) about 27
             // away and in the border, (25, 25) about 21 away and in the fill.
             r->setStroke(0x0000FF, 6);
         },
         {{12, 60, 0x0000FF},
          {60, 12, 0x0000FF},
          {107, 60, 0x0000FF},
          {60, 107, 0x0000FF},
          {60, 60, 0x00AA00},
          {17, 60, 0x00AA00},
          {8, 60, 0xFFFFFF},
          {12, 12, 0xFFFFFF},
          {21, 21, 0x0000FF},
          {25, 25, 0x00AA00}}},
        {"invisible nodes and their children are not painted",
         [](tk::Stage& s) {
             auto* g = s.add<tk::Node>("g");
             // The child itself stays visible, so a white probe at (50, 50) shows that the
             // parent's flag hides it. The second rectangle tests the flag on the painted node
             // itself.
             g->setVisible(false);
             g->add<tk::Rect>("r", 0x000000)->setSize(100, 100);
             auto* hidden = s.add<tk::Rect>("hidden", 0x000000);
             hidden->move(200, 0);
             hidden->setSize(100, 100);
             hidden->setVisible(false);
         },
         {{50, 50, 0xFFFFFF}, {250, 50, 0xFFFFFF}}},
        {"a disabled node and all it holds are faded, once",
         [](tk::Stage& s) {
             auto* off = s.add<tk::Node>("off");
             off->setEnabled(false);
             off->add<tk::Rect>("r", 0x000000)->setSize(100, 100);
             auto* inner = off->add<tk::Node>("inner");
             // Disabled inside a disabled parent. Black turns into 0x99 = 153, so 0.4 of it is
             // left; fading a second time would leave 0.16, about 0xD6. Both squares must
             // therefore match.
             inner->setEnabled(false);
             inner->move(100, 0);
             inner->add<tk::Rect>("r", 0x000000)->setSize(100, 100);
             auto* on = s.add<tk::Rect>("on", 0x000000);
             on->move(200, 0);
             on->setSize(100, 100);
         },
         {{50, 50, 0x999999}, {150, 50, 0x999999}, {250, 50, 0x000000}}},
        {"children clipped to a clipping node",
         [](tk::Stage& s) {
             auto* clip = s.add<tk::Node>("clip");
             clip->move(10, 10);
             clip->setSize(50, 50);
             // The clip ends at 60 in both directions, so the 200 wide child does not reach (100,
             // 100). The node called open has the same size but no clip, and its child does show
             // outside it, at (280, 100).
             clip->setClipChildren(true);
             clip->add<tk::Rect>("r", 0xFF0000)->setSize(200, 200);
             auto* open = s.add<tk::Node>("open");
             open->move(200, 10);
             open->setSize(50, 50);
             open->add<tk::Rect>("r", 0xFF0000)->setSize(100, 100);
         },
         {{30, 30, 0xFF0000}, {100, 100, 0xFFFFFF}, {280, 100, 0xFF0000}}},
        {"a scroller clips and scrolls its content",
         [](tk::Stage& s) {
             auto* scroller = s.add<tk::Scroller>("scroller");
             scroller->move(0, 100);
             scroller->setSize(100, 100);
             auto* content = scroller->content();
             content->add<tk::Rect>("top", 0xFF0000)->setSize(100, 100);
             auto* below = content->add<tk::Rect>("below", 0x0000FF);
             below->move(0, 100);
             below->setSize(100, 100);
             scroller->setContentSize(200);
             // Scrolling by 50 moves the red part to y 50 to 150 and the blue one to 150 to 250.
             // The clip keeps y 100 to 200 of that; without it red would show at y 50.
             scroller->setScrollPosition(50);
         },
         {{50, 120, 0xFF0000}, {50, 180, 0x0000FF}, {50, 250, 0xFFFFFF}, {50, 50, 0xFFFFFF}}},
    };
    for (const auto& c : cases) {
        // The stage is shared by the cases, so nodes of the previous one have to go first.
        stage.removeAllChildren();
        c.build(stage);
        QImage image = render();
        // Stops here on a wrong size, since the probes below would otherwise read outside the
        // image.
        ASSERT_EQ(image.size(), QSize(400, 300));
        for (const auto& p : c.probes) {
            EXPECT_TRUE(near(image.pixelColor(p.x, p.y), rgb(p.colour)))
                << c.what << " at " << p.x << "," << p.y;
        }
    }
}

TEST_F(Painting, PicturesInEachScaleMode) {
    struct Probe {
        int x, y;  // in the picture node; (-1, y) is just left of it
        std::uint32_t colour;
    };
    struct Case {
        tk::ScaleMode mode;
        std::vector<Probe> probes;
    };
    // A 200x100 picture (red | blue) in a 100x100 node.
    const std::vector<Case> cases{
        {tk::ScaleMode::Stretch, {{25, 5, 0xFF0000}, {75, 95, 0x0000FF}}},
        // Whole picture, 100x50, centred: white bars above and below.
        {tk::ScaleMode::Letterbox,
         {{50, 10, 0xFFFFFF}, {25, 50, 0xFF0000}, {75, 50, 0x0000FF}, {50, 90, 0xFFFFFF}}},
        // Covers the node, 200x100 centred and cropped: only the middle shows.
        {tk::ScaleMode::Zoom,
         {{5, 5, 0xFF0000}, {95, 95, 0x0000FF}, {-1, 50, 0xFFFFFF}, {101, 50, 0xFFFFFF}}},
        // Own size from the top-left corner, cropped at the node: the red half fills it.
        {tk::ScaleMode::None, {{5, 5, 0xFF0000}, {95, 95, 0xFF0000}, {101, 50, 0xFFFFFF}}},
    };
    for (const auto& c : cases) {
        stage.removeAllChildren();
        auto* pic = stage.add<tk::Picture>("pic", "Picture/halves.png");
        // Placed away from the image's edge so that the probes at -1 and 101 land on real pixels,
        // 99 and 201, and can show paint spilling out of the node.
        pic->move(100, 100);
        pic->setSize(100, 100);
        pic->setScaleMode(c.mode);
        QImage image = render();
        for (const auto& p : c.probes) {
            // Twice the default tolerance, as these pixels may have been scaled.
            EXPECT_TRUE(near(image.pixelColor(100 + p.x, 100 + p.y), rgb(p.colour), 12))
                << "mode " << static_cast<int>(c.mode) << " at " << p.x << "," << p.y;
        }
    }
}

TEST_F(Painting, PicturesUseEveryPixelOfAHighDensityDevice) {
    // One-pixel stripes, shown at half their size on a device of twice the pixels: copied 1:1.
    writePng(QString::fromStdString(path("package/Picture/stripes.png")), {200, 100},
             [](int x, int) { return x % 2 == 0 ? QColor(0, 0, 0) : QColor(255, 255, 255); });
    auto* pic = stage.add<tk::Picture>("pic", "Picture/stripes.png");
    pic->setSize(100, 50);
    // 200x100 real pixels with a ratio of 2 give a drawing area of 100x50 units, exactly the size
    // of the picture node.
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // Red is neither of the stripe colours, so a pixel left unpainted fails whichever stripe it
    // belongs to.
    image.fill(Qt::red);
    {
        // The inner block ends the QPainter before the image's pixels are read.
        QPainter p(&image);
        const QRect area(0, 0, 100, 50);
        painter->paintItems(p, painter->collect(stage, QTransform(), area), area);
    }
    // Neighbouring pairs at the left edge, the middle and the right edge. Even columns must be
    // black and odd ones white; smoothing or a shift of one pixel would turn them grey or swap
    // them.
    for (int x : {0, 1, 50, 51, 198, 199}) {
        const QColor expected = x % 2 == 0 ? QColor(0, 0, 0) : QColor(255, 255, 255);
        EXPECT_TRUE(near(image.pixelColor(x, 40), expected, 12))
            << "x " << x << ": " << image.pixelColor(x, 40).name().toStdString();
    }
}

TEST_F(Painting, PicturesFromPrivateStorageAndReplacedFilesAreRedrawn) {
    ASSERT_TRUE(storage->writeFile("news/picture", {}));  // makes the folder
    // The real path on disk, so that the test can replace the file without going through the
    // storage.
    std::string file = *storage->localPath("news/picture");
    writePng(QString::fromStdString(file), {20, 20}, [](int, int) { return QColor(0, 200, 0); });
    auto* pic = stage.add<tk::Picture>("news", "app-storage:/news/picture");
    pic->setSize(100, 100);
    // This first render also gives the painter the chance to cache the picture; without it the
    // replacements below would prove nothing.
    EXPECT_TRUE(near(render().pixelColor(50, 50), QColor(0, 200, 0)));

    // The same path with new content, put in place by rename as downloads are (even within the
    // same millisecond and at the same byte size): decoded again, not served from the cache.
    const QString part = QString::fromStdString(file + ".part");
    // Gives the new file the old one's time, then renames it over the old one. The time must be
    // copied first, because the rename removes the file it is read from.
    auto replace = [&] {
        // The old file's time, as a write within the same clock tick would leave it.
        std::filesystem::last_write_time(part.toStdString(),
                                         std::filesystem::last_write_time(file));
        ASSERT_EQ(std::rename(part.toStdString().c_str(), file.c_str()), 0);
    };
    writePng(part, {20, 21}, [](int, int) { return QColor(200, 0, 200); });
    replace();
    EXPECT_TRUE(near(render().pixelColor(50, 50), QColor(200, 0, 200)));

    // Downloaded pictures have no suffix: a JPEG is found by its content, other bytes are none.
    QImage jpeg(20, 22, QImage::Format_RGB32);
    jpeg.fill(QColor(0, 0, 220));
    // The format is named because Qt cannot tell it from the suffix ".part".
    ASSERT_TRUE(jpeg.save(part, "JPEG"));
    replace();
    EXPECT_TRUE(near(render().pixelColor(50, 50), QColor(0, 0, 220)));
    // These bytes cannot be decoded. The background must show, not the picture that was there
    // before.
    ASSERT_TRUE(storage->writeFile("news/picture", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}));
    EXPECT_TRUE(near(render().pixelColor(50, 50), Qt::white));

    // Missing pictures and unsafe addresses paint nothing.
    pic->setSource("Picture/none.png");
    EXPECT_TRUE(near(render().pixelColor(50, 50), Qt::white));
    // Taken from the data folder, this path would lead to halves.png, which does exist. White
    // therefore means that the address was turned down, not that a file was absent.
    pic->setSource("app-storage:/../package/Picture/halves.png");
    EXPECT_TRUE(near(render().pixelColor(50, 50), Qt::white));
}

TEST_F(Painting, ChineseAndEnglishTextDrawInTheCjkFont) {
    // Without the font, the glyph checks below would have no meaning, so the test stops here.
    ASSERT_TRUE(desktop::AppFont::available());
    // QFontInfo reports the font Qt actually found, whereas the QFont itself would just repeat the
    // family asked for.
    EXPECT_EQ(QFontInfo(desktop::AppFont::font(40, false)).family(), "Noto Sans CJK SC");

    // The labels are 60 high and start 80 apart, so their ink can be looked at in separate strips.
    auto label = [&](const std::string& text, double y) {
        auto* l = stage.add<tk::Label>("l", text);
        l->move(10, y);
        l->setSize(380, 60);
        l->setFontSize(40);
        l->setColor(0x000000);
        return l;
    };
    label("汉字学习", 0);
    label("\u25A1\u25A1\u25A1\u25A1", 80);  // what a missing glyph looks like
    label("Hello", 160);
    QImage image = render();
    image.save(QString::fromStdString(path("text.png")));

    Ink chinese = inkIn(image, QRect(0, 0, 400, 70));
    Ink boxes = inkIn(image, QRect(0, 80, 400, 70));
    Ink english = inkIn(image, QRect(0, 160, 400, 70));
    // Low bounds that rule out a blank or nearly blank line without fixing the exact shape of the
    // glyphs.
    EXPECT_GT(chinese.count, 400);
    EXPECT_GT(english.count, 200);
    EXPECT_GT(boxes.count, 200);
    // Four 40 px characters side by side.
    EXPECT_NEAR(chinese.bounds.width(), 160, 16);
    // Real glyphs, not four outlined boxes: compare pixel by pixel.
    int differing = 0;
    for (int y = 0; y < 70; ++y) {
        for (int x = 0; x < 400; ++x) {
            // Compares a pixel of the Chinese line with the one 80 rows lower, at the same place
            // in the line of boxes. If the characters were drawn as boxes too, the two lines would
            // nearly coincide and differing would stay close to 0.
            bool a = !near(image.pixelColor(x, y), Qt::white, 60);
            bool b = !near(image.pixelColor(x, y + 80), Qt::white, 60);
            differing += a != b;
        }
    }
    EXPECT_GT(differing, chinese.count / 2);
}

TEST_F(Painting, TextAlignmentWrappingAndTheMeasurerAgree) {
    desktop::QtTextMeasurer measurer;
    const std::string word = "Speak English";
    // The measured width serves below as the expected width of the painted ink, which ties the
    // measurer to the painter.
    const double width = measurer.textWidth(word, 30, false);
    EXPECT_GT(width, 100);
    // Chinese characters are as wide as the font size: two at 30 px make 60.
    EXPECT_NEAR(measurer.textWidth("中文", 30, false), 60, 2);
    EXPECT_GT(measurer.textWidth(word, 30, true), width);
    EXPECT_GT(measurer.lineHeight(30), 30);

    struct Case {
        tk::TextAlign align;
        tk::VerticalAlign valign;
        double inkLeft;  // expected left edge of the ink, in the 400x200 label
        // Whether the ink starts below y 100, the middle of the label. Text in the middle is false
        // as well, because it straddles that line and starts above it.
        bool bottomHalf;
    };
    const std::vector<Case> cases{
        {tk::TextAlign::Left, tk::VerticalAlign::Top, 0, false},
        {tk::TextAlign::Center, tk::VerticalAlign::Middle, (400 - width) / 2, false},
        {tk::TextAlign::Right, tk::VerticalAlign::Bottom, 400 - width, true},
    };
    for (const auto& c : cases) {
        stage.removeAllChildren();
        auto* l = stage.add<tk::Label>("l", word);
        l->setSize(400, 200);
        l->setFontSize(30);
        l->setAlign(c.align);
        l->setVerticalAlign(c.valign);
        Ink ink = inkIn(render(), QRect(0, 0, 400, 200));
        ASSERT_GT(ink.count, 0);
        // Glyphs have a little space at their sides, so the ink may start a few pixels away from
        // the computed edge.
        EXPECT_NEAR(ink.bounds.left(), c.inkLeft, 5) << static_cast<int>(c.align);
        EXPECT_NEAR(ink.bounds.width(), width, 6) << static_cast<int>(c.align);
        if (c.valign == tk::VerticalAlign::Middle) {
            EXPECT_NEAR(ink.bounds.center().y(), 100, 12);
        }
        EXPECT_EQ(ink.bounds.top() > 100, c.bottomHalf);
    }

    // Wrapping at the width, one line height apart; without wrapping one long line, not elided.
    const std::string sentence = "我们每天练习说英语，一句一句地跟读，慢慢就能说得流利了。";
    stage.removeAllChildren();
    auto* wrapped = stage.add<tk::Label>("wrapped", sentence);
    wrapped->setSize(200, 300);
    wrapped->setFontSize(20);
    wrapped->setWrap(true);
    wrapped->setLineHeight(1.5);
    // Looks across the full 400 px, beyond the label's 200, so that text running over its width
    // would be noticed.
    Ink w = inkIn(render(), QRect(0, 0, 400, 300));
    EXPECT_LE(w.bounds.right(), 201);
    // The sentence has 28 full-width characters, about 560 px at size 20. That is 2.8 widths, so 3
    // lines, and the ink should be about 2 * 30 + 20 = 80 px high.
    int lines = static_cast<int>(std::ceil(measurer.textWidth(sentence, 20, false) / 200));
    EXPECT_NEAR(w.bounds.height(), (lines - 1) * 30 + 20, 8);
    // The measurer counts the lines the painter draws, words kept whole where they fit.
    const std::vector<std::pair<std::string, double>> texts{
        {sentence, 200},
        {"Could you make it with oat milk, please? Thank you so much.", 200},
        {"短\nThose blueberry muffins look good.", 150}};
    // Dividing the text's width by the label's is not enough for these: the English words are kept
    // whole, and the last text has a line break after one character.
    for (const auto& [text, at] : texts) {
        wrapped->setText(text);
        wrapped->setSize(at, 300);
        wrapped->setWrap(true);
        const int counted = measurer.wrappedLines(text, 20, false, at);
        Ink drawn = inkIn(render(), QRect(0, 0, 400, 300));
        // The first line accounts for the 20 px of the font size and each further one adds 30. The
        // slack of 10 is well below one line, so a miscount by one still fails.
        EXPECT_NEAR(drawn.bounds.height(), (counted - 1) * 30 + 20, 10) << text;
    }
    wrapped->setText(sentence);
    wrapped->setSize(200, 300);

    wrapped->setWrap(false);
    // On a single line the sentence is about 560 px long, more than both the label and the 400 px
    // image, so its ink must come close to the last column, 399.
    Ink one = inkIn(render(), QRect(0, 0, 400, 300));
    EXPECT_LT(one.bounds.height(), 30);
    EXPECT_GE(one.bounds.right(), 390);  // runs on past the width: nothing is cut
}

TEST_F(Painting, SlidersSpinnersAndVideo) {
    auto* slider = stage.add<tk::Slider>("slider");
    slider->setSize(200, 40);
    slider->setRange(0, 10);
    QImage low = render();
    // No value has been set yet, and the knob is expected at the low end of the range. The colours
    // come from the slider's own fields, so the test does not depend on their values.
    EXPECT_TRUE(near(low.pixelColor(20, 20), rgb(slider->thumbColor)));  // the knob on the left
    EXPECT_TRUE(near(low.pixelColor(150, 20), rgb(slider->trackColor)));
    slider->setValue(10);
    QImage high = render();
    // At the top of the range the knob sits at the right end, and the bar to its left has the fill
    // colour.
    EXPECT_TRUE(near(high.pixelColor(180, 20), rgb(slider->thumbColor)));
    EXPECT_TRUE(near(high.pixelColor(100, 20), rgb(slider->fillColor)));

    // A spinner turns with time and keeps the window painting.
    stage.removeAllChildren();
    auto* busy = stage.add<tk::BusyIndicator>("busy");
    busy->color = 0x000000;
    busy->setSize(100, 100);
    QImage first = render();
    // animating() tells about the latest render: true once a spinner was painted, and false again
    // after the render below that has none.
    EXPECT_TRUE(painter->animating());
    EXPECT_GT(inkIn(first, QRect(0, 0, 100, 100)).count, 100);
    // The scheduler is virtual, so the spinner can only turn when time is moved by hand like this.
    scheduler.advance(250);
    EXPECT_NE(render(), first);

    // The latest video picture, letterboxed.
    stage.removeAllChildren();
    auto* video = stage.add<tk::VideoSurface>("video");
    video->setSize(100, 100);
    auto frame = std::make_shared<device::VideoFrame>();
    // The frame is 4x2, so it needs 8 pixels of four bytes each. Fitted into 100x100 it becomes
    // 100x50 and covers y 25 to 75, which puts (50, 50) in the picture and (50, 10) in the bar
    // above it.
    frame->width = 4;
    frame->height = 2;
    for (int i = 0; i < 8; ++i) {
        frame->rgba.insert(frame->rgba.end(), {0, 180, 0, 255});
    }
    video->setFrame(frame);
    QImage shown = render();
    EXPECT_FALSE(painter->animating());  // the spinner is gone
    EXPECT_TRUE(near(shown.pixelColor(50, 50), QColor(0, 180, 0), 10));
    EXPECT_TRUE(near(shown.pixelColor(50, 10), Qt::white));
    video->clear();
    // After clear() the last frame must be gone as well, leaving the plain background.
    EXPECT_TRUE(near(render().pixelColor(50, 50), Qt::white));
}

TEST_F(Painting, ScreenshotOfATestTree) {
    stage.removeAllChildren();
    // Puts the node types together as on a small screen. The test itself checks just the bar's
    // colour and the image sizes; the rest is there to be looked at in the saved picture.
    auto* bg = stage.add<tk::Rect>("bg", 0xF4F7FB);
    bg->setSize(400, 300);
    auto* bar = stage.add<tk::Rect>("bar", 0x2D9CDB);
    bar->setSize(400, 56);
    auto* title = stage.add<tk::Label>("title", "口语练习 Speaking");
    title->setSize(400, 56);
    title->setFontSize(26);
    title->setBold(true);
    title->setColor(0xFFFFFF);
    title->setAlign(tk::TextAlign::Center);
    title->setVerticalAlign(tk::VerticalAlign::Middle);
    const tk::ScaleMode modes[] = {tk::ScaleMode::Stretch, tk::ScaleMode::Letterbox,
                                   tk::ScaleMode::Zoom, tk::ScaleMode::None};
    const char* names[] = {"拉伸", "完整", "裁切", "原始"};
    for (int i = 0; i < 4; ++i) {
        auto* card = stage.add<tk::Rect>("card", 0xFFFFFF);
        // Cards are 86 wide and 97 apart, which leaves gaps of 11. The last one runs from 303 to
        // 389 and still fits the 400 px stage.
        card->move(12 + i * 97, 76);
        card->setSize(86, 130);
        card->setCornerRadius(10);
        card->setStroke(0xD0D7E2, 2);
        auto* pic = card->add<tk::Picture>("pic", "Picture/halves.png");
        // Relative to the card: 8 + 70 + 8 fills its width of 86.
        pic->move(8, 8);
        pic->setSize(70, 70);
        pic->setScaleMode(modes[i]);
        auto* caption = card->add<tk::Label>("caption", names[i]);
        caption->move(0, 90);
        caption->setSize(86, 30);
        caption->setFontSize(20);
        caption->setAlign(tk::TextAlign::Center);
    }
    auto* note =
        stage.add<tk::Label>("note", "每天说一点，进步看得见。Practise a little every day.");
    note->move(12, 220);
    note->setSize(376, 70);
    note->setFontSize(18);
    note->setWrap(true);
    note->setColor(0x555555);
    QImage image = render();
    // Written into the build tree for review, never into the folder the test was started from.
    QString file = QDir(TEST_OUTPUT_DIR).absoluteFilePath("window_test_tree.png");
    ASSERT_TRUE(image.save(file));
    // This point is in the bar but above the title, whose 26 px text is centred in the 56 px
    // height and starts at about y 15.
    EXPECT_TRUE(near(image.pixelColor(200, 10), rgb(0x2D9CDB), 3));
    // Twice the size for a sharper look: rendering does not depend on any window.
    QImage big = painter->renderToImage(stage, 2);
    EXPECT_EQ(big.size(), QSize(800, 600));
    // The same point as before in doubled coordinates: (200, 10) becomes (400, 20).
    EXPECT_TRUE(near(big.pixelColor(400, 20), rgb(0x2D9CDB), 3));
}

TEST(DeviceProfiles, NamedProfilesAndTheErrorForUnknownNames) {
    struct Case {
        std::string name;
        double width, height;
        std::string os;
    };
    const std::vector<Case> cases{
        {"phone", 750, 1334, "Android 13"}, {"tall", 1080, 2340, "Android 14"},
        {"iphone", 750, 1334, "iOS 16"},    {"pad", 1536, 2048, "iPadOS 16"},
        {"phone6s", 1242, 2208, "iOS 16"},  {"phone4", 640, 960, "iOS 16"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto p = desktop::DeviceProfile::named(c.name, error);
        ASSERT_TRUE(p.has_value()) << c.name;
        EXPECT_EQ(p->width, c.width);
        EXPECT_EQ(p->height, c.height);
        EXPECT_EQ(p->osName, c.os);
        EXPECT_TRUE(error.empty());
    }
    EXPECT_EQ(desktop::DeviceProfile::defaultProfile().name, "phone");
    std::string error;
    // An unknown name gives no profile, and the error must repeat that name and list the known
    // ones, so that the user can pick another. The table above doubles as that list.
    EXPECT_FALSE(desktop::DeviceProfile::named("watch", error).has_value());
    EXPECT_NE(error.find("watch"), std::string::npos);
    for (const auto& c : cases) {
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }
}

TEST(WindowScale, FitsTheMonitorKeepingTheAspect) {
    struct Case {
        double w, h;
        QSize available;
        // A range instead of an exact scale, so that the margin kept around the window may change
        // a little.
        double low, high;
    };
    // For the first monitor the height decides: 1040 / 1334 is 0.78, while the range ends at 0.72,
    // so some of the screen has to stay free. On the largest one 2100 / 1334 would be 1.57, but
    // the scale stops at 1.
    const std::vector<Case> cases{
        {750, 1334, {1920, 1040}, 0.66, 0.72},                                    // a 1080p monitor
        {750, 1334, {2560, 1400}, 0.9, 0.96},   {750, 1334, {3840, 2100}, 1, 1},  // never enlarged
        {1536, 2048, {1920, 1040}, 0.43, 0.47},                                   // the tablet
        {1080, 2340, {1920, 1040}, 0.38, 0.41},
    };
    for (const auto& c : cases) {
        double s = desktop::AppWindow::fitScale(c.w, c.h, c.available);
        EXPECT_GE(s, c.low) << c.w << "x" << c.h;
        EXPECT_LE(s, c.high) << c.w << "x" << c.h;
        // Whatever the range says, the scaled window must fit in both directions.
        EXPECT_LE(c.w * s, c.available.width());
        EXPECT_LE(c.h * s, c.available.height());
    }
}

// A real window on the offscreen platform over a stage on Qt's event loop.
class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() { guiApp(); }

    desktop::QtScheduler scheduler;
    tk::Stage stage{scheduler, 400, 300};
    // Without a package or a storage, which is enough here because these tests show no pictures.
    desktop::NodePainter painter{nullptr, nullptr, &scheduler};
    tk::Rect* button = nullptr;
    // What the button received, in order, as "type@x,y" in stage coordinates cut to whole numbers.
    std::vector<std::string> events;

    void SetUp() override {
        button = stage.add<tk::Rect>("button", 0xFF0000);
        button->move(100, 100);
        button->setSize(100, 50);
        for (const char* type : {"mouseDown", "mouseMove", "mouseUp", "click"}) {
            button->addEventListener(type, [this](tk::Event& e) {
                // The cast is unchecked. It relies on the four types listed above arriving as
                // pointer events, so do not add a type here that carries another kind of event.
                auto& p = static_cast<tk::PointerEvent&>(e);
                events.push_back(e.type() + "@" + std::to_string(static_cast<int>(p.stageX)) + "," +
                                 std::to_string(static_cast<int>(p.stageY)));
            });
        }
    }

    // The condition is never true, so spin() runs the event loop until the time is up.
    static void spinFor(int ms) {
        spin([] { return false; }, ms);
    }
    // Sends the event directly, so the window has handled it when this returns. As in Qt, button
    // is the one that changed and buttons are those still down afterwards: a release passes no
    // buttons, a move no button. The parameter hides the fixture's field of the same name.
    void mouse(desktop::AppWindow& w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
        QMouseEvent e(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &e);
    }
};

TEST_F(Window, MouseBecomesTouchesInStageCoordinates) {
    desktop::AppWindow window(stage, scheduler, painter, 0.5);
    window.show();
    ASSERT_TRUE(spin([&] { return window.isExposed(); }));
    EXPECT_EQ(window.size(), QSize(200, 150));

    // A move without a pressed button is no touch.
    mouse(window, QEvent::MouseMove, {70, 60}, Qt::NoButton, Qt::NoButton);
    mouse(window, QEvent::MouseButtonPress, {70, 60}, Qt::LeftButton, Qt::LeftButton);
    mouse(window, QEvent::MouseMove, {72, 61}, Qt::NoButton, Qt::LeftButton);
    mouse(window, QEvent::MouseButtonRelease, {72, 61}, Qt::LeftButton, Qt::NoButton);
    // Other buttons are ignored.
    mouse(window, QEvent::MouseButtonPress, {70, 60}, Qt::RightButton, Qt::RightButton);
    mouse(window, QEvent::MouseButtonRelease, {70, 60}, Qt::RightButton, Qt::NoButton);
    // Window positions are divided by the scale of 0.5: (70, 60) becomes (140, 120) and (72, 61)
    // becomes (144, 122), both on the button. The first move and the right button were over it too
    // and must leave no entry.
    EXPECT_EQ(events, (std::vector<std::string>{"mouseDown@140,120", "mouseMove@144,122",
                                                "mouseUp@144,122", "click@144,122"}));

    // A resized window keeps the aspect and centres the stage: 400x150 shows it at 0.5,
    // 100 pixels in from the left.
    window.resize(400, 150);
    // The scale is 0.5 before and after, so it is the offset that shows the resize has taken
    // effect: 400 - 400 * 0.5 leaves 200 spare, half of it on the left.
    ASSERT_TRUE(spin([&] { return window.scale() == 0.5 && window.toStage({100, 0}).x() == 0; }));
    EXPECT_DOUBLE_EQ(window.scale(), 0.5);
    // (170 - 100) / 0.5 = 140 across, and 60 / 0.5 = 120 down, where there is no offset.
    EXPECT_EQ(window.toStage({170, 60}), QPointF(140, 120));
}

TEST_F(Window, EscapeAndBackspaceAreTheBackKey) {
    desktop::AppWindow window(stage, scheduler, painter, 0.5);
    int backs = 0;
    stage.onBackKey = [&] { ++backs; };
    struct Case {
        int key;
        bool autoRepeat;
        // The running total after this key, not the presses it adds: the repeated Backspace and
        // the letter leave it at 2.
        int expected;
    };
    for (const Case& c : std::vector<Case>{{Qt::Key_Escape, false, 1},
                                           {Qt::Key_Backspace, false, 2},
                                           {Qt::Key_Backspace, true, 2},
                                           {Qt::Key_A, false, 2}}) {
        QKeyEvent e(QEvent::KeyPress, c.key, Qt::NoModifier, QString(), c.autoRepeat);
        QCoreApplication::sendEvent(&window, &e);
        EXPECT_EQ(backs, c.expected) << c.key;
    }
}

TEST_F(Window, AClickOnAScaledWindowLandsOnTheNodeATapWould) {
    // A grid of buttons over the whole stage, each telling its name when clicked.
    stage.removeAllChildren();
    std::string clicked;
    // 6 rows and 8 columns of 50 px cover the 400x300 stage without gaps, so a point on it always
    // has a cell.
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 8; ++col) {
            auto* cell =
                stage.add<tk::Rect>("cell" + std::to_string(row) + "_" + std::to_string(col));
            cell->move(col * 50, row * 50);
            cell->setSize(50, 50);
            cell->addEventListener("click",
                                   [&clicked, cell](tk::Event&) { clicked = cell->name(); });
        }
    }
    desktop::AppWindow window(stage, scheduler, painter, 1);
    window.show();
    ASSERT_TRUE(spin([&] { return window.isExposed(); }));
    // Smaller, larger, wider and taller than the stage's 400x300.
    for (QSize size : {QSize(200, 150), QSize(800, 600), QSize(1000, 300), QSize(300, 700)}) {
        window.resize(size);
        // The smaller ratio decides, and the spare room is split evenly. At 1000x300 the scale is
        // 1 with 300 px on the left; at 300x700 it is 0.75 with 237.5 px above.
        const double scale = std::min(size.width() / 400.0, size.height() / 300.0);
        ASSERT_TRUE(spin([&] { return window.size() == size && window.scale() == scale; }))
            << size.width();
        const QPointF offset((size.width() - 400 * scale) / 2, (size.height() - 300 * scale) / 2);
        // Several points lie one pixel from the lines between cells, such as 199 and 201 beside x
        // 200. A small error in the scale or the offset would hit the neighbouring cell.
        for (QPointF at : {QPointF(10, 10), QPointF(199, 149), QPointF(201, 151), QPointF(390, 290),
                           QPointF(149, 51)}) {
            // The stage's own hit test, given stage coordinates, decides which cell is right; the
            // window has to reach the same one from window coordinates.
            tk::Node* expected = stage.hitTest(at.x(), at.y());
            ASSERT_NE(expected, nullptr);
            const QPointF pos = offset + at * scale;
            // Otherwise a click that got lost could pass on the name left by the previous point.
            clicked.clear();
            mouse(window, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
            mouse(window, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
            EXPECT_EQ(clicked, expected->name())
                << size.width() << "x" << size.height() << " at " << at.x() << "," << at.y();
        }
    }
}

TEST_F(Window, KeysDriveTheirControlsAndTheWheelScrolls) {
    tk::KeyMap keys(stage);
    keys.bindTouch("space", {"button"});
    keys.bindTouch("r", {"button"});
    auto* list = stage.add<tk::Scroller>("list");
    // Covers the stage from y 200 to 300, below the button, so touches on the button and the wheel
    // over the list do not mix.
    list->move(0, 200);
    list->setSize(400, 100);
    list->setContentSize(1000);
    desktop::AppWindow window(stage, scheduler, painter, 0.5);
    window.setControls(&keys, nullptr);
    // The repeat flag marks events that come from holding a key down, which must not count as new
    // presses or releases.
    auto key = [&](QEvent::Type type, int code, bool repeat = false) {
        QKeyEvent e(type, code, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(&window, &e);
    };
    // Space taps; a key held down repeats without tapping again.
    key(QEvent::KeyPress, Qt::Key_Space);
    key(QEvent::KeyRelease, Qt::Key_Space, true);
    key(QEvent::KeyPress, Qt::Key_Space, true);
    key(QEvent::KeyRelease, Qt::Key_Space);
    // The touch lands on the middle of the button: 100 + 100 / 2 = 150 and 100 + 50 / 2 = 125. The
    // two repeated events add nothing.
    EXPECT_EQ(events,
              (std::vector<std::string>{"mouseDown@150,125", "mouseUp@150,125", "click@150,125"}));
    // R is held while it is down; the mouse waits meanwhile.
    events.clear();
    key(QEvent::KeyPress, Qt::Key_R);
    mouse(window, QEvent::MouseButtonPress, {70, 60}, Qt::LeftButton, Qt::LeftButton);
    // The mouse press at (70, 60) would also hit the button, at (140, 120), so a second mouseDown
    // would show up here if it were let through.
    EXPECT_EQ(events, (std::vector<std::string>{"mouseDown@150,125"}));
    key(QEvent::KeyRelease, Qt::Key_R);
    // Letting go of R adds mouseUp and click to the mouseDown above.
    EXPECT_EQ(events.size(), 3u);
    // A notch of the wheel down over the list scrolls it down; up brings it back.
    auto wheel = [&](QPoint angle, QPoint pixels) {
        // At half size, window position (100, 125) is (200, 250) on the stage, which is inside the
        // list.
        QWheelEvent e(QPointF(100, 125), window.mapToGlobal(QPointF(100, 125)), pixels, angle,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &e);
    };
    wheel({0, -120}, {});
    const double notch = list->scrollPosition();
    // The distance per notch is left open, as long as it is a clearly visible step.
    EXPECT_GT(notch, 50);
    wheel({0, 120}, {});
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 0);
    // A touchpad's pixels are window pixels: 30 of them are 60 on this half-size window.
    wheel({0, -90}, {0, -30});
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 60);
}

TEST(WindowSize, ARememberedSizeIsReadBackAndTheOtherSettingsStay) {
    QTemporaryDir dir;
    const std::string data = dir.path().toStdString();
    {
        // The inner block closes the file, so its text is on disk before it is read.
        std::ofstream out(data + "/settings.conf");
        // The size is set twice, with different spacing. Both lines must give way to a single new
        // one, while the comment and the device line stay.
        out << "# mine\ndevice = pad\nwindow_size = 10x10\nwindow_size=11x11\n";
    }
    desktop::WindowSizeMemory memory(data);
    ASSERT_TRUE(memory.remember(640, 900));
    device::Settings settings;
    // Read back through the real settings loader, so that what is written and what is understood
    // cannot drift apart.
    ASSERT_TRUE(settings.load({"--data-dir", data})) << settings.error();
    EXPECT_EQ(settings.windowSize(), (std::pair{640, 900}));
    EXPECT_EQ(settings.deviceProfile(), "pad");
    std::ifstream in(data + "/settings.conf");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares the whole text, which also catches a leftover old size or a lost line that the
    // loader would not report.
    EXPECT_EQ(text, "# mine\ndevice = pad\nwindow_size = 640x900\n");
    // A folder without the file gets one.
    QTemporaryDir fresh;
    ASSERT_TRUE(desktop::WindowSizeMemory(fresh.path().toStdString()).remember(300, 500));
    // The same settings object is loaded again, so the new size must replace the 640x900 from
    // before.
    ASSERT_TRUE(settings.load({"--data-dir", fresh.path().toStdString()})) << settings.error();
    EXPECT_EQ(settings.windowSize(), (std::pair{300, 500}));
}

TEST_F(Window, PaintsWhenExposedAndWhenTheStageChangesOnly) {
    desktop::AppWindow window(stage, scheduler, painter, 0.5);
    window.show();
    ASSERT_TRUE(spin([&] { return window.isExposed() && window.paintCount() > 0; }));
    // Gives paints that still follow from showing the window time to happen before the count is
    // taken as settled.
    spinFor(100);
    // Nothing changes: no paints over several frames.
    int settled = window.paintCount();
    spinFor(150);
    EXPECT_EQ(window.paintCount(), settled);
    // One change of the stage must lead to one paint. The wait after it is there to catch further
    // paints, which would make the count rise by more than 1.
    button->setFillColor(0x00FF00);
    ASSERT_TRUE(spin([&] { return window.paintCount() > settled; }, 500));
    spinFor(100);
    EXPECT_EQ(window.paintCount(), settled + 1);
}

TEST(WindowDriving, OnOffscreenTheSchedulersTimerRunsTheFrames) {
    // This test has no fixture to do this for it.
    guiApp();
    desktop::QtScheduler scheduler;
    tk::Stage stage(scheduler, 100, 100);
    desktop::NodePainter painter(nullptr, nullptr, &scheduler);
    desktop::AppWindow window(stage, scheduler, painter, 1);
    window.show();
    QElapsedTimer t;
    t.start();
    // The time limit keeps a window that is never exposed from hanging the test.
    while (!window.isExposed() && t.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_FALSE(scheduler.displayDriven());
    int frames = 0;
    auto id = scheduler.addFrameCallback([&] { ++frames; });
    t.restart();
    while (t.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    scheduler.removeFrameCallback(id);
    // Between 5 and 16 frames in 200 ms is 25 to 80 a second. The lower bound leaves room for a
    // busy machine; the upper one catches a callback that runs on every turn of the loop.
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 16);
}
