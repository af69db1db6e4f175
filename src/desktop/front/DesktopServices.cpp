/*
 * Makes the desktop's device services from the launch options and hands the application a table of
 * pointers to them. The constructor installs the table at once, still lacking the orientation and
 * the ads; addStageServices fills in those two and installs it again. The pointers lead to this
 * object's own members, so it has to outlive whatever uses them.
 */
#include "desktop/front/DesktopServices.h"

#include "desktop/front/LaunchOptions.h"

namespace desktop {

DesktopServices::DesktopServices(const LaunchOptions& options)
    : storage(options.settings().dataDir()),
      package(options.settings().packageDir()),
      http(options.executableDir() + "/ce_net.so"),
      sound(options.executableDir() + "/ce_media.so"),
      sampleOutput(sound),
      microphone(sound),
      rtmp(options.executableDir() + "/ce_video.so"),
      browser(options.drive() || options.tourDir() ? DesktopBrowser::Mode::TestMode
                                                   : DesktopBrowser::Mode::Launch),
      deviceInfo(options.profile().osName, options.profile().width, options.profile().height),
      clock(options.settings().today()),
      reachability(http) {
    // Requests made from now on are queued by the service until its open() is called, so none goes
    // out during start-up.
    http.hold();
    services_.storage = &storage;
    services_.package = &package;
    services_.http = &http;
    services_.sound = &sound;
    services_.sampleOutput = &sampleOutput;
    services_.microphone = &microphone;
    services_.rtmp = &rtmp;
    services_.browser = &browser;
    services_.deviceInfo = &deviceInfo;
    services_.textMeasurer = &textMeasurer;
    services_.random = &random;
    services_.clock = &clock;
    services_.reachability = &reachability;
    services_.images = &images;
    services_.settings = &options.settings();
    device::Services::install(services_);
}

void DesktopServices::addStageServices(device::Orientation& orientation, device::AdNetwork& ads) {
    services_.orientation = &orientation;
    services_.ads = &ads;
    device::Services::install(services_);
}

}  // namespace desktop
