#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace tk {
class Driver;
}

namespace desktop {

// The headless screenshot tour: runs a tour file through the test driver, one line after another,
// writes the pictures it asks for into a folder, prints how many and how many steps failed, and
// calls `finished`. A line is a driver command (its failure is a failed step), a comment (#), or:
//
//   try COMMAND                  a driver command that may fail (a swipe the end panel refuses)
//   shot NAME.png                a picture of the screen as FOLDER/PROFILE-NAME.png
//   cover PATH NAME.png CLOSE TEXT
//                                before every later step, when PATH shows it covers the screen: it
//                                is pictured the first time as NAME.png, then CLOSE is tapped; TEXT
//                                names it in what the tour prints
class Tour {
public:
    Tour(tk::Driver& driver, const std::string& tourFile, std::string folder,
         const std::string& profileName, std::function<void()> finished);
    Tour(const Tour&) = delete;
    Tour& operator=(const Tour&) = delete;

    void start();
    bool succeeded() const { return failures_ == 0; }

private:
    struct Step {
        std::string line;     // as the file has it
        std::string command;  // what the driver is given
        bool mayFail = false;
    };
    struct Cover {
        std::string path, picture, close, text;
        std::size_t from = 0;  // the first step it is looked for before
        bool pictured = false;
        bool stuck = false;  // could not be closed: it is left alone from then on
    };
    void read(const std::string& tourFile);
    void next();
    void checkCover(std::size_t index);
    void closeCover(Cover& cover);
    void runStep();
    // Gives the driver `command`; `then` gets whether it went through, and the answer.
    void send(const std::string& command,
              std::function<void(bool ok, const nlohmann::json& answer)> then);
    void fail(const std::string& what, const std::string& why);
    std::string pictureFile(const std::string& name);

    tk::Driver& driver_;
    std::string folder_;
    std::string prefix_;
    std::function<void()> finished_;
    std::vector<Step> steps_;
    std::vector<Cover> covers_;
    std::size_t next_ = 0;
    int pictures_ = 0;
    int failures_ = 0;
};

}  // namespace desktop
