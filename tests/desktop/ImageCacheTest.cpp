#include "desktop/window/ImageCache.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/GuiTestApp.h"
#include "desktop/TestPictures.h"
#include "desktop/store/DesktopPrivateStorage.h"
#include "desktop/window/DisplayList.h"
#include "desktop/window/NodePainter.h"
#include "desktop/window/QtImageDecoder.h"
#include "toolkit/Picture.h"
#include "toolkit/Stage.h"
#include "toolkit/VirtualScheduler.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t crc32(const char* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * (3 - i)));
    }
}

// The PNG `png` with the width and height of its header replaced, its checksum made right.
std::string claimingSize(std::string png, std::uint32_t width, std::uint32_t height) {
    // Signature (8), then the header chunk: length (4), "IHDR", width, height, 5 more bytes, CRC.
    const std::size_t type = 12;
    EXPECT_EQ(png.substr(type, 4), "IHDR");
    putBigEndian(png, type + 4, width);
    putBigEndian(png, type + 8, height);
    putBigEndian(png, type + 17, crc32(png.data() + type, 17));
    return png;
}

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ce-images-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string picture(const std::string& name, QSize size) {
        const fs::path file = dir / name;
        writePng(QString::fromStdString(file.string()), size,
                 [](int x, int y) { return QColor(x * 7 % 256, y * 5 % 256, 90); });
        return file.string();
    }

    fs::path dir;
};

// A header may claim any size; one beyond the limit is no picture, and nothing is decoded.
TEST_F(ImageCacheTest, APictureClaimingAHugeSizeIsNoPicture) {
    const std::string honest = picture("honest.png", QSize(4, 4));
    const std::string png = readAll(honest);
    struct Case {
        const char* name;
        std::uint32_t width, height;
    };
    const std::vector<Case> cases = {
        {"60000 x 60000", 60000, 60000},
        {"one row of 2^31 - 1", 0x7FFFFFFF, 1},
        {"25 megapixels", 5000, 5000},
    };
    desktop::ImageCache cache;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::to_string(c.width) + "x" + std::to_string(c.height));
        std::ofstream(file, std::ios::binary) << claimingSize(png, c.width, c.height);
        EXPECT_FALSE(cache.naturalSize(file.string()).isValid());
        EXPECT_FALSE(cache.info(file.string()).natural.isValid());
        EXPECT_TRUE(cache.image(file.string()).isNull());
        EXPECT_TRUE(cache.scaled(file.string(), QSize(100, 100)).isNull());
        EXPECT_EQ(cache.heldBytes(), 0u);
    }
    // The same bytes with their own size are a picture; scaled beyond the limit they are not.
    EXPECT_EQ(cache.naturalSize(honest), QSize(4, 4));
    EXPECT_EQ(cache.scaled(honest, QSize(40, 40)).size(), QSize(40, 40));
    EXPECT_TRUE(cache.scaled(honest, QSize(5000, 5000)).isNull());
}

// Memory that runs out while a picture is decoded or scaled leaves that picture unshown. Run in
// a child whose address space is capped a little above what it uses; the sanitizer build ends
// the program at a failed allocation instead, so it has nothing to check.
TEST_F(ImageCacheTest, RunningOutOfMemoryLeavesThePictureUnshown) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the program at a failed allocation";
#else
    const std::string small = picture("small.png", QSize(64, 64));
    const std::string large = picture("large.png", QSize(3000, 3000));  // 36 MB decoded
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            desktop::ImageCache cache;
            cache.setDiskCache((dir / "cache").string());
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (24 << 20);
            const rlimit limit{cap, cap};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(3);
            }
            const bool scaledFailed = cache.scaled(small, QSize(3500, 3500)).isNull();
            // Nothing of the failed copy is kept on disk either.
            const bool noFile = !fs::exists(dir / "cache");
            const bool decodeFailed = cache.image(large).isNull();
            const bool smallShown = cache.scaled(small, QSize(32, 32)).size() == QSize(32, 32);
            _exit(scaledFailed && noFile && decodeFailed && smallShown ? 0 : 1);
        } catch (...) {
            _exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not as expected, 3: no cap, 4: threw";
#endif
}

// Decoded pictures and scaled copies alike count against the memory budget; the least recently
// used go first, and come back decoded anew when asked for.
TEST_F(ImageCacheTest, MemoryHoldsTheMostRecentlyUsedWithinItsBudget) {
    const QSize size(64, 64);  // 16 kB decoded
    const std::string a = picture("a.png", size);
    const std::string b = picture("b.png", size);
    const std::string c = picture("c.png", size);
    const std::size_t one = 64 * 64 * 4;
    desktop::ImageCache cache(2 * one + one / 2, 0);

    const auto keyA = cache.image(a).cacheKey();
    const auto keyB = cache.image(b).cacheKey();
    EXPECT_EQ(cache.heldBytes(), 2 * one);
    EXPECT_EQ(cache.image(a).cacheKey(), keyA);  // still held, and now used after b
    const auto keyC = cache.image(c).cacheKey();
    EXPECT_EQ(cache.heldBytes(), 2 * one);
    EXPECT_EQ(cache.image(a).cacheKey(), keyA);
    EXPECT_EQ(cache.image(c).cacheKey(), keyC);
    const QImage& again = cache.image(b);  // let go of, so decoded again
    EXPECT_NE(again.cacheKey(), keyB);
    EXPECT_EQ(again.size(), size);
    EXPECT_EQ(cache.heldBytes(), 2 * one);

    // Scaled copies of some 8 kB each, their source decoded for them.
    for (int width : {32, 48, 80, 96, 128}) {
        const QSize to(width, 2048 / width);
        EXPECT_EQ(cache.scaled(a, to).size(), to);
        EXPECT_LE(cache.heldBytes(), 2 * one + one / 2);
    }
    // A picture bigger than the whole budget is still handed out, then let go of.
    EXPECT_EQ(cache.scaled(a, QSize(128, 128)).size(), QSize(128, 128));
    EXPECT_EQ(cache.heldBytes(), std::size_t{128 * 128 * 4});
    cache.image(c);
    EXPECT_EQ(cache.heldBytes(), one);
}

// Sizes of the files in `folder`, smallest first.
std::vector<std::uintmax_t> fileSizes(const fs::path& folder) {
    std::vector<std::uintmax_t> sizes;
    for (const auto& f : fs::directory_iterator(folder)) {
        sizes.push_back(f.file_size());
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// Scaled copies on disk are kept within their budget, the least recently written or read
// removed first, whatever else lies in the folder.
TEST_F(ImageCacheTest, TheDiskFolderKeepsTheMostRecentlyUsedWithinItsBudget) {
    const std::string a = picture("a.png", QSize(64, 64));
    const fs::path folder = dir / "cache";
    fs::create_directories(folder);
    std::ofstream(folder / "left-over", std::ios::binary) << std::string(300, 'x');
    fs::last_write_time(folder / "left-over",
                        fs::file_time_type::clock::now() - std::chrono::hours(24));
    // File times come from a coarse clock: a pause between uses keeps their order apparent.
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); };
    // A copy 10 pixels high and `width` wide is 40 * width bytes on disk.
    auto use = [&](desktop::ImageCache& cache, int width) {
        EXPECT_EQ(cache.scaled(a, QSize(width, 10)).size(), QSize(width, 10));
        pause();
    };
    const std::uint64_t budget = 4000;
    {
        desktop::ImageCache cache(desktop::ImageCache::kMemoryBytes, budget);
        cache.setDiskCache(folder.string());
        for (int width : {10, 20, 30}) {
            use(cache, width);
        }
        EXPECT_EQ(fileSizes(folder), (std::vector<std::uintmax_t>{300, 400, 800, 1200}));
    }
    desktop::ImageCache cache(desktop::ImageCache::kMemoryBytes, budget);
    cache.setDiskCache(folder.string());
    use(cache, 10);  // read from its file, which is now the most recently used
    EXPECT_EQ(fileSizes(folder), (std::vector<std::uintmax_t>{300, 400, 800, 1200}));
    use(cache, 40);  // 4300 bytes in all: the left-over file, the oldest, goes
    EXPECT_EQ(fileSizes(folder), (std::vector<std::uintmax_t>{400, 800, 1200, 1600}));
    use(cache, 50);
    EXPECT_EQ(fileSizes(folder), (std::vector<std::uintmax_t>{400, 1600, 2000}));
    // A copy bigger than the whole budget is not written, and does not empty the folder.
    use(cache, 120);
    EXPECT_EQ(fileSizes(folder), (std::vector<std::uintmax_t>{400, 1600, 2000}));
}

// One limit for every picture: what a fetch takes (the decoder) the cache shows, what it refuses
// as too large the cache would not show either, and both say so rather than "not found".
TEST_F(ImageCacheTest, TheFetchAndThePainterHoldPicturesToOneLimit) {
    // Large pictures in small files, made in a child: the memory the test itself holds stays
    // small (the memory test caps a child of this process a little above it).
    auto mono = [this](const std::string& name, int width, int height) {
        const fs::path file = dir / name;
        const pid_t child = fork();
        if (child == 0) {
            QImage image(width, height, QImage::Format_Mono);
            image.fill(1);
            _exit(image.save(QString::fromStdString(file.string()), "PNG") ? 0 : 1);
        }
        int status = 1;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
        return file.string();
    };
    auto written = [this](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    struct Case {
        const char* name;
        std::string file;
        bool picture;
        bool tooLarge;
    };
    const std::vector<Case> cases = {
        {"a slide", picture("slide.png", QSize(40, 30)), true, false},
        {"the most pixels", mono("most.png", 4096, 4096), true, false},
        {"a row more", mono("over.png", 4096, 4097), false, true},
        {"5000 x 5000 in a small file", mono("huge.png", 5000, 5000), false, true},
        {"a header claiming 60000 x 60000",
         written("claims.png",
                 claimingSize(readAll(picture("honest.png", QSize(4, 4))), 60000, 60000)),
         false, true},
        {"no picture", written("page.png", "<html>not found</html>"), false, false},
    };
    const desktop::QtImageDecoder decoder;
    desktop::ImageCache cache;
    desktop::DesktopPrivateStorage storage((dir / "data").string());
    tk::VirtualScheduler scheduler;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = readAll(c.file);
        const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        testing::internal::CaptureStderr();
        EXPECT_EQ(decoder.decodes(data), c.picture);
        EXPECT_EQ(decoder.tooLarge(data), c.tooLarge);
        std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(told.find("too large") != std::string::npos, c.tooLarge) << told;

        const desktop::ImageCache::Info info = cache.info(c.file);
        EXPECT_EQ(info.natural.isValid(), c.picture);
        EXPECT_EQ(info.tooLarge, c.tooLarge);
        if (c.picture) {
            continue;
        }
        // What the painter tells of a picture it cannot draw.
        const std::string name = fs::path(c.file).filename().string();
        ASSERT_TRUE(storage.writeFile(name, data));
        tk::Stage stage(scheduler, 100, 100);
        stage.add<tk::Picture>("shown", "app-storage:/" + name)->setSize(100, 100);
        desktop::NodePainter painter(nullptr, &storage, &scheduler);
        testing::internal::CaptureStderr();
        painter.renderToImage(stage);
        told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find(c.tooLarge ? "picture too large: app-storage:/"
                                       : "picture not found: app-storage:/"),
                  std::string::npos)
            << told;
    }
}

// Once pictures are decoded in the background, a paint never waits for one: it shows what is at
// hand (nothing, for a picture never shown), the picture is decoded and scaled on a worker, and
// the next frame's list tells the window to paint it. An icon, quick to decode, shows at once;
// a screenshot still shows every picture.
TEST_F(ImageCacheTest, APaintNeverWaitsForAPictureToBeDecoded) {
    guiApp();
    desktop::DesktopPrivateStorage storage((dir / "data").string());
    ASSERT_TRUE(storage.writeFile("slide", {}));
    writePng(QString::fromStdString(*storage.localPath("slide")), QSize(400, 300),
             [](int, int) { return QColor(0, 160, 0); });
    tk::VirtualScheduler scheduler;
    tk::Stage stage(scheduler, 200, 150);
    auto* slide = stage.add<tk::Picture>("slide", "app-storage:/slide");
    slide->setSize(200, 150);
    ASSERT_TRUE(storage.writeFile("icon", {}));
    writePng(QString::fromStdString(*storage.localPath("icon")), QSize(24, 24),
             [](int, int) { return QColor(200, 0, 0); });
    stage.add<tk::Picture>("icon", "app-storage:/icon")->setSize(24, 24);
    desktop::NodePainter painter(nullptr, &storage, &scheduler);
    int decoded = 0;
    painter.decodeInBackground([&] { ++decoded; });

    QImage shown(200, 150, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::white);
    auto paint = [&](const desktop::DisplayList& list) {
        QPainter p(&shown);
        painter.paintItems(p, list, shown.rect());
    };
    const desktop::DisplayList first = painter.collect(stage, QTransform(), shown.rect());
    paint(first);
    EXPECT_EQ(shown.pixelColor(100, 75), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(12, 12), QColor(200, 0, 0));
    EXPECT_EQ(painter.images().pending(), 1u);
    EXPECT_EQ(decoded, 0);

    ASSERT_TRUE(spin([&] { return decoded == 1; }));
    const desktop::DisplayList second = painter.collect(stage, QTransform(), shown.rect());
    EXPECT_EQ(desktop::DisplayList::changes(first, second), QRegion(shown.rect()));
    paint(second);
    EXPECT_EQ(shown.pixelColor(100, 75), QColor(0, 160, 0));
    EXPECT_EQ(painter.images().pending(), 0u);

    // Another picture in its place: a screenshot decodes it there and then.
    ASSERT_TRUE(storage.writeFile("other", {}));
    writePng(QString::fromStdString(*storage.localPath("other")), QSize(40, 30),
             [](int, int) { return QColor(0, 0, 200); });
    slide->setSource("app-storage:/other");
    EXPECT_EQ(painter.renderToImage(stage).pixelColor(100, 75), QColor(0, 0, 200));
    EXPECT_EQ(painter.images().pending(), 0u);
}

// Pictures decoded in the background are held to the same memory budget, the least recently
// used let go first.
TEST_F(ImageCacheTest, PicturesDecodedInTheBackgroundKeepToTheMemoryBudget) {
    guiApp();
    const QSize size(256, 256);
    const std::size_t one = 256 * 256 * 4;
    desktop::ImageCache cache(2 * one + one / 2, 0);
    int decoded = 0;
    cache.onDecoded = [&] { ++decoded; };
    const std::vector<std::string> files = {picture("a.png", size), picture("b.png", size),
                                            picture("c.png", size)};
    for (const std::string& f : files) {
        EXPECT_TRUE(cache.image(f, desktop::ImageCache::Decode::InBackground).isNull());
    }
    ASSERT_TRUE(spin([&] { return decoded == 3; }));
    EXPECT_EQ(cache.heldBytes(), 2 * one);
    // The first was let go of: asked for again, it is decoded anew; the last is at hand.
    EXPECT_EQ(cache.image(files[2], desktop::ImageCache::Decode::InBackground).size(), size);
    EXPECT_TRUE(cache.image(files[0], desktop::ImageCache::Decode::InBackground).isNull());
    EXPECT_EQ(cache.pending(), 1u);
}

}  // namespace
