#include "desktop/loaders/LazyRtmpService.h"

#include "toolkit/Scheduler.h"

namespace desktop {

namespace {

// What a stream is without the module: each connection fails, and nothing else happens.
class FailingStream : public device::RtmpStream {
public:
    ~FailingStream() override { *alive_ = false; }
    void setOnStatus(std::function<void(const std::string&)> onStatus) override {
        onStatus_ = std::move(onStatus);
    }
    void setOnMetaData(std::function<void(const std::map<std::string, double>&)>) override {}
    void setOnFrame(std::function<void(std::shared_ptr<const device::VideoFrame>)>) override {}
    void connect(const std::string&) override {
        std::weak_ptr<bool> alive = alive_;
        tk::Scheduler::current().post([this, alive] {
            if (auto a = alive.lock(); a && *a && onStatus_) {
                auto onStatus = onStatus_;
                onStatus("NetConnection.Connect.Failed");
            }
        });
    }
    void play(const std::string&) override {}
    void pause() override {}
    void resume() override {}
    void seek(double) override {}
    double time() const override { return 0; }
    void close() override { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void(const std::string&)> onStatus_;
};

}  // namespace

LazyRtmpService::LazyRtmpService(std::string modulePath)
    : module_(std::move(modulePath), "ceCreateRtmpService", "no video streams") {}

std::unique_ptr<device::RtmpStream> LazyRtmpService::createStream() {
    if (auto* service = module_.get()) {
        return service->createStream();
    }
    return std::make_unique<FailingStream>();
}

}  // namespace desktop
