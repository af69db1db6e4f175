#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "device/Microphone.h"

// A microphone fed by the test, block by block.
class FakeMicrophone : public device::Microphone {
public:
    bool isSupported() const override {
        ++asked_;
        return supported_;
    }
    // How often isSupported() was asked: on the desktop, asking loads the media module.
    int asked() const { return asked_; }
    void recheck() override { ++rechecks_; }
    void setOnSupportChange(std::function<void()> onChange) override {
        onSupportChange_ = std::move(onChange);
    }
    void setGain(double gain) override { gain_ = gain; }
    void setSilenceLevel(double level, double timeoutMs = 0) override {
        silenceLevel_ = level;
        silenceTimeout_ = timeoutMs;
    }
    // The last block's peak on a 0-100 scale (0 when stopped), unless a test fixed it.
    double activityLevel() const override;
    bool start(Block onBlock) override;
    void stop() override;
    void setOnFailure(std::function<void()> onFailure) override {
        onFailure_ = std::move(onFailure);
    }

    // Test side. Hands a block to the listener at once; false when the microphone is not started.
    bool push(const std::vector<float>& samples);
    // A block of `count` samples of value `level`.
    bool pushConstant(std::size_t count, float level);
    void setSupported(bool supported) { supported_ = supported; }
    // The device's answer comes in, as after a recheck: the support-change notice is called.
    void answer(bool supported);
    int rechecks() const { return rechecks_; }
    void setActivityLevel(double level);
    // Makes the next start() fail, as an input that cannot be opened.
    void setFailStart(bool fail) { failStart_ = fail; }
    // The capture breaks off now: stopped, then the failure notice. False when not started.
    bool fail();
    bool started() const { return started_; }
    double gain() const { return gain_; }
    double silenceLevel() const { return silenceLevel_; }
    double silenceTimeout() const { return silenceTimeout_; }
    int starts() const { return starts_; }
    int stops() const { return stops_; }

private:
    bool supported_ = true;
    bool started_ = false;
    double gain_ = 50;
    double silenceLevel_ = 10;
    double silenceTimeout_ = -1;
    bool failStart_ = false;
    std::function<void()> onFailure_;
    std::function<void()> onSupportChange_;
    int rechecks_ = 0;
    mutable int asked_ = 0;
    double lastPeak_ = 0;
    double fixedLevel_ = -1;
    int starts_ = 0;
    int stops_ = 0;
    Block onBlock_;
};
