#include "desktop/Tour.h"

#include <QGuiApplication>
#include <filesystem>
#include <iostream>

#include "toolkit/Driver.h"

namespace desktop {

Tour::Tour(tk::Driver& driver, std::string folder, std::string profileName)
    : driver_(driver), folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const std::string prefix = folder_ + "/" + profileName + "-";
    steps_ = {
        "waitfor homePageList/0 visible=true 10000",
        "shot " + prefix + "home.png",
        "press menuBtn",
        "release menuBtn",
        "wait 600",
        "shot " + prefix + "side-menu.png",
        "swipe slideBar/slideBar 1",
        "wait 600",
        "tap homePageList/1",
        "waitfor classList/0 visible=true 5000",
        "shot " + prefix + "lesson-list.png",
        "back",
        "wait 300",
        "shot " + prefix + "home-again.png",
    };
}

void Tour::start() {
    next();
}

void Tour::next() {
    if (index_ >= steps_.size()) {
        std::cout << "tour: " << steps_.size() - failures_ << " of " << steps_.size()
                  << " steps done, pictures in " << folder_ << std::endl;
        QGuiApplication::quit();
        return;
    }
    const std::string step = steps_[index_++];
    driver_.handle(step, [this, step](const std::string& json) {
        if (json.find("\"ok\":true") == std::string::npos) {
            ++failures_;
            std::cerr << "tour: " << step << ": " << json << std::endl;
        }
        next();
    });
}

}  // namespace desktop
