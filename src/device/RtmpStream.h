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
};

// An RTMP connection with one playing stream. Status codes are the server's onStatus codes
// ("NetConnection.Connect.Success", "NetStream.Play.Start", "NetStream.Play.StreamNotFound", ...).
class RtmpStream {
public:
    virtual ~RtmpStream() = default;
    virtual void setOnStatus(std::function<void(const std::string& code)> onStatus) = 0;
    // Metadata of the stream: "duration" (seconds), "width", "height" and whatever else it has.
    virtual void setOnMetaData(std::function<void(const std::map<std::string, double>&)> cb) = 0;
    virtual void setOnFrame(std::function<void(std::shared_ptr<const VideoFrame>)> onFrame) = 0;
    virtual void connect(const std::string& url) = 0;
    virtual void play(const std::string& streamName) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek(double seconds) = 0;
    // The stream's time in seconds.
    virtual double time() const = 0;
    // The stream's sound, decoded so far and not yet taken: up to `frames` frames of interleaved
    // stereo float at 44.1 kHz; returns the frames filled (0: none waiting). Any thread.
    virtual std::size_t readSound(float* interleaved, std::size_t frames) {
        (void)interleaved;
        (void)frames;
        return 0;
    }
    virtual void close() = 0;
};

class RtmpService {
public:
    virtual ~RtmpService() = default;
    virtual std::unique_ptr<RtmpStream> createStream() = 0;
};

}  // namespace device
