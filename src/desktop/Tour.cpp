#include "desktop/Tour.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QGuiApplication>
#include <filesystem>
#include <iostream>

#include "toolkit/Driver.h"
#include "toolkit/Node.h"

namespace desktop {

Tour::Tour(tk::Driver& driver, std::string folder, std::string profileName,
           std::function<void(const std::string&)> setContentServer, std::string contentServer,
           std::function<std::string(const std::string&)> shotNow)
    : driver_(driver),
      folder_(std::move(folder)),
      shotNow_(std::move(shotNow)),
      setContentServer_(std::move(setContentServer)),
      contentServer_(std::move(contentServer)) {
    std::filesystem::create_directories(folder_);
    prefix_ = folder_ + "/" + profileName + "-";

    // Home and its side menu.
    run("waitfor homePageList/0 visible=true 10000");
    shot("home");
    run("press menuBtn");
    run("release menuBtn");
    run("wait 600");
    shot("side-menu");
    run("swipe slideBar/slideBar 1");
    run("wait 600");

    // The lesson list; a lesson asked for from a server that does not answer.
    run("tap homePageList/1");
    run("waitfor classList/0 visible=true 5000");
    shot("lesson-list");
    act([this] { openSilentServer(); });
    run("tap classList/0");
    run("waitfor popUpProgress visible=true 5000");
    run("wait 300");
    shot("lesson-list-download");
    act([this] { closeSilentServer(); });
    run("waitfor netGroup visible=true 10000");
    shot("lesson-list-network-error");
    // The panel goes at the touch, so the finger lifts over what was under it.
    run("press netGroup");
    run("release netGroup", true);
    run("waitfor netGroup visible=false 2000");

    // The lesson from the real server: playing, paused, each subtitle mode.
    run("tap classList/0");
    run("waitfor subGroup/list1 visible=true 30000");
    run("wait 1500");
    shot("lesson-playing");
    run("tap controlBtn/play");
    run("wait 300");
    shot("lesson-paused");
    // The slide's video over the lesson, small and turned; closed, the lesson plays on, and is
    // paused again for what follows.
    run("tap controlBtn/video");
    run("waitfor turn visible=true 10000");
    run("waitfor busy visible=false 10000");
    shot("lesson-video");
    run("tap turn");
    run("waitfor closeBig visible=true 5000");
    run("wait 300");
    shot("lesson-video-turned");
    run("tap closeBig");
    run("waitfor videoUi visible=false 5000");
    run("wait 300");
    run("tap controlBtn/play");
    run("wait 300");
    for (const char* mode : {"cBtn", "cjBtn", "jBtn"}) {
        // The chooser closes by itself two seconds after a choice.
        run("tap controlBtn/subBtn");
        run("waitfor controlSub visible=true 2000");
        if (std::string(mode) == "cBtn") {
            shot("lesson-subtitle-chooser");
        }
        run(std::string("tap controlSub/") + mode);
        run("wait 400");
        shot(std::string("lesson-subtitles-") + mode);
        run("waitfor controlSub visible=false 4000");
    }

    // The other steps' tabs, then back to listening.
    for (const char* tab : {"list", "record", "learn"}) {
        run(std::string("tap topChooseItemView/") + tab);
        run("wait 400");
        shot(std::string("lesson-tab-") + tab);
        if (std::string(tab) == "list") {
            // Two tiles chosen, then the verdict on them.
            run("waitfor wordGroup/0/1 visible=true 3000");
            run("tap wordGroup/0/0");
            run("tap wordGroup/0/1");
            shot("lesson-words-chosen");
            run("tap ListWordView/confirm");
            run("waitfor estimateGroup visible=true 2000");
            shot("lesson-words-verdict");
        }
    }

    // The favourites and key-points panel, each of its tabs.
    run("tap keyBtn");
    run("waitfor messageGroup visible=true 2000");
    for (const char* tab : {"collect", "key", "sub"}) {
        run(std::string("tap messageGroup/") + tab);
        run("wait 300");
        shot(std::string("lesson-panel-") + tab);
    }
    run("tap messageGroup/closeBtn");
    run("waitfor messageGroup visible=false 2000");

    // The side menu over the lesson.
    run("press menuBtn");
    run("release menuBtn");
    run("wait 600");
    shot("lesson-side-menu");
    run("swipe slideBar/slideBar 1");
    run("wait 600");

    // Past the last slide: the end panel.
    for (int i = 0; i < 8; ++i) {
        run("swipe movePictureGroup -1", true);
        run("wait 900");
    }
    run("waitfor playOverGroup visible=true 15000");
    shot("lesson-end-panel");

    // The next lesson from the silent server: the pop-up over the lesson, then the network panel.
    act([this] { openSilentServer(); });
    run("tap playOverGroup/next");
    run("waitfor popUpProgress visible=true 5000");
    run("wait 300");
    shot("lesson-download");
    act([this] { closeSilentServer(); });
    run("waitfor netGroup visible=true 10000");
    shot("lesson-network-error");
    // The panel goes at the touch, so the finger lifts over what was under it.
    run("press netGroup");
    run("release netGroup", true);

    // Its panel closed, the lesson is left for the list; then home again.
    run("waitfor classList/0 visible=true 5000");
    run("back");
    run("waitfor homePageList/0 visible=true 5000");
    shot("home-again");
    // The news picture, when the feed has brought one, goes before the home screen is used.
    run("tap newsGroup", true);
    run("waitfor newsGroup visible=false 2000");

    // An advanced lesson on its own screen: playing, recording (without a microphone the button
    // is dimmed and takes no press), its key points and its end panel.
    run("tap homePageList/4");
    run("waitfor classList/0 visible=true 5000");
    run("tap classList/0");
    run("waitfor ReprogressGroup visible=true 30000");
    run("wait 1800");
    shot("advanced-playing");
    run("press controlGroup/record", true);
    run("wait 800");
    shot("advanced-recording");
    run("release controlGroup/record", true);
    run("wait 300");
    run("tap messageBtn");
    run("waitfor keySubGroup visible=true 2000");
    shot("advanced-key-points");
    run("tap messageBtn");
    run("waitfor keySubGroup visible=false 2000");
    for (int i = 0; i < 6; ++i) {
        run("swipe movePictureGroup -1", true);
        run("wait 900");
    }
    run("waitfor playOverGroup visible=true 60000");
    shot("advanced-end-panel");
    run("tap playOverGroup/closeBtn");
    run("tap backBtn");
    run("waitfor classList/0 visible=true 5000");
    run("back");
    run("waitfor homePageList/0 visible=true 5000");

    // The grammar catalogue on each level, a video playing with and without its bars and
    // paused, then the catalogue with the watched video's star. A news picture that came
    // meanwhile goes first.
    run("tap newsGroup", true);
    run("waitfor newsGroup visible=false 2000");
    run("tap homePageList/0");
    run("waitfor thisList/0 visible=true 5000");
    run("wait 300");
    shot("grammar-level1");
    run("swipe labelArea -1");
    run("wait 700");
    shot("grammar-level2");
    run("swipe labelArea -1");
    run("wait 700");
    shot("grammar-level3");
    run("swipe labelArea 1");
    run("wait 700");
    run("swipe labelArea 1");
    run("wait 700");
    run("tap thisList/0");
    run("waitfor video visible=true 10000");
    run("waitfor busyLoading visible=false 10000");
    run("wait 500");
    shot("grammar-player");
    run("tap clickRect");
    run("wait 300");
    shot("grammar-player-bars");
    run("tap videoContolBtn");
    run("wait 500");
    shot("grammar-player-paused");
    run("back");
    run("waitfor thisList/0 visible=true 5000");
    run("wait 1500");
    shot("grammar-starred");
    run("tap backBtn");
    run("waitfor homePageList/0 visible=true 5000");
}

Tour::~Tour() {
    closeSilentServer();
}

void Tour::run(std::string command, bool mayFail) {
    steps_.push_back(Step{std::move(command), nullptr, mayFail});
}

void Tour::act(std::function<void()> action) {
    steps_.push_back(Step{"", std::move(action), false});
}

void Tour::shot(const std::string& name) {
    pictures_.push_back(name + ".png");
    run("shot " + prefix_ + name + ".png");
}

void Tour::start() {
    // Before anything has run: what a start shows first, the start-up picture on a first start.
    pictures_.push_back("startup.png");
    const std::string error = shotNow_(prefix_ + "startup.png");
    if (!error.empty()) {
        ++failures_;
        std::cerr << "tour: startup picture: " << error << std::endl;
    }
    next();
}

void Tour::openSilentServer() {
    closeSilentServer();
    silentSocket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (silentSocket_ < 0 ||
        ::bind(silentSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(silentSocket_, 16) != 0 ||
        ::getsockname(silentSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::cerr << "tour: no local server for the download pictures" << std::endl;
        ++failures_;
        return;
    }
    setContentServer_("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
}

void Tour::closeSilentServer() {
    if (silentSocket_ >= 0) {
        // The connections it never accepted are reset: the download fails at once.
        ::close(silentSocket_);
        silentSocket_ = -1;
        if (setContentServer_) {
            setContentServer_(contentServer_);
        }
    }
}

bool Tour::adShows() {
    std::string error;
    tk::Node* ad = driver_.resolve(kAdPath, error);
    return ad != nullptr && ad->visibleOnStage();
}

void Tour::closeAd(const std::string& before) {
    // Pictured once, the first time it comes, then closed as a learner would.
    if (!adPictured_) {
        adPictured_ = true;
        pictures_.push_back(std::string(kAdPicture) + ".png");
        const std::string error = shotNow_(prefix_ + kAdPicture + ".png");
        if (!error.empty()) {
            ++failures_;
            std::cerr << "tour: " << kAdPicture << " picture: " << error << std::endl;
        }
    }
    std::cout << "tour: the full-screen ad covers the screen before \"" << before << "\": closed"
              << std::endl;
    driver_.handle(std::string("tap ") + kAdPath + "/closeBtn", [this](const std::string& json) {
        if (json.find("\"ok\":true") == std::string::npos) {
            // It stays over every later step, which fail with "covered by" its parts.
            ++failures_;
            std::cerr << "tour: the full-screen ad cannot be closed: " << json << std::endl;
            adStuck_ = true;
        }
        next();
    });
}

void Tour::next() {
    while (index_ < steps_.size() && steps_[index_].command.empty()) {
        steps_[index_++].action();
    }
    // A full-screen ad covers whatever a step would tap or picture.
    if (index_ < steps_.size() && !adStuck_ && adShows()) {
        closeAd(steps_[index_].command);
        return;
    }
    if (index_ >= steps_.size()) {
        std::cout << "tour: " << pictures_.size() << " pictures in " << folder_ << ", " << failures_
                  << " steps failed" << std::endl;
        QGuiApplication::quit();
        return;
    }
    const Step step = steps_[index_++];
    driver_.handle(step.command, [this, step](const std::string& json) {
        if (json.find("\"ok\":true") == std::string::npos && !step.mayFail) {
            ++failures_;
            std::cerr << "tour: " << step.command << ": " << json << std::endl;
        }
        next();
    });
}

}  // namespace desktop
