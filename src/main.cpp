// The desktop build: wires the desktop implementations of the device services into the
// application and runs it in a phone-sized window (or headless, for the driver and the tour).
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <vector>

#include "app/Config.h"
#include "app/CorvanEnglish.h"
#include "app/StoreSalvage.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "desktop/AppFont.h"
#include "desktop/AppWindow.h"
#include "desktop/DesktopBrowser.h"
#include "desktop/DesktopDeviceInfo.h"
#include "desktop/DesktopDriverInput.h"
#include "desktop/DesktopOrientation.h"
#include "desktop/DesktopPackageFiles.h"
#include "desktop/DesktopPrivateStorage.h"
#include "desktop/DeviceProfile.h"
#include "desktop/HouseAdNetwork.h"
#include "desktop/HttpReachability.h"
#include "desktop/LazyHttpService.h"
#include "desktop/LazyMicrophone.h"
#include "desktop/LazyRtmpService.h"
#include "desktop/LazySampleOutput.h"
#include "desktop/LazySoundService.h"
#include "desktop/NodePainter.h"
#include "desktop/QtImageDecoder.h"
#include "desktop/QtScheduler.h"
#include "desktop/QtTextMeasurer.h"
#include "desktop/SilentContentServer.h"
#include "desktop/SqliteStoreBackend.h"
#include "desktop/StallWatch.h"
#include "desktop/StdRandom.h"
#include "desktop/Tour.h"
#include "device/Services.h"
#include "device/Settings.h"
#include "toolkit/Driver.h"
#include "toolkit/Stage.h"
#include "toolkit/Store.h"
#include "toolkit/StoreJson.h"

namespace {

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string executableDir(const char* argv0) {
    std::error_code ec;
    auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) {
        exe = std::filesystem::absolute(argv0);
    }
    return exe.parent_path().string();
}

// The whole of a small file, or nothing if it cannot be read.
std::string readSmallFile(const std::filesystem::path& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(f);
    }
    return text;
}

// The application draws with one font family. A font configuration of its own that lists only
// that family's folder spares every start fontconfig's reading of the whole system configuration.
// It lives in a private root (FONTCONFIG_SYSROOT) because fontconfig also reads every template of
// its conf.avail folder at start unless a root is set: together two thirds of the font set-up.
// The root holds links to the font folder and to the system's font cache, so that even a first
// start finds the fonts scanned. Used only when the font is where Debian's package puts it and the
// user has not chosen a configuration.
void useOwnFontConfig(const std::string& dataDir) {
    namespace fs = std::filesystem;
    const fs::path fontFolder = "/usr/share/fonts/opentype/noto";
    const fs::path systemCache = "/var/cache/fontconfig";
    if (std::getenv("FONTCONFIG_FILE") != nullptr || std::getenv("FONTCONFIG_SYSROOT") != nullptr ||
        !fs::exists(fontFolder / "NotoSansCJK-Regular.ttc")) {
        return;
    }
    const fs::path root = fs::path(dataDir) / "cache" / "fontroot";
    std::error_code ec;
    // A link to `target` at `root`/`target`, made afresh unless it is there already.
    auto link = [&](const fs::path& target) {
        const fs::path at = root / target.relative_path();
        if (fs::read_symlink(at, ec) == target) {
            return true;
        }
        fs::remove(at, ec);
        fs::create_directories(at.parent_path(), ec);
        fs::create_directory_symlink(target, at, ec);
        return !ec;
    };
    if (!link(fontFolder)) {
        return;
    }
    const bool sharedCache = fs::is_directory(systemCache) && link(systemCache);
    fs::create_directories(root / "cache", ec);
    // Paths are inside the root; the first writable cache folder takes new caches. Only the
    // application's family is let in: every face fontconfig lists costs Qt a pass over its large
    // CJK character set at start, and the folder holds thirty.
    std::string conf =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<fontconfig>\n"
        "  <dir>" +
        fontFolder.string() + "</dir>\n";
    if (sharedCache) {
        conf += "  <cachedir>" + systemCache.string() + "</cachedir>\n";
    }
    conf +=
        "  <cachedir>/cache</cachedir>\n"
        "  <selectfont>\n"
        "    <acceptfont><pattern><patelt name=\"family\"><string>" +
        desktop::AppFont::family().toStdString() +
        "</string></patelt></pattern></acceptfont>\n"
        "    <rejectfont><pattern><patelt name=\"scalable\"><bool>true</bool></patelt>"
        "</pattern></rejectfont>\n"
        "  </selectfont>\n"
        "</fontconfig>\n";
    const fs::path file = root / "fonts.conf";
    if (readSmallFile(file) != conf) {
        const fs::path partial = root / "fonts.conf.part";
        std::FILE* f = std::fopen(partial.c_str(), "w");
        if (f == nullptr) {
            return;
        }
        const bool written = std::fwrite(conf.data(), 1, conf.size(), f) == conf.size();
        if (std::fclose(f) != 0 || !written) {
            return;
        }
        fs::rename(partial, file, ec);
        if (ec) {
            return;
        }
    }
    setenv("FONTCONFIG_SYSROOT", root.c_str(), 1);
    setenv("FONTCONFIG_FILE", "/fonts.conf", 1);
}

// The application from its options to its end. Every object it makes is destroyed, in order,
// before it returns.
int run(int argc, char** argv) {
    device::Settings settings;
    settings.setExecutableDir(executableDir(argv[0]));
    if (!settings.load(std::vector<std::string>(argv + 1, argv + argc))) {
        std::cerr << "corvan-english: " << settings.error() << "\n";
        return 2;
    }
    if (settings.helpRequested()) {
        std::cout << settings.help();
        return 0;
    }
    std::string profileError;
    auto profile = desktop::DeviceProfile::named(settings.deviceProfile(), profileError);
    if (!profile) {
        std::cerr << "corvan-english: " << profileError << "\n";
        return 2;
    }
    const bool drive = settings.has("--drive");
    const std::optional<std::string> tourDir = settings.flagValue("--tour");
    // The tour starts as a learner's first start does and leaves the learner's own data alone:
    // unless a data folder is named, it runs in a fresh one that goes when it ends.
    struct FreshFolder {
        std::string path;
        ~FreshFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } tourData;
    if (tourDir && settings.sourceOf("data_dir") == "default") {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvan-tour-XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) {
            tourData.path = pattern;
            settings.set("data_dir", pattern);
        }
    }

    // The tour is headless; elsewhere a machine without a display falls back to offscreen.
    if (tourDir) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    }
    std::error_code dataDirError;
    std::filesystem::create_directories(settings.dataDir(), dataDirError);
    if (!dataDirError && !std::filesystem::is_directory(settings.dataDir(), dataDirError)) {
        dataDirError = std::make_error_code(std::errc::not_a_directory);
    }
    if (dataDirError) {
        std::cerr << "corvan-english: cannot create the data folder " << settings.dataDir() << ": "
                  << dataDirError.message() << "\n";
        return 1;
    }
    // The store is read on a thread of its own while Qt starts: neither needs the other.
    std::future<std::shared_ptr<tk::Store>> opening =
        std::async(std::launch::async, [path = settings.dataDir() + "/store.db"] {
            // Answers of writes made away from the user-interface thread come back through Qt's
            // event loop; none is due once the application object is gone.
            auto post = [](std::function<void()> task) {
                if (QCoreApplication* app = QCoreApplication::instance()) {
                    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
                }
            };
            return tk::Store::open(std::make_shared<desktop::SqliteStoreBackend>(path, post),
                                   StoreSalvage::salvage);
        });
    useOwnFontConfig(settings.dataDir());
    // Qt sees only the program name: every option is ours.
    int qtArgc = 1;
    QGuiApplication qtApp(qtArgc, argv);
    QGuiApplication::setApplicationName("corvan-english");

    desktop::QtScheduler scheduler;
    tk::Scheduler::setCurrent(&scheduler);

    std::shared_ptr<tk::Store> store = opening.get();
    if (std::string found = store->describeOpening(); !found.empty()) {
        std::cerr << "corvan-english: " << found << "\n";
    }
    // Once each time saving stops working; the application shows its notice meanwhile.
    tk::Subscription saveWatch = store->saveFailing().subscribe([&store](bool failing) {
        if (failing) {
            std::cerr << "corvan-english: cannot save the store (" << store->lastError()
                      << "); the changes are kept and written at the next save that succeeds\n";
        }
    });
    tk::Store::setShared(store);

    desktop::DesktopPrivateStorage storage(settings.dataDir());
    desktop::DesktopPackageFiles package(settings.packageDir());
    desktop::LazyHttpService http(executableDir(argv[0]) + "/ce_net.so");
    http.hold();
    desktop::LazySoundService sound(executableDir(argv[0]) + "/ce_media.so");
    desktop::LazySampleOutput sampleOutput(sound);
    desktop::LazyMicrophone microphone(sound);
    desktop::LazyRtmpService rtmp(executableDir(argv[0]) + "/ce_video.so");
    desktop::DesktopBrowser browser(drive || tourDir ? desktop::DesktopBrowser::Mode::TestMode
                                                     : desktop::DesktopBrowser::Mode::Launch);
    desktop::DesktopDeviceInfo deviceInfo(profile->osName, profile->width, profile->height);
    desktop::QtTextMeasurer textMeasurer;
    desktop::StdRandom random;
    desktop::HttpReachability reachability(http);
    desktop::QtImageDecoder images;

    device::Services services;
    services.storage = &storage;
    services.package = &package;
    services.http = &http;
    services.sound = &sound;
    services.sampleOutput = &sampleOutput;
    services.microphone = &microphone;
    services.rtmp = &rtmp;
    services.browser = &browser;
    services.deviceInfo = &deviceInfo;
    services.textMeasurer = &textMeasurer;
    services.random = &random;
    services.reachability = &reachability;
    services.images = &images;
    services.settings = &settings;
    device::Services::install(services);

    ConfigSettings config;
    config.contentUrl = settings.contentUrl();
    config.mediaUrl = settings.mediaUrl();
    config.slideVideoUrl = settings.slideVideoUrl();
    config.estimateUrl = settings.estimateUrl();
    config.ratingUrl = settings.ratingUrl();
    config.moreAppUrl1 = settings.moreAppUrl1();
    config.moreAppUrl2 = settings.moreAppUrl2();
    config.reachabilityUrl = settings.reachabilityUrl();
    config.bannerId1 = settings.bannerId1();
    config.interstialId1 = settings.interstitialId1();
    config.bannerId2 = settings.bannerId2();
    config.interstialId2 = settings.interstitialId2();
    config.screenWidth = profile->width;
    config.screenHeight = profile->height;
    Config::reset(config, store);

    tk::Stage stage(scheduler, profile->width, profile->height);
    desktop::DesktopOrientation orientation(stage, profile->turns);
    services.orientation = &orientation;
    desktop::NodePainter painter(&package, &storage, &scheduler);
    painter.images().setDiskCache(settings.dataDir() + "/cache/pictures");
    // Kept by older versions: the pixels of their first screen's texts.
    std::error_code ignored;
    std::filesystem::remove(settings.dataDir() + "/cache/first-frame-texts", ignored);
    // The ads draw on the stage, so they come with it.
    // The tour shows the screens as a learner sees them, ads included: it closes the full-screen
    // ad when it comes.
    const bool adsOn = settings.ads() == "house";
    desktop::HouseAdNetwork ads(stage, http, storage, images, settings.contentUrl(), adsOn);
    services.ads = &ads;
    device::Services::install(services);
    auto application = std::make_unique<CorvanEnglish>(stage);

    tk::Driver::Hooks hooks;
    hooks.shot = [&](const std::string& file) -> std::string {
        QImage image = painter.renderToImage(stage);
        return image.save(QString::fromStdString(file)) ? "" : "cannot write " + file;
    };
    hooks.storeJson = [&](const std::string& key) { return tk::storeValueToJson(store->get(key)); };
    hooks.browserOpened = [&browser] { return browser.lastOpened(); };
    hooks.quit = [] { QGuiApplication::quit(); };
    desktop::StallWatch stalls;
    hooks.stallStart = [&stalls] { stalls.start(); };
    hooks.stallStop = [&stalls] { return stalls.stop(); };
    desktop::SilentContentServer silentServer(
        [](const std::string& url) { Config::contentServer = url; }, config.contentUrl);
    hooks.contentHang = [&silentServer] { return silentServer.hang(); };
    hooks.contentBack = [&silentServer] { silentServer.back(); };
    tk::Driver driver(stage, scheduler, hooks);

    std::unique_ptr<desktop::AppWindow> window;
    std::unique_ptr<desktop::DesktopDriverInput> input;
    std::unique_ptr<desktop::Tour> tour;
    if (tourDir) {
        tour =
            std::make_unique<desktop::Tour>(driver, executableDir(argv[0]) + "/tour.txt", *tourDir,
                                            profile->name, [] { QGuiApplication::quit(); });
        tour->start();
    } else {
        window = std::make_unique<desktop::AppWindow>(stage, scheduler, painter);
        orientation.setWindow(window.get());
        window->show();
    }
    if (drive) {
        input = std::make_unique<desktop::DesktopDriverInput>(driver);
        input->onEndOfInput = [] { QGuiApplication::quit(); };
    }
    // The network waits for the first frame (see LazyHttpService::hold); without a window, for
    // nothing. For the start-up benchmark: report the moment of that frame, then leave.
    if (window) {
        const bool exitAfterFirstFrame = std::getenv("CE_EXIT_AFTER_FIRST_FRAME") != nullptr;
        window->onFirstPaint = [&http, exitAfterFirstFrame] {
            if (exitAfterFirstFrame) {
                std::printf("first-frame %lld\n", monotonicNs());
                std::fflush(stdout);
                QGuiApplication::quit();
            }
            http.open();
        };
    } else {
        http.open();
    }

    int status = QGuiApplication::exec();
    if (tour && !tour->succeeded()) {
        status = 1;
    }
    input.reset();
    window.reset();
    if (!store->save()) {
        std::cerr << "corvan-english: the changes not yet saved are lost (" << store->lastError()
                  << ")\n";
    }
    application.reset();
    // The singletons hold requests on the services below, which go first.
    DownLoad::destroyInstance();
    HttpNet::destroyInstance();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
