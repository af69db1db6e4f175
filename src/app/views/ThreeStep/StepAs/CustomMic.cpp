/*
 * Keeps one shared recorder on the device's microphone and passes captured samples to the caller's
 * buffer. getInstance builds the recorder and registers for the device's answers; startRecord
 * opens the capture, samples() appends each block while canRecord_ is set, and stopRecord closes
 * it. cleanAll ends this recorder for good, and the next getInstance makes a new one.
 */
#include "app/views/ThreeStep/StepAs/CustomMic.h"

#include <span>
#include <stdexcept>

#include "device/Microphone.h"
#include "device/Services.h"
#include "toolkit/BytesData.h"

std::shared_ptr<CustomMic> CustomMic::instance_;

const CustomMic::Token& CustomMic::ownToken() {
    static const Token token;
    return token;
}

std::shared_ptr<CustomMic> CustomMic::getInstance() {
    if (!instance_) {
        instance_ = std::make_shared<CustomMic>(&ownToken());
        // Needs the finished shared_ptr for its weak reference, so it cannot be done in the
        // constructor.
        instance_->hearAnswers(instance_);
    }
    return instance_;
}

CustomMic::CustomMic(const Token* token) {
    // Tokens are compared by address, so a null pointer is refused as well.
    if (token != &ownToken()) {
        throw std::logic_error("单例模式");
    }
    microphone_ = device::Services::current().microphone;
    if (microphone_ != nullptr) {
        microphone_->setSilenceLevel(kIdleSilenceLevel, 0);
        microphone_->setGain(kGain);
    }
}

CustomMic::~CustomMic() {
    if (attached_ && microphone_ != nullptr) {
        microphone_->setOnFailure(nullptr);
        microphone_->stop();
    }
}

void CustomMic::hearAnswers(const std::weak_ptr<CustomMic>& self) {
    if (microphone_ == nullptr) {
        return;
    }
    // A recorder that was never cleaned may go only at the process's exit, after the device: the
    // notice holds it weakly and the destructor leaves the device alone.
    microphone_->setOnSupportChange([self] {
        if (auto mic = self.lock(); mic && mic->onAvailableChange) {
            // Called through a copy, so the handler may replace or clear onAvailableChange while
            // it runs.
            auto notice = mic->onAvailableChange;
            notice();
        }
    });
}

bool CustomMic::available() const {
    return microphone_ != nullptr && microphone_->isSupported();
}

void CustomMic::recheck() {
    if (microphone_ != nullptr) {
        microphone_->recheck();
    }
}

bool CustomMic::startRecord(std::shared_ptr<tk::BytesData> buffer) {
    if (!available()) {
        return false;
    }
    // With a capture already open, only the buffer is exchanged and the microphone is not started
    // again.
    if (!attached_) {
        microphone_->setOnFailure([this] {
            // Cleared before the notice, so a handler that calls startRecord opens a new capture.
            attached_ = false;
            canRecord_ = false;
            if (onFailure) {
                auto notice = onFailure;
                notice();
            }
        });
        if (!microphone_->start(
                [this](const float* data, std::size_t count) { samples(data, count); })) {
            microphone_->setOnFailure(nullptr);
            return false;
        }
        attached_ = true;
    }
    buffer_ = std::move(buffer);
    canRecord_ = true;
    microphone_->setSilenceLevel(0, 0);
    return true;
}

void CustomMic::stopRecord() {
    // Blocks that still arrive while the microphone stops are dropped. The buffer stays held until
    // the next start or cleanAll.
    canRecord_ = false;
    if (microphone_ == nullptr) {
        return;
    }
    if (attached_) {
        attached_ = false;
        microphone_->setOnFailure(nullptr);
        microphone_->stop();
    }
    microphone_->setSilenceLevel(kIdleSilenceLevel, 0);
}

void CustomMic::cleanAll() {
    canRecord_ = false;
    if (attached_ && microphone_ != nullptr) {
        attached_ = false;
        microphone_->setOnFailure(nullptr);
        microphone_->stop();
    }
    buffer_.reset();
    if (microphone_ != nullptr) {
        microphone_->setOnSupportChange(nullptr);
    }
    microphone_ = nullptr;
    // A recorder cleaned earlier must not discard the newer one that has taken its place.
    if (instance_.get() == this) {
        instance_.reset();  // the caller still holds this recorder
    }
}

void CustomMic::samples(const float* data, std::size_t count) {
    if (!canRecord_ || !buffer_ || count == 0) {
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    // The size is in bytes: 512 samples append 2048.
    buffer_->append(std::span<const std::uint8_t>(bytes, count * sizeof(float)));
}
