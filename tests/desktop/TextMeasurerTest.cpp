// The desktop text measurer against what the window's painter draws: the ink of a word lies
// inside the width measured for it, at the tile's sizes and when the window is scaled, and a word
// tile is exactly that width plus its padding.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/Config.h"
#include "app/views/CustomRender/Render2.h"
#include "desktop/GuiTestApp.h"
#include "desktop/store/DesktopPackageFiles.h"
#include "desktop/store/DesktopPrivateStorage.h"
#include "desktop/window/AppFont.h"
#include "desktop/window/NodePainter.h"
#include "desktop/window/QtTextMeasurer.h"
#include "desktop/window/TextBreaks.h"
#include "desktop/window/TextLayoutCache.h"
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

// A text longer than a label shows is measured as the label draws it: cut to the limit, with as
// many lines measured as are drawn.
TEST_F(MeasuredText, AnOverlongTextIsMeasuredAsItsLabelDrawsIt) {
    const std::size_t big = 256 * 1024;
    auto repeated = [big](const std::string& piece) {
        std::string text;
        while (text.size() < big) {
            text += piece;
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"without a break", std::string(big, 'x')},
        {"words", repeated("word ")},
        {"Chinese", repeated("长")},
        {"lines of one long word", repeated(std::string(900, 'm') + "\n")},
    };
    desktop::TextLayoutCache layouts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* label = stage.add<tk::Label>("long", c.text);
        label->setWrap(true);
        label->setFontSize(30);
        label->setSize(600, 100);
        EXPECT_LE(label->text().size(), tk::Label::kMaxTextBytes);
        const auto drawn = layouts.layout(*label);
        const double lineHeight = label->lineHeight() * label->fontSize();
        const int lines = measurer.wrappedLines(c.text, 30, false, 600);
        EXPECT_EQ(lines, static_cast<int>(std::lround(drawn->height / lineHeight)));
        EXPECT_GT(lines, 20);
        EXPECT_LT(lines, 2000);
        EXPECT_LE(measurer.textWidth(c.text, 30, false),
                  measurer.textWidth(label->text(), 30, false) + 1);
        stage.deferDelete(stage.removeChild(label));
        scheduler.runPending();
    }
}

// A word longer than kLongestWord gets a break opportunity that draws nothing; every other text is
// left as it is.
TEST(TextBreaks, OnlyARunWithoutABreakOpportunityGetsOneAndItTakesNoRoom) {
    guiApp();
    const qsizetype most = desktop::TextBreaks::kLongestWord;
    const QChar zwsp(0x200B);
    auto repeated = [](const QString& piece, int times) {
        QString text;
        for (int i = 0; i < times; ++i) {
            text += piece;
        }
        return text;
    };
    const std::vector<std::pair<const char*, QString>> unchanged = {
        {"words", repeated("Could I get a large latte, please? ", 400)},
        {"Chinese", repeated(QString::fromUtf8("我想要一杯大杯拿铁。"), 1000)},
        // A run ends where the next may begin: after the word's space.
        {"a word of the longest", "Hi " + QString(most - 1, 'a') + " there"},
    };
    for (const auto& [name, text] : unchanged) {
        EXPECT_EQ(desktop::TextBreaks::wrappable(text).toStdString(), text.toStdString()) << name;
    }
    const QString astral = QString::fromUtf8("\xF0\x9D\x90\x80");  // U+1D400, two UTF-16 units
    const std::vector<std::pair<const char*, QString>> broken = {
        {"one long word", "Hi " + QString(3 * most + 10, 'a') + " there"},
        {"two-unit characters after one", "a" + repeated(astral, static_cast<int>(most))},
    };
    for (const auto& [name, text] : broken) {
        SCOPED_TRACE(name);
        const QString made = desktop::TextBreaks::wrappable(text);
        EXPECT_GT(made.count(zwsp), 0);
        EXPECT_EQ(QString(made).remove(zwsp).toStdString(), text.toStdString());
        qsizetype run = 0;
        for (qsizetype i = 0; i < made.size(); ++i) {
            run = made[i] == zwsp || made[i] == ' ' ? 0 : run + 1;
            EXPECT_LE(run, most) << i;
            if (made[i] == zwsp) {
                EXPECT_FALSE(i + 1 < made.size() && made[i + 1].isLowSurrogate()) << i;
            }
        }
    }
    // On a line wide enough for all of it, the word is as wide as without the break.
    const QString word(most + 40, 'm');
    QTextLayout layout(desktop::TextBreaks::wrappable(word), desktop::AppFont::font(30, false));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    EXPECT_FALSE(layout.createLine().isValid());
    layout.endLayout();
    EXPECT_NEAR(line.naturalTextWidth(),
                QFontMetricsF(desktop::AppFont::font(30, false)).horizontalAdvance(word), 0.5);
}
