/*
 * Maps the OS description and screen height to a slot, and the slot to the path of its packaged
 * picture.
 */
#include "app/StartupPictureChooser.h"

StartupPictureChooser::Slot StartupPictureChooser::choose(const std::string& osName,
                                                          double screenHeight) {
    // Tested before the heights, so an iPad gets the pad picture whatever its height.
    if (osName.find("iPad") != std::string::npos) {
        return Slot::pad;
    }
    if (screenHeight == 2208) {
        return Slot::phone6s;
    }
    if (screenHeight == 1334) {
        return Slot::phone6;
    }
    if (screenHeight == 960) {
        return Slot::phone4;
    }
    // Heights match exactly, so any other one, such as 2436, gets the general picture.
    return Slot::ios;
}

std::string StartupPictureChooser::slotName(Slot slot) {
    switch (slot) {
        case Slot::pad:
            return "pad";
        case Slot::phone4:
            return "phone4";
        case Slot::phone6:
            return "phone6";
        case Slot::phone6s:
            return "phone6s";
        case Slot::ios:
            break;
    }
    // Slot::ios breaks out of the switch to here, which also gives the function a return value
    // after it.
    return "ios";
}

std::string StartupPictureChooser::picturePath(Slot slot) {
    return "Picture/Launch/" + slotName(slot) + ".png";
}
