#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/views/ThreeStep/IphoneView/CustomItem/Video/VideoPacer.h"
#include "device/RtmpStream.h"
#include "device/SampleOutput.h"
#include "toolkit/Subscription.h"
#include "toolkit/Value.h"

// One video streamed from the media server, as both video players see it: the connection and
// the server's status codes, the metadata they read, whether the server has sent the whole
// stream, and the stream's sound through the sound output, with each picture handed over when
// the sound heard has reached it. What the players show is theirs.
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
    // Open only. The picture stands still at once; the stream pauses, resumes and seeks.
    void pause();
    void resume();
    void seek(double seconds);

    // A connection is open or being opened.
    bool open() const { return stream_ != nullptr; }
    // Connected, and the stream asked for.
    bool playing() const { return playing_; }
    // The stream's time in seconds, the picture's on show while later ones wait; 0 while closed.
    double time() const;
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
    // A stretch of the stream's sound handed to the output: `frames` from stream time `time` on,
    // starting at frame `at` of what the output was given.
    struct SoundSpan {
        double at = 0;
        double frames = 0;
        double time = 0;
    };

    void connectionStatus(const std::string& code);
    void startSound();
    void stopSound();
    std::size_t pullSound(float* interleaved, std::size_t frames);
    // The stream time at the ear; below 0 while none of its sound is heard.
    double heardTime();
    bool soundComing() const;
    void arrived(std::shared_ptr<const device::VideoFrame> frame);
    // Hands over the picture due, and looks again when the next may be.
    void look();

    Listener listener_;
    std::unique_ptr<device::RtmpStream> stream_;
    std::string name_;
    tk::Value videoMessage_;
    bool playing_ = false;
    bool ended_ = false;
    bool muted_ = false;
    device::SampleOutput::Handle sound_ = 0;
    VideoPacer pacer_;
    tk::Subscription nextLook_;
    std::deque<SoundSpan> spans_;
    double soundGiven_ = 0;  // frames given to the output since the sound started
};
