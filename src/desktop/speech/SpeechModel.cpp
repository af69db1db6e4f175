/*
 * Picks the model directory and probes its files for read access, stopping at the first failure.
 */
#include "desktop/speech/SpeechModel.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace desktop {

SpeechModel::SpeechModel(std::string dir) : dir_(std::move(dir)) {}

SpeechModel SpeechModel::installed() {
    const char* dir = std::getenv("CE_SPEECH_MODEL");
    return SpeechModel(dir != nullptr ? dir : "/usr/share/pocketsphinx/model/en-us");
}

bool SpeechModel::present() const {
    // Two files stand for the whole acoustic directory, so loading can still fail after a true
    // answer.
    for (const std::string& file :
         {acoustic() + "/mdef", acoustic() + "/means", dictionary(), phoneModel()}) {
        if (access(file.c_str(), R_OK) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace desktop
