#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "device/RtmpStream.h"

namespace desktop {

// One RTMP stream on FFmpeg. FFmpeg's client connects, creates the stream and plays in one open
// and keeps the server's status messages to itself, so the codes are what happened, in the
// server's words: a TCP connection to the server is "NetConnection.Connect.Success"; an open
// that the server refused with an error is "NetStream.Play.StreamNotFound", any other failed
// open "NetStream.Play.Failed"; the end of the data "NetStream.Play.Stop"; a connection lost
// while playing "NetConnection.Connect.Closed". The network and the decoding run on a thread of
// the stream's own; pictures come converted to RGBA with their times, when due by the wall clock
// or, while the sound taken runs short, ahead of it, so that a player can pace them by the sound.
class FfmpegRtmpStream : public device::RtmpStream {
public:
    FfmpegRtmpStream();
    ~FfmpegRtmpStream() override;
    FfmpegRtmpStream(const FfmpegRtmpStream&) = delete;
    FfmpegRtmpStream& operator=(const FfmpegRtmpStream&) = delete;

    void setOnStatus(std::function<void(const std::string& code)> onStatus) override;
    void setOnMetaData(std::function<void(const std::map<std::string, double>&)> cb) override;
    void setOnFrame(std::function<void(std::shared_ptr<const device::VideoFrame>)> cb) override;
    void connect(const std::string& url) override;
    void play(const std::string& streamName) override;
    void pause() override;
    void resume() override;
    void seek(double seconds) override;
    double time() const override;
    bool hasSound() const override;
    using device::RtmpStream::readSound;
    std::size_t readSound(float* interleaved, std::size_t frames, double& at) override;
    void close() override;

    // How long an open or a read may wait for the server.
    static constexpr int kTimeoutMs = 5000;
    // The widest and tallest picture played: more than a screen shows, and each decoded picture
    // costs width x height x 4 bytes. A larger one fails the play ("NetStream.Play.Failed").
    static constexpr int kMaxPictureSide = 4096;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace desktop
