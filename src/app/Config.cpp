/*
 * Defines the static state shared between screens and puts it back to its starting values. Until
 * `reset` runs, the store handle and the lists are null and the addresses are empty, so it has to
 * come before code that uses them. It takes the store first, then derives the layout width, clears
 * the run's state, and finally copies the addresses and ids from the settings.
 */
#include "app/Config.h"

#include "app/layout/TabletLayout.h"
#include "app/practice/PracticeSettings.h"

#include "toolkit/Store.h"

std::shared_ptr<tk::Store> Config::per;
double Config::screenWidth = 750;
double Config::screenHeight = 1334;
// The same factor as in `reset`: 750 * 0.956 = 717.
double Config::systemWidth = 750 * 0.956;
std::shared_ptr<tk::ListData> Config::likeAc;
std::string Config::localClassStr;
tk::Observable<bool> Config::hasNext{false};
tk::Observable<bool> Config::hasPre{false};
tk::Observable<bool> Config::hasVideo{false};
bool Config::isLoopLocal = false;
bool Config::isLoopAll = false;
tk::Observable<std::optional<double>> Config::pictureWidth;
tk::Observable<std::optional<double>> Config::pictureHeight;
std::shared_ptr<tk::XmlData> Config::installXml;
std::shared_ptr<tk::ListData> Config::localAc;
std::string Config::localAcStr;
tk::Observable<bool> Config::canClickList{false};
std::string Config::videoUrl;
std::string Config::className;
tk::Observable<std::string> Config::showMessage;
bool Config::showVisible = false;
tk::Observable<bool> Config::showBack{false};
std::shared_ptr<tk::ListData> Config::dataAc;
std::shared_ptr<tk::ListData> Config::ac1;
bool Config::isReplay = false;

std::string Config::getMessageXml;
// Ends in a slash, so a relative name can be appended directly.
const std::string Config::filePath = "VozidaDivezod/";
const std::string Config::getMessagePicture = "getMessagePicture";
const std::string Config::getMessageNetUrl = "getMessageNetUrl";

std::string Config::contentServer;
std::string Config::estimateUrl;
std::string Config::ratingUrl;
std::string Config::moreAppUrl1;
std::string Config::moreAppUrl2;
std::string Config::red5Server;
std::string Config::slideVideoUrl;
std::string Config::reachabilityUrl;
std::string Config::bannerId1, Config::interstialId1, Config::bannerId2, Config::interstialId2;

const std::string Config::playButton = "Picture/play.png";
const std::string Config::stopButton = "Picture/pause.png";

void Config::reset(const ConfigSettings& s, std::shared_ptr<tk::Store> store) {
    // After this move `store` is null, so the line below must pass `per`.
    per = std::move(store);
    practice::PracticeSettings::restore(per);
    // Must be assigned before `systemWidth`, which reads the static and not `s`. Off a tablet, 750
    // gives 717.
    screenWidth = s.screenWidth;
    screenHeight = s.screenHeight;
    // The word rows span the screen; on a tablet they have the right pane.
    systemWidth = (TabletLayout::active() ? screenWidth - TabletLayout::leftPaneWidth(screenWidth)
                                          : screenWidth) *
                  0.956;
    likeAc.reset();
    localClassStr.clear();
    // Observables are set in place, so references to them stay valid across a reset.
    hasNext.set(false);
    hasPre.set(false);
    hasVideo.set(false);
    isLoopLocal = false;
    isLoopAll = false;
    pictureWidth.set(std::nullopt);
    pictureHeight.set(std::nullopt);
    installXml.reset();
    localAc.reset();
    localAcStr.clear();
    canClickList.set(false);
    videoUrl.clear();
    className.clear();
    showMessage.set("");
    showVisible = false;
    showBack.set(false);
    dataAc.reset();
    // Unlike `likeAc`, `localAc` and `dataAc`, which are null after a reset, this one starts as a
    // new empty list.
    ac1 = tk::Value::observableList().asList();
    isReplay = false;

    contentServer = s.contentUrl;
    // The path brings its own leading slash, so a `contentUrl` ending in one would give a double
    // slash.
    getMessageXml = s.contentUrl + "/vozidaDivezod/news/newquenlyEn2.xml";
    estimateUrl = s.estimateUrl;
    ratingUrl = s.ratingUrl;
    moreAppUrl1 = s.moreAppUrl1;
    moreAppUrl2 = s.moreAppUrl2;
    red5Server = s.mediaUrl;
    slideVideoUrl = s.slideVideoUrl;
    reachabilityUrl = s.reachabilityUrl;
    bannerId1 = s.bannerId1;
    interstialId1 = s.interstialId1;
    bannerId2 = s.bannerId2;
    interstialId2 = s.interstialId2;
}
