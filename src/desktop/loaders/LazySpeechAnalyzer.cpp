/*
 * Passes analyses to the speech module once its file and the model are found on disk; otherwise
 * posts an empty Result, so done never runs inside analyze() on that path.
 */
#include "desktop/loaders/LazySpeechAnalyzer.h"

#include <unistd.h>

#include <utility>

#include "toolkit/Scheduler.h"

namespace desktop {

LazySpeechAnalyzer::LazySpeechAnalyzer(std::string modulePath, SpeechModel model)
    : modulePath_(modulePath),
      model_(std::move(model)),
      module_(std::move(modulePath), "ceCreateSpeechAnalyzer", "no speech analysis") {}

bool LazySpeechAnalyzer::isSupported() const {
    return access(modulePath_.c_str(), R_OK) == 0 && model_.present();
}

void LazySpeechAnalyzer::analyze(Request request, std::function<void(Result)> done) {
    // Checked before get(), which tries only once: files installed later in the run can still be
    // picked up.
    if (isSupported()) {
        if (device::SpeechAnalyzer* analyzer = module_.get()) {
            analyzer->analyze(std::move(request), std::move(done));
            return;
        }
    }
    tk::Scheduler::current().post([done = std::move(done)] {
        if (done) {
            done(Result{});
        }
    });
}

}  // namespace desktop
