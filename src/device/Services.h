#pragma once

#include <memory>

namespace device {

class StoreBackend;
class PrivateStorage;
class PackageFiles;
class HttpService;
class SoundService;
class SampleOutput;
class Microphone;
class RtmpService;
class Orientation;
class Browser;
class Reachability;
class AdNetwork;
class ImageDecoder;
class DeviceInfo;
class TextMeasurer;
class Random;
class Clock;
class Settings;

// The device as the application sees it: one implementation of each service, installed once at
// start by main() (desktop) or by a test fixture (fakes).
struct Services {
    PrivateStorage* storage = nullptr;
    PackageFiles* package = nullptr;
    HttpService* http = nullptr;
    SoundService* sound = nullptr;
    SampleOutput* sampleOutput = nullptr;
    Microphone* microphone = nullptr;
    RtmpService* rtmp = nullptr;
    Orientation* orientation = nullptr;
    Browser* browser = nullptr;
    Reachability* reachability = nullptr;
    AdNetwork* ads = nullptr;
    ImageDecoder* images = nullptr;
    DeviceInfo* deviceInfo = nullptr;
    TextMeasurer* textMeasurer = nullptr;
    Random* random = nullptr;
    Clock* clock = nullptr;
    const Settings* settings = nullptr;

    static Services& current();
    static void install(const Services& services);
};

}  // namespace device
