#include "desktop/loaders/LazyRtmpService.h"

#include "toolkit/LifeToken.h"
#include "toolkit/Scheduler.h"

namespace desktop {

namespace {

// What a stream is without the module: each connection fails, and nothing else happens.
class FailingStream : public device::RtmpStream {
public:
    void setOnStatus(std::function<void(const std::string&)> onStatus) override {
        onStatus_ = std::move(onStatus);
    }
    void setOnMetaData(std::function<void(const std::map<std::string, double>&)>) override {}
    void setOnFrame(std::function<void(std::shared_ptr<const device::VideoFrame>)>) override {}
    void connect(const std::string&) override {
        if (closed_) {
            return;  // as a real stream: closed for good
        }
        std::weak_ptr<void> alive = alive_.watch();
        // The handler is read when the task runs, so one set after connect() still hears the
        // failure.
        tk::Scheduler::current().post([this, alive] {
            if (!alive.expired() && onStatus_) {
                // Called through a copy, since the handler may replace itself or destroy the
                // stream while it runs.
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
    void close() override {
        closed_ = true;
        // Renewing the token expires the watch held by a failure already posted, so nothing is
        // reported after close(); closed_ stops later connects.
        alive_.renew();
    }

private:
    std::function<void(const std::string&)> onStatus_;
    bool closed_ = false;
    tk::LifeToken alive_;
};

}  // namespace

LazyRtmpService::LazyRtmpService(std::string modulePath)
    : module_(std::move(modulePath), "ceCreateRtmpService", "no video streams") {}

std::unique_ptr<device::RtmpStream> LazyRtmpService::createStream() {
    // The load is tried once only: after a failure, every later stream is a FailingStream too.
    if (auto* service = module_.get()) {
        return service->createStream();
    }
    return std::make_unique<FailingStream>();
}

}  // namespace desktop
