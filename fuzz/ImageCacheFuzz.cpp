// The picture cache on a file from the network: a picture or nothing, never a crash or a huge
// allocation; a decoded picture has the size its header claims and fits the cache's bounds; one
// the fetch refuses as too large is not shown either; a scaled copy has the size asked for, and
// the copy kept on disk reads back as the one made.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "desktop/window/ImageCache.h"
#include "desktop/window/QtImageDecoder.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Image format plugins (JPEG, GIF) are found through the application's library paths.
    static QCoreApplication app(*argc, *argv);
    // The readers' complaints about damaged files would be most of the run's output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string base = "/dev/shm/ce-fuzz-image-" + std::to_string(::getpid());
    static const std::string path = base + "-image0";
    static const std::string folder = base + "-cache";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    QDir(QString::fromStdString(folder)).removeRecursively();

    desktop::ImageCache cache;
    cache.setDiskCache(folder);
    const QSize claimed = cache.naturalSize(path);
    // Copies: what the cache returns is valid only until its next call.
    const QImage image = cache.image(path);
    if (claimed.isValid() &&
        std::int64_t{claimed.width()} * claimed.height() > desktop::ImageCache::kMaxPixels) {
        FUZZ_CHECK(image.isNull());
    }
    if (desktop::QtImageDecoder().tooLarge(std::vector<std::uint8_t>(data, data + size))) {
        FUZZ_CHECK(image.isNull() && cache.info(path).tooLarge);
    }
    if (image.isNull()) {
        FUZZ_CHECK(cache.scaled(path, QSize(8, 8)).isNull());
        return 0;
    }
    FUZZ_CHECK(image.width() > 0 && image.height() > 0);
    FUZZ_CHECK(std::int64_t{image.width()} * image.height() <= desktop::ImageCache::kMaxPixels);
    FUZZ_CHECK(cache.heldBytes() <= desktop::ImageCache::kMemoryBytes);
    FUZZ_CHECK(image.format() == QImage::Format_ARGB32_Premultiplied);
    if (claimed.isValid()) {
        FUZZ_CHECK(image.size() == claimed);
    }
    FUZZ_CHECK(cache.naturalSize(path) == image.size());

    const QSize small(1 + image.width() % 37, 1 + image.height() % 23);
    QImage made = cache.scaled(path, small).copy();
    FUZZ_CHECK(made.size() == small);
    // Another cache (the next start) finds the same copy on disk.
    desktop::ImageCache next;
    next.setDiskCache(folder);
    FUZZ_CHECK(next.scaled(path, small) == made);
    FUZZ_CHECK(cache.heldBytes() <= desktop::ImageCache::kMemoryBytes);
    return 0;
}
