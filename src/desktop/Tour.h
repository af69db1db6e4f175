#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tk {
class Driver;
}

namespace desktop {

// The headless screenshot tour: visits every screen and panel through the test driver and writes
// a picture of each into a folder, then quits the application. A full-screen ad that comes up is
// pictured once and closed before the next step. Lessons come from the content
// server; for the download pop-up and the network panel the tour points the application at a
// server of its own that never answers, then shuts it.
class Tour {
public:
    // `setContentServer` points the application's downloads at another address; `shotNow`
    // writes a picture of the screen at once ("" or what went wrong).
    Tour(tk::Driver& driver, std::string folder, std::string profileName,
         std::function<void(const std::string&)> setContentServer, std::string contentServer,
         std::function<std::string(const std::string&)> shotNow);
    ~Tour();
    Tour(const Tour&) = delete;
    Tour& operator=(const Tour&) = delete;

    void start();
    bool succeeded() const { return failures_ == 0; }

private:
    struct Step {
        std::string command;           // a driver command, or "" for `action` alone
        std::function<void()> action;  // run before the command
        bool mayFail = false;          // a swipe that the end panel may refuse
    };
    void next();
    void shot(const std::string& name);
    void run(std::string command, bool mayFail = false);
    void act(std::function<void()> action);
    // The full-screen ad, when it shows: pictured the first time, then closed.
    bool adShows();
    void closeAd(const std::string& before);
    // A server that takes connections and never answers; closing it resets them.
    void openSilentServer();
    void closeSilentServer();

    tk::Driver& driver_;
    std::string folder_;
    std::string prefix_;
    std::function<std::string(const std::string&)> shotNow_;
    std::function<void(const std::string&)> setContentServer_;
    std::string contentServer_;
    std::vector<Step> steps_;
    std::vector<std::string> pictures_;
    std::size_t index_ = 0;
    int failures_ = 0;
    int silentSocket_ = -1;
    bool adPictured_ = false;
    bool adStuck_ = false;

    static constexpr const char* kAdPath = "adInterstitial";
    static constexpr const char* kAdPicture = "full-screen-ad";
};

}  // namespace desktop
