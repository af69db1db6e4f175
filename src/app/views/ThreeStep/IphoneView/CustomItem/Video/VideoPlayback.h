#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "device/RtmpStream.h"
#include "toolkit/Value.h"

// One video streamed from the media server, as both video players see it: the connection and
// the server's status codes, the metadata they read, whether the server has sent the whole
// stream, and the stream's sound through the sound output. What the players show is theirs.
class VideoPlayback {
public:
    // A length beyond this (about eleven days) is no video's: the metadata is wrong.
    static constexpr double kLongestVideo = 1e6;

    // What the owner is told, each on the user-interface thread.
    struct Listener {
        // The connection is up; the stream is played next.
        std::function<void()> connected = nullptr;
        std::function<void(std::shared_ptr<const device::VideoFrame>)> frame = nullptr;
        // The stream's metadata is in videoMessage().
        std::function<void()> metaData = nullptr;
        // The connection failed or the stream cannot play; nothing is retried. The owner may
        // close the playback, or go, while told.
        std::function<void()> failed = nullptr;
        // The server has answered a seek, whatever it said.
        std::function<void()> seekAnswered = nullptr;
    };

    // A place for the video within an area: its left, top, width and height.
    struct Fit {
        double x = 0, y = 0, w = 0, h = 0;
    };

    explicit VideoPlayback(Listener listener);
    ~VideoPlayback();
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    // Connects to `url` and plays the stream `name` once connected; while a connection is open
    // only the name changes.
    void play(const std::string& url, const std::string& name);
    // Plays again from `seconds` to the end, also after the whole stream was sent.
    void playFrom(double seconds);
    // Stops the sound and closes the connection; the metadata stays.
    void close();

    // A connection is open or being opened.
    bool open() const { return stream_ != nullptr; }
    // Connected, and the stream asked for.
    bool playing() const { return playing_; }
    // Open only: pause, resume, seek.
    device::RtmpStream& stream() { return *stream_; }
    // The stream's time in seconds; 0 while closed.
    double time() const { return stream_ ? stream_->time() : 0; }
    // The server has sent all of the stream ("NetStream.Play.Stop"); what it sent may still be
    // playing.
    bool ended() const { return ended_; }
    // While muted the sound output plays silence.
    void setMuted(bool muted) { muted_ = muted; }

    // Known metadata is not asked of the stream again.
    const tk::Value& videoMessage() const { return videoMessage_; }
    void setVideoMessage(tk::Value message) { videoMessage_ = std::move(message); }
    // Keeps of the stream's metadata only what the players read, as numbers: "duration" when it
    // is one a video can have, "width" and "height"; then tells the listener.
    void takeMetaData(const std::map<std::string, double>& metaData);
    // The usable length in seconds, or 0 (unknown).
    double duration() const;
    // The video at the metadata's shape, as large as fits into W x H and centred; the whole area
    // without a shape. `whole` cuts the metadata's and the place's numbers towards zero.
    Fit fit(double W, double H, bool whole) const;

    // A length in seconds that a video can have: a number, above 0 and below kLongestVideo.
    static bool usableDuration(double seconds);

private:
    void connectionStatus(const std::string& code);
    void startSound();
    void stopSound();

    Listener listener_;
    std::unique_ptr<device::RtmpStream> stream_;
    std::string name_;
    tk::Value videoMessage_;
    bool playing_ = false;
    bool ended_ = false;
    bool muted_ = false;
    bool soundStarted_ = false;
};
