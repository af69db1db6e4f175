#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/RtmpStream.h"

// An RTMP server as a script: the status codes a connect to a URL gets, and the codes and
// metadata a play of a stream name gets. Replies come on tasks of the current scheduler, after
// `replyDelayMs`; a stream that was closed or destroyed gets nothing more. Every call is logged.
// A stream's time runs with the scheduler's clock from "NetStream.Play.Start" until a pause.
class FakeRtmp : public device::RtmpService {
public:
    using MetaData = std::map<std::string, double>;
    class Stream;
    struct State;

    FakeRtmp();
    ~FakeRtmp() override;

    std::unique_ptr<device::RtmpStream> createStream() override;

    // Test side. What a connect to `url` is told (default: "NetConnection.Connect.Success").
    void scriptConnect(const std::string& url, std::vector<std::string> codes);
    // What a play of `name` is told, then its metadata when not empty.
    void scriptPlay(const std::string& name, std::vector<std::string> codes,
                    MetaData metaData = {});
    // Plays of names nobody scripted (default: "NetStream.Play.StreamNotFound").
    void scriptUnknownPlay(std::vector<std::string> codes, MetaData metaData = {});
    void setReplyDelay(double ms);
    // Calls of every stream, in order: "connect URL", "play NAME", "pause", "resume", "seek S",
    // "close".
    const std::vector<std::string>& calls() const;
    void clearCalls();
    // Live streams, in creation order.
    std::vector<Stream*> streams() const;
    // The newest live stream, or nullptr.
    Stream* last() const;

private:
    std::shared_ptr<State> state_;
};

class FakeRtmp::Stream : public device::RtmpStream {
public:
    explicit Stream(std::shared_ptr<State> state);
    ~Stream() override;

    void setOnStatus(std::function<void(const std::string&)> onStatus) override;
    void setOnMetaData(std::function<void(const MetaData&)> cb) override;
    void setOnFrame(
        std::function<void(std::shared_ptr<const device::VideoFrame>)> onFrame) override;
    void connect(const std::string& url) override;
    void play(const std::string& streamName) override;
    void pause() override;
    void resume() override;
    void seek(double seconds) override;
    double time() const override;
    bool hasSound() const override { return hasSound_; }
    using device::RtmpStream::readSound;
    std::size_t readSound(float* interleaved, std::size_t frames, double& at) override;
    void close() override;

    // Test side: the server says or sends this now (callbacks at once).
    void emitStatus(const std::string& code);
    void emitMetaData(const MetaData& metaData);
    // A frame of this size in one colour, at `time` in the stream (below 0: none).
    void emitFrame(int width, int height, std::uint32_t rgba = 0x808080ff, double time = -1);
    void setTime(double seconds);
    // The stream's data ends there: its time stops at that point (the server may say
    // "NetStream.Play.Stop" before or after).
    void endAt(double seconds) { end_ = seconds; }
    // Sound the stream has decoded, interleaved stereo, waiting for readSound(); from stream time
    // `at` on when nothing waits (else after what waits).
    void addSound(const std::vector<float>& interleaved, double at = 0) {
        if (sound_.empty()) {
            soundAt_ = at;
        }
        sound_.insert(sound_.end(), interleaved.begin(), interleaved.end());
    }
    void setHasSound(bool has) { hasSound_ = has; }
    bool connected() const { return connected_; }
    bool closed() const { return closed_; }
    bool running() const { return running_; }
    const std::string& url() const { return url_; }
    const std::string& streamName() const { return name_; }

private:
    void later(std::vector<std::string> codes, MetaData metaData = {});
    void log(const std::string& call);

    std::shared_ptr<State> state_;
    std::shared_ptr<bool> alive_;
    std::function<void(const std::string&)> onStatus_;
    std::function<void(const MetaData&)> onMetaData_;
    std::function<void(std::shared_ptr<const device::VideoFrame>)> onFrame_;
    std::vector<float> sound_;
    double soundAt_ = 0;
    bool hasSound_ = false;
    std::string url_;
    std::string name_;
    bool connected_ = false;
    bool closed_ = false;
    bool playStarted_ = false;
    bool running_ = false;  // time advances
    double base_ = 0;       // time at runningSince_, in seconds
    double runningSince_ = 0;
    double end_ = 1e18;
};
