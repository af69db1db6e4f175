#pragma once

#include "desktop/DesktopBrowser.h"
#include "desktop/DesktopDeviceInfo.h"
#include "desktop/DesktopPackageFiles.h"
#include "desktop/DesktopPrivateStorage.h"
#include "desktop/HttpReachability.h"
#include "desktop/LazyHttpService.h"
#include "desktop/LazyMicrophone.h"
#include "desktop/LazyRtmpService.h"
#include "desktop/LazySampleOutput.h"
#include "desktop/LazySoundService.h"
#include "desktop/QtImageDecoder.h"
#include "desktop/QtTextMeasurer.h"
#include "desktop/StdRandom.h"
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
    HttpReachability reachability;
    QtImageDecoder images;

private:
    device::Services services_;
};

}  // namespace desktop
