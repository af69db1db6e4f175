#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace device {

// A decoded video picture, RGBA8888, ready to paint.
struct VideoFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    // Where in the stream the picture stands, in seconds; below 0 when the stream does not say,
    // and then it is shown as it comes.
    double time = -1;
};

// An RTMP connection with one playing stream. Status codes are the server's onStatus codes
// ("NetConnection.Connect.Success", "NetStream.Play.Start", "NetStream.Play.StreamNotFound", ...).
class RtmpStream {
public:
    virtual ~RtmpStream() = default;
    virtual void setOnStatus(std::function<void(const std::string& code)> onStatus) = 0;
    // Metadata of the stream: "duration" (seconds), "width", "height" and whatever else it has.
    virtual void setOnMetaData(std::function<void(const std::map<std::string, double>&)> cb) = 0;
    // Pictures may come a little ahead of their time: the player shows each when its clock
    // reaches it. None from before a seek comes once seek() has returned.
    virtual void setOnFrame(std::function<void(std::shared_ptr<const VideoFrame>)> onFrame) = 0;
    virtual void connect(const std::string& url) = 0;
    virtual void play(const std::string& streamName) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek(double seconds) = 0;
    // The stream's time in seconds.
    virtual double time() const = 0;
    // The stream carries sound; known from "NetStream.Play.Start" on.
    virtual bool hasSound() const { return false; }
    // The stream's sound, decoded so far and not yet taken: up to `frames` frames of interleaved
    // stereo float at 44.1 kHz; returns the frames filled (0: none waiting), and sets `at` to the
    // stream time of the first of them. None from before a seek comes once seek() has returned.
    // Any thread.
    virtual std::size_t readSound(float* interleaved, std::size_t frames, double& at) {
        (void)interleaved;
        (void)frames;
        (void)at;
        return 0;
    }
    std::size_t readSound(float* interleaved, std::size_t frames) {
        double at = 0;
        return readSound(interleaved, frames, at);
    }
    virtual void close() = 0;
};

class RtmpService {
public:
    virtual ~RtmpService() = default;
    virtual std::unique_ptr<RtmpStream> createStream() = 0;
};

}  // namespace device
