#pragma once

#include <string>

namespace desktop {

// Keeps the window's size in the data folder's settings file ("window_size = WxH"), so that the
// next start opens the window as the learner left it. The file's other lines stay as they are.
class WindowSizeMemory {
public:
    explicit WindowSizeMemory(std::string dataDir);
    // False when the file cannot be written (the size is then not remembered, nothing else).
    bool remember(int width, int height) const;
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

}  // namespace desktop
