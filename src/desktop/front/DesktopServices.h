#pragma once

#include "app/HttpReachability.h"
#include "desktop/front/DesktopBrowser.h"
#include "desktop/front/DesktopClock.h"
#include "desktop/front/DesktopDeviceInfo.h"
#include "desktop/front/StdRandom.h"
#include "desktop/loaders/LazyHttpService.h"
#include "desktop/loaders/LazyMicrophone.h"
#include "desktop/loaders/LazyRtmpService.h"
#include "desktop/loaders/LazySampleOutput.h"
#include "desktop/loaders/LazySoundService.h"
#include "desktop/store/DesktopPackageFiles.h"
#include "desktop/store/DesktopPrivateStorage.h"
#include "desktop/window/QtImageDecoder.h"
#include "desktop/window/QtTextMeasurer.h"
#include "device/Services.h"

namespace desktop {

class LaunchOptions;

// The desktop's device services, installed for the application as they are made. Sound, video
// and the network load their modules when first used. The two that draw on the stage come with it.
class DesktopServices {
public:
    explicit DesktopServices(const LaunchOptions& options);
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    // Installs the services again with the stage's own.
    void addStageServices(device::Orientation& orientation, device::AdNetwork& ads);

    DesktopPrivateStorage storage;
    DesktopPackageFiles package;
    LazyHttpService http;
    LazySoundService sound;
    LazySampleOutput sampleOutput;
    LazyMicrophone microphone;
    LazyRtmpService rtmp;
    DesktopBrowser browser;
    DesktopDeviceInfo deviceInfo;
    QtTextMeasurer textMeasurer;
    StdRandom random;
    DesktopClock clock;
    HttpReachability reachability;
    QtImageDecoder images;

private:
    device::Services services_;
};

}  // namespace desktop
