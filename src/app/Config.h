#pragma once

#include <memory>
#include <optional>
#include <string>

#include "toolkit/Observable.h"
#include "toolkit/Value.h"

namespace tk {
class Store;
}

// What Config takes from the settings layer and the device at start.
struct ConfigSettings {
    std::string contentUrl = "http://127.0.0.1:8080";
    std::string mediaUrl = "rtmp://127.0.0.1:1935/chapter5";
    std::string slideVideoUrl = "rtmp://127.0.0.1:1935/slides";
    std::string estimateUrl = "http://127.0.0.1:8080/maker/index.html";
    std::string ratingUrl = "http://127.0.0.1:8080/store/rating.html";
    std::string moreAppUrl1 = "http://127.0.0.1:8080/store/app1.html";
    std::string moreAppUrl2 = "http://127.0.0.1:8080/store/app2.html";
    std::string reachabilityUrl = "http://127.0.0.1:8080/ping";
    std::string bannerId1, interstialId1, bannerId2, interstialId2;
    double screenWidth = 750;
    double screenHeight = 1334;
};

// The state several screens share within a run. Never instantiated; reset() gives every field its
// initial value (at start, and between tests). Nothing here survives a restart except through the
// store.
class Config {
public:
    Config() = delete;

    static void reset(const ConfigSettings& settings, std::shared_ptr<tk::Store> store);

    static std::shared_ptr<tk::Store> per;

    static double screenWidth;
    static double screenHeight;
    static double systemWidth;

    static std::shared_ptr<tk::ListData> likeAc;
    static std::string localClassStr;
    static tk::Observable<bool> hasNext;
    static tk::Observable<bool> hasPre;
    static tk::Observable<bool> hasVideo;
    static bool isLoopLocal;
    static bool isLoopAll;
    static tk::Observable<std::optional<double>> pictureWidth;
    static tk::Observable<std::optional<double>> pictureHeight;

    static std::shared_ptr<tk::XmlData> installXml;
    static std::shared_ptr<tk::ListData> localAc;
    static std::string localAcStr;
    static tk::Observable<bool> canClickList;
    static std::string videoUrl;
    static std::string className;
    static tk::Observable<std::string> showMessage;
    static bool showVisible;
    static tk::Observable<bool> showBack;

    static std::shared_ptr<tk::ListData> dataAc;
    static std::shared_ptr<tk::ListData> ac1;
    static bool isReplay;

    // Store keys and folders.
    static std::string getMessageXml;
    static const std::string filePath;
    static const std::string getMessagePicture;
    static const std::string getMessageNetUrl;

    // Server and page addresses (settings).
    static std::string contentServer;
    static std::string estimateUrl;
    // The application's rating page in the app store.
    static std::string ratingUrl;
    static std::string moreAppUrl1;
    static std::string moreAppUrl2;
    static std::string red5Server;
    // The media server's application for the lessons' slide videos.
    static std::string slideVideoUrl;
    static std::string reachabilityUrl;
    static std::string bannerId1, interstialId1, bannerId2, interstialId2;

    // Faces of the video player's play/pause button.
    static const std::string playButton;
    static const std::string stopButton;
};
