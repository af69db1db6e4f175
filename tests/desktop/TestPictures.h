#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

// A PNG file whose pixel at (x, y) is colour(x, y); its folder is made as needed.
inline void writePng(const QString& path, QSize size,
                     const std::function<QColor(int x, int y)>& colour) {
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixelColor(x, y, colour(x, y));
        }
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(image.save(path, "PNG"));
}
