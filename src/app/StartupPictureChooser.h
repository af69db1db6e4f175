#pragma once

#include <string>

// Chooses the picture shown while the application loads. Only the OS description and the screen
// height count: the platform's aspect ratio, density and resolution are not consulted.
class StartupPictureChooser {
public:
    enum class Slot { ios, pad, phone4, phone6, phone6s };

    static Slot choose(const std::string& osName, double screenHeight);
    static std::string slotName(Slot slot);
    // The package path of the slot's picture.
    static std::string picturePath(Slot slot);
};
