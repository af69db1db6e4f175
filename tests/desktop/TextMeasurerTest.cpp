// The desktop text measurer against what the window's painter draws: the ink of a word lies
// inside the width measured for it, at the tile's sizes and when the window is scaled, and a word
// tile is exactly that width plus its padding.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/Config.h"
#include "app/views/CustomRender/Render2.h"
#include "desktop/AppFont.h"
#include "desktop/DesktopPackageFiles.h"
#include "desktop/DesktopPrivateStorage.h"
#include "desktop/GuiTestApp.h"
#include "desktop/NodePainter.h"
#include "desktop/QtTextMeasurer.h"
#include "device/Services.h"
#include "toolkit/Label.h"
#include "toolkit/Rect.h"
#include "toolkit/Stage.h"
#include "toolkit/VirtualScheduler.h"

namespace {

// Columns of `image` holding a pixel clearly darker than white, as [first, last].
struct Columns {
    int first = -1, last = -1;
};
Columns inkColumns(const QImage& image) {
    Columns c;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor p = image.pixelColor(x, y);
            if (std::min({p.red(), p.green(), p.blue()}) < 200) {
                if (c.first < 0) {
                    c.first = x;
                }
                c.last = x;
                break;
            }
        }
    }
    return c;
}

const std::vector<std::string> kWords{"Morning!",   "What",    "I",     "you?",
                                      "Hello,",     "friend.", "WAVE",  "jiffy",
                                      "Tomorrow's", "中文",    "latte,"};

}  // namespace

class MeasuredText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { guiApp(); }

    tk::VirtualScheduler scheduler;
    tk::Stage stage{scheduler, 800, 200};
    QTemporaryDir dir;
    std::unique_ptr<desktop::DesktopPackageFiles> package;
    std::unique_ptr<desktop::DesktopPrivateStorage> storage;
    std::unique_ptr<desktop::NodePainter> painter;
    desktop::QtTextMeasurer measurer;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        package =
            std::make_unique<desktop::DesktopPackageFiles>((dir.path() + "/package").toStdString());
        storage =
            std::make_unique<desktop::DesktopPrivateStorage>((dir.path() + "/data").toStdString());
        painter = std::make_unique<desktop::NodePainter>(package.get(), storage.get(), &scheduler);
        auto* page = stage.add<tk::Rect>("page", 0xFFFFFF);
        page->setSize(800, 200);
    }
};

TEST_F(MeasuredText, TheInkOfAWordLiesInsideItsMeasuredWidth) {
    const double left = 40;
    for (const double size : {30.0, 34.0, 52.2}) {
        for (const bool bold : {false, true}) {
            for (const std::string& word : kWords) {
                SCOPED_TRACE(word + " at " + std::to_string(size) + (bold ? " bold" : ""));
                const double width = measurer.textWidth(word, size, bold);
                // Only a glyph that reaches past its own advance (the hook of a j) may ink
                // outside, and only by that overhang.
                const QFontMetricsF metrics(desktop::AppFont::font(size, bold));
                const QString text = QString::fromStdString(word);
                const double before = std::max(0.0, -metrics.leftBearing(text.front()));
                const double after = std::max(0.0, -metrics.rightBearing(text.back()));
                auto* label = stage.add<tk::Label>("word", word);
                label->setColor(0x000000);
                label->setFontSize(size);
                label->setBold(bold);
                label->move(left, 20);
                label->setSize(700, 160);
                for (const double scale : {1.0, 1.5}) {
                    const Columns ink = inkColumns(painter->renderToImage(stage, scale));
                    ASSERT_GE(ink.first, 0);
                    // A pixel of antialiasing either side, no more.
                    EXPECT_GE(ink.first, (left - before) * scale - 1) << scale;
                    EXPECT_LE(ink.last, (left + width + after) * scale + 1) << scale;
                    // And the measure is the word's, not a generous guess.
                    EXPECT_GT(ink.last - ink.first + 1, (width - 0.25 * size) * scale) << scale;
                }
                stage.deferDelete(stage.removeChild(label));
                scheduler.runPending();
            }
        }
    }
}

TEST_F(MeasuredText, AWordTileIsItsDrawnWordPlusItsPadding) {
    device::Services services;
    services.textMeasurer = &measurer;
    device::Services::install(services);
    Config::systemWidth = 717;
    for (const std::string& word : kWords) {
        SCOPED_TRACE(word);
        auto* tile = stage.add<Render2>(34);
        tile->setData(tk::Value::object({{"word", word}}), 0);
        tile->move(30, 40);
        tile->setSize(tile->localNum(), 64);
        const double text = measurer.textWidth(word, 34, true);
        EXPECT_DOUBLE_EQ(tile->localNum(), text + 717.0 / 50);
        EXPECT_DOUBLE_EQ(tile->width(), tile->localNum());
        // The word alone on the page: its ink lies inside the tile, clear of both edges, and
        // centred in it.
        tile->backRect->setVisible(false);
        const Columns ink = inkColumns(painter->renderToImage(stage));
        ASSERT_GE(ink.first, 0);
        EXPECT_GE(ink.first, 30 + 1);
        EXPECT_LE(ink.last, 30 + tile->width() - 1);
        EXPECT_NEAR((ink.first + ink.last + 1) / 2.0, 30 + tile->width() / 2, 4);
        stage.deferDelete(stage.removeChild(tile));
        scheduler.runPending();
    }
    device::Services::install(device::Services{});
}
