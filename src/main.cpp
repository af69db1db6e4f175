// The desktop build: wires the desktop implementations of the device services into the
// application and runs it in a phone-sized window (or headless, for the driver and the tour).
#include <QGuiApplication>
#include <functional>
#include <future>
#include <iostream>

#include "app/Config.h"
#include "app/CorvanEnglish.h"
#include "app/StoreSalvage.h"
#include "app/views/ControlAdvertise/HouseAdNetwork.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "desktop/front/DesktopFront.h"
#include "desktop/front/DesktopServices.h"
#include "desktop/front/LaunchOptions.h"
#include "desktop/store/SqliteStoreBackend.h"
#include "desktop/window/DesktopOrientation.h"
#include "desktop/window/NodePainter.h"
#include "desktop/window/PrivateFontConfig.h"
#include "desktop/window/QtScheduler.h"
#include "toolkit/Stage.h"
#include "toolkit/Store.h"

namespace {

// The application from its options to its end. Every object it makes is destroyed, in order,
// before it returns.
int run(int argc, char** argv) {
    desktop::LaunchOptions options;
    if (std::optional<int> status = options.read(argc, argv)) {
        return *status;
    }
    const device::Settings& settings = options.settings();
    const desktop::DeviceProfile& profile = options.profile();
    options.choosePlatform();
    if (!options.makeDataFolder()) {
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
    desktop::PrivateFontConfig::use(settings.dataDir());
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
    // Damage found when a recording is first read, handled as at opening.
    tk::Subscription damageWatch = store->damageFound().subscribe(
        [&store](int) { std::cerr << "corvan-english: " << store->describeOpening() << "\n"; });
    tk::Store::setShared(store);

    desktop::DesktopServices services(options);
    Config::reset(options.config(), store);

    tk::Stage stage(scheduler, profile.width, profile.height);
    desktop::DesktopOrientation orientation(stage, profile.turns);
    desktop::NodePainter painter(&services.package, &services.storage, &scheduler);
    painter.images().setDiskCache(settings.dataDir() + "/cache/pictures");
    // The ads draw on the stage, so they come with it.
    // The tour shows the screens as a learner sees them, ads included: it closes the full-screen
    // ad when it comes.
    const bool adsOn = settings.ads() == "house";
    HouseAdNetwork ads(stage, services.http, services.storage, services.images,
                       settings.contentUrl(), adsOn);
    services.addStageServices(orientation, ads);
    auto application = std::make_unique<CorvanEnglish>(stage);

    desktop::DesktopFront front(stage, scheduler, painter, *store, services, orientation, options);
    int status = QGuiApplication::exec();
    if (!front.succeeded()) {
        status = 1;
    }
    front.close();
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
