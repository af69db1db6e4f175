#include "desktop/loaders/LazySoundService.h"

#include "toolkit/Scheduler.h"

namespace desktop {

namespace {

// What a sound is when the module is missing: it never loads.
class UnavailableSound : public device::Sound {
public:
    // The answer is owned by the sound: it goes with it, and a later load replaces it.
    void load(const std::string&, std::function<void(bool)> done) override {
        answer_ = tk::Scheduler::current().setTimeout(0, [done] {
            if (done) {
                done(false);
            }
        });
    }
    bool loaded() const override { return false; }
    void play(double) override {}
    void stop() override {}
    bool playing() const override { return false; }
    double positionMs() const override { return 0; }
    double lengthMs() const override { return 0; }
    void setOnEnd(std::function<void()>) override {}
    void setTempo(double) override {}

private:
    tk::Subscription answer_;
};

// A sound whose real object is made at its first load, so that building a screen that owns a
// sound does not load the module yet.
class DeferredSound : public device::Sound {
public:
    explicit DeferredSound(LazySoundService& service) : service_(service) {}
    void load(const std::string& path, std::function<void(bool)> done) override {
        if (!real_) {
            real_ = service_.createRealSound();
            if (onEnd_) {
                real_->setOnEnd(onEnd_);
            }
            real_->setTempo(tempo_);
        }
        real_->load(path, std::move(done));
    }
    bool loaded() const override { return real_ && real_->loaded(); }
    void play(double startMs) override {
        if (real_) {
            real_->play(startMs);
        }
    }
    void stop() override {
        if (real_) {
            real_->stop();
        }
    }
    bool playing() const override { return real_ && real_->playing(); }
    double positionMs() const override { return real_ ? real_->positionMs() : 0; }
    double lengthMs() const override { return real_ ? real_->lengthMs() : 0; }
    void setOnEnd(std::function<void()> onEnd) override {
        onEnd_ = onEnd;
        if (real_) {
            real_->setOnEnd(std::move(onEnd));
        }
    }
    void setTempo(double tempo) override {
        tempo_ = tempo;
        if (real_) {
            real_->setTempo(tempo);
        }
    }

private:
    LazySoundService& service_;
    std::unique_ptr<device::Sound> real_;
    std::function<void()> onEnd_;
    double tempo_ = 1;
};

}  // namespace

LazySoundService::LazySoundService(std::string modulePath)
    : module_(std::move(modulePath), "ceCreateMediaServices", "no sound") {}

bool LazySoundService::available() {
    return module_.get() != nullptr;
}

std::unique_ptr<device::Sound> LazySoundService::createSound() {
    return std::make_unique<DeferredSound>(*this);
}

std::unique_ptr<device::Sound> LazySoundService::createRealSound() {
    if (auto* s = module_.get()) {
        return s->sound().createSound();
    }
    return std::make_unique<UnavailableSound>();
}

}  // namespace desktop
