/*
 * Stores the window size as one line of the settings file by rewriting the whole file. remember()
 * copies the lines, swaps in the new size and replaces the old file only after the copy is
 * written. A file that cannot be read counts as having no lines.
 */
#include "desktop/front/WindowSizeMemory.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace desktop {

namespace {

constexpr const char* kKey = "window_size";

// The 11 is the length of kKey. Only blanks may stand between the key and "=": "window_size =
// 800x600" matches, "window_size_max = 3" does not, since "_" follows the key.
bool isSizeLine(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 11, kKey) != 0) {
        return false;
    }
    const auto next = line.find_first_not_of(" \t", first + 11);
    return next != std::string::npos && line[next] == '=';
}

}  // namespace

WindowSizeMemory::WindowSizeMemory(std::string dataDir)
    : file_((std::filesystem::path(std::move(dataDir)) / "settings.conf").string()) {}

bool WindowSizeMemory::remember(int width, int height) const {
    const std::string entry =
        std::string(kKey) + " = " + std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> lines;
    bool replaced = false;
    {
        std::ifstream in(file_);
        std::string line;
        while (std::getline(in, line)) {
            if (isSizeLine(line)) {
                // The first size line keeps its place with the new value; later duplicates are
                // dropped.
                if (replaced) {
                    continue;
                }
                line = entry;
                replaced = true;
            }
            lines.push_back(line);
        }
    }
    if (!replaced) {
        lines.push_back(entry);
    }
    // Written beside it and renamed over it: a crash midway leaves the old file whole.
    const std::string temporary = file_ + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string& line : lines) {
            out << line << '\n';
        }
        // A failed write returns before the rename, so the old file stays.
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file_, ec);
    return !ec;
}

}  // namespace desktop
