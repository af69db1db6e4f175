#pragma once

#include <string>

#include "desktop/loaders/ModuleService.h"
#include "desktop/speech/SpeechModel.h"
#include "device/SpeechAnalyzer.h"

namespace desktop {

// The desktop speech analysis, loaded from the speech module at the first analysis. Supported
// only where both the module and the recognizer's model are installed, which is checked on disk
// without loading either; without them every analysis fails (later, as the service promises).
class LazySpeechAnalyzer : public device::SpeechAnalyzer {
public:
    LazySpeechAnalyzer(std::string modulePath, SpeechModel model);

    bool isSupported() const override;
    void analyze(Request request, std::function<void(Result)> done) override;

private:
    std::string modulePath_;
    SpeechModel model_;
    ModuleService<device::SpeechAnalyzer> module_;
};

}  // namespace desktop
