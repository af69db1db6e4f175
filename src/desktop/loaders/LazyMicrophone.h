#pragma once

#include <functional>

#include "device/Microphone.h"

namespace desktop {

class LazySoundService;

// The microphone of the media module, which is loaded when the microphone is first asked about;
// without the module there is no microphone (and no answer ever comes). Settings and notices
// made before then are handed on.
class LazyMicrophone : public device::Microphone {
public:
    explicit LazyMicrophone(LazySoundService& module) : module_(module) {}

    bool isSupported() const override;
    void recheck() override;
    void setOnSupportChange(std::function<void()> onChange) override;
    void setGain(double gain) override;
    void setSilenceLevel(double level, double timeoutMs) override;
    double activityLevel() const override;
    bool start(Block onBlock) override;
    void stop() override;
    void setOnFailure(std::function<void()> onFailure) override;

private:
    device::Microphone* real() const;

    LazySoundService& module_;
    double gain_ = 50;
    double silenceLevel_ = 10;
    double silenceTimeoutMs_ = 0;
    std::function<void()> onFailure_;
    std::function<void()> onSupportChange_;
    mutable bool handedOn_ = false;  // the support-change notice is the module's microphone's
};

}  // namespace desktop
