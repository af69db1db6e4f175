#pragma once

#include <string>
#include <vector>

namespace tk {
class Driver;
}

namespace desktop {

// The headless screenshot tour: visits every screen through the test driver and writes a
// picture of each into a folder, then quits the application.
class Tour {
public:
    Tour(tk::Driver& driver, std::string folder, std::string profileName);
    void start();
    bool succeeded() const { return failures_ == 0; }

private:
    void next();

    tk::Driver& driver_;
    std::string folder_;
    std::vector<std::string> steps_;
    std::size_t index_ = 0;
    int failures_ = 0;
};

}  // namespace desktop
