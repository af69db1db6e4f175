#include "desktop/TextSpritePack.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desktop/DisplayList.h"
#include "desktop/GuiTestApp.h"
#include "desktop/NodePainter.h"
#include "toolkit/Label.h"
#include "toolkit/Node.h"
#include "toolkit/Rect.h"

namespace {

using desktop::TextSpritePack;

// Metrics follow from the text key alone, as a text's layout does.
TextSpritePack::Entry entry(const std::string& textKey, const std::string& spriteKey, QSize size,
                            QRgb fill) {
    TextSpritePack::Entry e;
    e.textKey = textKey;
    e.spriteKey = spriteKey;
    const double n = static_cast<double>(textKey.size());
    e.metrics.height = n * 1.5;
    e.metrics.ink = QRectF(-2.5, -1.25, n + 5, n + 2.5);
    e.sprite.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    e.sprite.image.fill(fill);
    // A pixel that tells rows apart.
    e.sprite.image.setPixel(size.width() - 1, size.height() - 1, qRgba(1, 2, 3, 255));
    e.sprite.offset = QPoint(-3, -2);
    e.sprite.background = qRgb(0xF3, 0xF7, 0xFA);
    return e;
}

class TextSpritePackTest : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath("texts").toStdString();
    }
    QTemporaryDir dir;
    std::string file;
};

TEST_F(TextSpritePackTest, ReadsBackWhatWasWrittenForItsStampOnly) {
    std::vector<TextSpritePack::Entry> entries = {entry("a", "1|ff0000", QSize(7, 3), 0xff336699),
                                                  entry("a", "2|ff0000", QSize(13, 5), 0x80402010),
                                                  entry("b", "1|00ff00", QSize(1, 1), 0)};
    ASSERT_TRUE(TextSpritePack::write(file, "fonts 1", entries));

    TextSpritePack pack;
    ASSERT_TRUE(pack.open(file, "fonts 1"));
    for (const auto& e : entries) {
        SCOPED_TRACE(e.textKey + " " + e.spriteKey);
        auto metrics = pack.metrics(e.textKey);
        ASSERT_TRUE(metrics);
        EXPECT_EQ(metrics->height, e.metrics.height);
        const auto* sprite = pack.sprite(e.textKey, e.spriteKey);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->offset, e.sprite.offset);
        EXPECT_EQ(sprite->background, e.sprite.background);
        EXPECT_EQ(sprite->image, e.sprite.image);
    }
    EXPECT_EQ(pack.metrics("a")->ink, entries[0].metrics.ink);
    EXPECT_EQ(pack.sprite("a", "3|ff0000"), nullptr);
    EXPECT_FALSE(pack.metrics("c"));

    // The pictures stay valid after the pack that read them is gone.
    QImage kept = pack.sprite("a", "2|ff0000")->image;
    pack = TextSpritePack();
    EXPECT_EQ(kept, entries[1].sprite.image);

    TextSpritePack other;
    EXPECT_FALSE(other.open(file, "fonts 2"));
    EXPECT_TRUE(other.empty());
    EXPECT_FALSE(other.open(file + ".missing", "fonts 1"));
}

TEST_F(TextSpritePackTest, ADamagedFileIsIgnoredWhole) {
    ASSERT_TRUE(TextSpritePack::write(
        file, "stamp",
        {entry("key", "s", QSize(4, 4), 0xffffffff), entry("k2", "s", QSize(2, 9), 0)}));
    QFile in(QString::fromStdString(file));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    in.close();

    struct Damage {
        const char* what;
        QByteArray bytes;
    };
    std::vector<Damage> damages;
    for (qsizetype cut :
         {qsizetype(0), qsizetype(5), qsizetype(20), whole.size() / 2, whole.size() - 1}) {
        damages.push_back({"cut short", whole.left(cut)});
    }
    QByteArray magic = whole;
    magic[0] = 'X';
    damages.push_back({"another magic", magic});
    // The entry count right after the magic and the stamp ("stamp": 4 + 5 bytes).
    QByteArray count = whole;
    count[8 + 9 + 3] = '\x7f';
    damages.push_back({"a count beyond the entries", count});
    // The first entry's pixel offset: the last 8 bytes of its record.
    const qsizetype firstRecordEnd = 8 + 9 + 4 + (4 + 3) + (4 + 1) + 40 + 20 + 8;
    QByteArray far = whole;
    far[firstRecordEnd - 2] = '\x01';
    damages.push_back({"pixels past the end", far});
    QByteArray odd = whole;
    odd[firstRecordEnd - 8] = static_cast<char>(odd[firstRecordEnd - 8] + 4);
    damages.push_back({"pixels off their alignment", odd});

    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        QFile out(QString::fromStdString(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(d.bytes);
        out.close();
        TextSpritePack pack;
        EXPECT_FALSE(pack.open(file, "stamp"));
        EXPECT_TRUE(pack.empty());
        EXPECT_FALSE(pack.metrics("key"));
    }
}

// The painter keeps a frame's texts in the pack; a painter of the next start draws the same
// frame from it without laying any text out, and lays out only what the pack does not hold.
class PainterTextPackTest : public TextSpritePackTest {
protected:
    void SetUp() override {
        TextSpritePackTest::SetUp();
        root.setSize(300, 200);
        back = root.add<tk::Rect>("back", 0xF3F7FA);
        back->setSize(300, 200);
        title = root.add<tk::Label>("title");
        title->setText("英语口语练习");
        title->setFontSize(30);
        title->setBold(true);
        title->setColor(0x222222);
        title->move(20, 10);
        title->setSize(260, 50);
        title->setAlign(tk::TextAlign::Center);
        auto* body = root.add<tk::Label>("body");
        body->setText("Practise every day: 每天练习一点点, and it adds up.");
        body->setFontSize(22);
        body->setWrap(true);
        body->setColor(0x3377AA);
        body->move(20, 70);
        body->setSize(260, 120);
    }

    // One frame at a scale and offset that put the labels' text origins on fractional pixels,
    // painted in two bands as a window repaints what changed.
    struct Frame {
        desktop::DisplayList list;
        QImage image;
    };
    Frame paint(desktop::NodePainter& painter) {
        Frame f;
        f.image = QImage(200, 140, QImage::Format_ARGB32_Premultiplied);
        f.image.fill(Qt::white);
        const QTransform toDevice =
            QTransform::fromScale(0.61, 0.61) * QTransform::fromTranslate(7.3, 9.45);
        f.list = painter.collect(root, toDevice, f.image.rect());
        QPainter p(&f.image);
        painter.paintItems(p, f.list, QRect(0, 0, 200, 61));
        painter.paintItems(p, f.list, QRect(0, 61, 200, 79));
        return f;
    }
    static int laidOut(const desktop::DisplayList& list) {
        return static_cast<int>(
            std::count_if(list.items().begin(), list.items().end(),
                          [](const auto& item) { return item.text && item.text->isLaidOut; }));
    }
    // How many pixels differ by more than `tolerance` in a channel.
    static int differing(const QImage& a, const QImage& b, int tolerance) {
        int count = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                const int far =
                    std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
                count += far > tolerance ? 1 : 0;
            }
        }
        return count;
    }

    tk::Node root{"root"};
    tk::Rect* back = nullptr;
    tk::Label* title = nullptr;
};

TEST_F(PainterTextPackTest, TheNextStartDrawsItsFirstFrameWithoutLayingTextOut) {
    desktop::NodePainter first(nullptr, nullptr, nullptr);
    first.setTextPack(file, "stamp");
    Frame shown = paint(first);
    EXPECT_EQ(laidOut(shown.list), 2);
    first.keepTexts(shown.list);

    desktop::NodePainter next(nullptr, nullptr, nullptr);
    next.setTextPack(file, "stamp");
    Frame again = paint(next);
    EXPECT_EQ(laidOut(again.list), 0);
    // The same pixels as drawing the text gives.
    EXPECT_EQ(differing(shown.image, again.image, 0), 0);
    QImage background(again.image.size(), QImage::Format_ARGB32_Premultiplied);
    background.fill(QColor(0xF3, 0xF7, 0xFA));
    EXPECT_GT(differing(again.image, background, 8), 300);

    // Another colour for the title: that label is laid out, and kept for the start after.
    title->setColor(0xFF3B30);
    Frame recoloured = paint(next);
    EXPECT_EQ(laidOut(recoloured.list), 1);
    next.keepTexts(recoloured.list);
    desktop::NodePainter third(nullptr, nullptr, nullptr);
    third.setTextPack(file, "stamp");
    EXPECT_EQ(laidOut(paint(third).list), 0);

    // Over another background the kept pixels would be wrong: the texts are laid out.
    back->setFillColor(0xFFFFFF);
    desktop::NodePainter otherBackground(nullptr, nullptr, nullptr);
    otherBackground.setTextPack(file, "stamp");
    EXPECT_EQ(laidOut(paint(otherBackground).list), 2);
    back->setFillColor(0xF3F7FA);

    // Other fonts: everything is laid out again.
    desktop::NodePainter otherFonts(nullptr, nullptr, nullptr);
    otherFonts.setTextPack(file, "other stamp");
    EXPECT_EQ(laidOut(paint(otherFonts).list), 2);
}

TEST_F(PainterTextPackTest, ALabelThatCannotBeKeptIsLaidOutAndNotTriedAgain) {
    // Half of the body's text lies over another colour.
    auto stripe = std::make_unique<tk::Rect>("stripe", 0xFFCC00);
    stripe->move(0, 70);
    stripe->setSize(60, 120);
    root.addChildAt(std::move(stripe), 1);

    desktop::NodePainter first(nullptr, nullptr, nullptr);
    first.setTextPack(file, "stamp");
    Frame shown = paint(first);
    first.keepTexts(shown.list);

    desktop::NodePainter next(nullptr, nullptr, nullptr);
    next.setTextPack(file, "stamp");
    Frame again = paint(next);
    EXPECT_EQ(laidOut(again.list), 1);
    // Its metrics came from the pack, which knows it is drawn anew.
    EXPECT_TRUE(std::all_of(again.list.items().begin(), again.list.items().end(),
                            [](const auto& item) { return !item.text || item.text->fromPack; }));
    EXPECT_EQ(differing(shown.image, again.image, 0), 0);
    // The pack already says all there is to say of this frame: it is not written again.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(file)));
    next.keepTexts(again.list);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
}

}  // namespace
