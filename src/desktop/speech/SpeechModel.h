#pragma once

#include <string>

namespace desktop {

// Where the recognizer's US English model lies: Debian's package, or CE_SPEECH_MODEL.
class SpeechModel {
public:
    explicit SpeechModel(std::string dir);
    // The directory from the environment, or the installed package's.
    static SpeechModel installed();

    // Every file the analysis needs is there (checked on disk, nothing loaded).
    bool present() const;
    std::string acoustic() const { return dir_ + "/en-us"; }
    std::string dictionary() const { return dir_ + "/cmudict-en-us.dict"; }
    std::string phoneModel() const { return dir_ + "/en-us-phone.lm.bin"; }

private:
    std::string dir_;
};

}  // namespace desktop
