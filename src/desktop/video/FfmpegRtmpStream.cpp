#include "desktop/video/FfmpegRtmpStream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace desktop {

namespace {

using Clock = std::chrono::steady_clock;

struct Play {
    std::string name;
};
struct Pause {};
struct Resume {};
struct Seek {
    double seconds;
    unsigned generation;  // the seeks asked for so far, this one included
};
using Command = std::variant<Play, Pause, Resume, Seek>;

struct Address {
    std::string host;
    int port = 1935;
    std::string app;

    // "host:port", the host in brackets when it is an IPv6 address.
    std::string authority() const {
        const bool ipv6 = host.find(':') != std::string::npos;
        return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    }
};

// "rtmp://host[:port]/app[/more]"; the application is everything after the host.
bool parseAddress(const std::string& url, Address& out) {
    char scheme[16];
    char user[256];
    char host[256];
    char path[1024];
    int port = -1;  // none given
    av_url_split(scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port, path,
                 sizeof path, url.c_str());
    if (std::strcmp(scheme, "rtmp") != 0 || (port != -1 && (port < 1 || port > 65535))) {
        return false;
    }
    out.host = host;
    out.port = port == -1 ? 1935 : port;
    out.app = path;
    while (!out.app.empty() && out.app.front() == '/') {
        out.app.erase(out.app.begin());
    }
    while (!out.app.empty() && out.app.back() == '/') {
        out.app.pop_back();
    }
    return !out.host.empty() && !out.app.empty();
}

}  // namespace

struct FfmpegRtmpStream::Shared {
    // The user-interface thread's side.
    bool closed = false;
    std::function<void(const std::string&)> onStatus;
    std::function<void(const std::map<std::string, double>&)> onMetaData;
    std::function<void(std::shared_ptr<const device::VideoFrame>)> onFrame;
    std::thread worker;

    // Both sides.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Command> commands;
    std::atomic<bool> stop{false};
    std::atomic<double> time{0};
    std::atomic<std::int64_t> deadlineMs{0};
    // The seeks asked for: what was decoded before the latest one is not handed out.
    std::atomic<unsigned> generation{0};
    std::atomic<bool> hasSound{false};
    // Decoded sound waiting for the output, interleaved stereo at 44.1 kHz; none when there was
    // no memory for it.
    static constexpr int kMaxSound = 2 * 44100;  // two seconds
    // While less than this waits, pictures are decoded ahead of the wall clock: the output takes
    // the sound as the sink plays it, and must never run dry.
    static constexpr int kSoundAhead = 44100 * 15 / 100;
    std::mutex soundMutex;
    AVAudioFifo* sound = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLT, 2, kMaxSound);
    double soundAt = 0;               // stream time of the first frame waiting
    unsigned soundGeneration = 0;     // the seek it was decoded after
    std::atomic<int> soundQueued{0};  // frames waiting

    Shared() = default;
    ~Shared() { av_audio_fifo_free(sound); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    static std::int64_t nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    }
    void arm() { deadlineMs = nowMs() + kTimeoutMs; }
    static int interrupt(void* opaque) {
        auto* self = static_cast<Shared*>(opaque);
        return self->stop || nowMs() > self->deadlineMs ? 1 : 0;
    }
};

namespace {

using SharedPtr = std::shared_ptr<FfmpegRtmpStream::Shared>;

void postStatus(const SharedPtr& s, std::string code) {
    QMetaObject::invokeMethod(
        qApp,
        [s, code = std::move(code)] {
            if (!s->closed && s->onStatus) {
                auto onStatus = s->onStatus;
                onStatus(code);
            }
        },
        Qt::QueuedConnection);
}

void postMetaData(const SharedPtr& s, std::map<std::string, double> meta) {
    QMetaObject::invokeMethod(
        qApp,
        [s, meta = std::move(meta)] {
            if (!s->closed && s->onMetaData) {
                auto onMetaData = s->onMetaData;
                onMetaData(meta);
            }
        },
        Qt::QueuedConnection);
}

void postFrame(const SharedPtr& s, std::shared_ptr<const device::VideoFrame> frame,
               unsigned generation) {
    QMetaObject::invokeMethod(
        qApp,
        [s, frame = std::move(frame), generation] {
            if (!s->closed && s->onFrame && generation == s->generation) {
                auto onFrame = s->onFrame;
                onFrame(frame);
            }
        },
        Qt::QueuedConnection);
}

// The open input and its video decoder, on the worker thread.
class Player {
public:
    Player(SharedPtr shared, Address address)
        : s_(std::move(shared)), address_(std::move(address)) {
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    bool allocated() const { return packet_ != nullptr && frame_ != nullptr; }
    ~Player() {
        closeInput();
        av_packet_free(&packet_);
        av_frame_free(&frame_);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void run();

private:
    bool probeServer();
    // Opens the stream; reports the failure and returns false when it cannot.
    bool openInput(bool report);
    // Opens the stream again and seeks it to `at`; on failure the connection is closed.
    bool restart(double at);
    void closeInput();
    std::map<std::string, double> metaData() const;
    // Waits until a command arrives, `until` passes or the stream stops (or, with
    // `orSoundLow`, the output has taken the sound low); true on a command.
    bool waitForCommand(Clock::time_point until, bool orSoundLow = false);
    bool soundLow() const;
    void handle(const Command& command);
    void readOne();
    void present(AVFrame* frame);
    void decodePicture();
    // Ends the play: its picture is larger than any shown.
    void refuseSize();
    void openSound();
    void decodeSound();
    // Hands the first `frames` of `converted_`, from stream time `at` on, to the output.
    void keepSound(int frames, double at);
    // Drops the sound waiting; what comes next is of the latest seek handled.
    void dropSound();

    SharedPtr s_;
    Address address_;
    std::string name_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVCodecContext* soundDecoder_ = nullptr;
    SwrContext* resampler_ = nullptr;
    int soundIndex_ = -1;
    std::vector<float> converted_;
    SwsContext* scaler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int videoIndex_ = -1;
    bool playing_ = false;
    bool paused_ = false;
    bool ended_ = false;
    bool failed_ = false;
    double seekTarget_ = -1;
    unsigned generation_ = 0;  // of the latest seek handled
    double soundEnd_ = 0;      // stream time just after the sound decoded last
    // Since a resume, no packet has come yet; where the play then stands.
    bool checkResume_ = false;
    double resumeAt_ = 0;
    bool anchored_ = false;
    Clock::time_point anchorWall_;
    double anchorPts_ = 0;
    double duration_ = 0;
};

bool Player::probeServer() {
    AVIOInterruptCB cb{&FfmpegRtmpStream::Shared::interrupt, s_.get()};
    AVIOContext* io = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rw_timeout", std::to_string(FfmpegRtmpStream::kTimeoutMs * 1000).c_str(),
                0);
    s_->arm();
    const std::string url = "tcp://" + address_.authority();
    const int r = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &cb, &options);
    av_dict_free(&options);
    if (r < 0) {
        return false;
    }
    avio_closep(&io);
    return true;
}

bool Player::openInput(bool report) {
    format_ = avformat_alloc_context();
    if (format_ == nullptr) {
        if (report && !s_->stop) {
            postStatus(s_, "NetStream.Play.Failed");
        }
        return false;
    }
    format_->interrupt_callback = {&FfmpegRtmpStream::Shared::interrupt, s_.get()};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtmp_app", address_.app.c_str(), 0);
    av_dict_set(&options, "rtmp_playpath", name_.c_str(), 0);
    av_dict_set(&options, "tcp_nodelay", "1", 0);
    av_dict_set(&options, "rw_timeout", std::to_string(FfmpegRtmpStream::kTimeoutMs * 1000).c_str(),
                0);
    const std::string url = "rtmp://" + address_.authority() + "/" + address_.app + "/" + name_;
    s_->arm();
    int r = avformat_open_input(&format_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    // FFmpeg's client ends the open with AVERROR(EPERM) when the server answers the play with a
    // status of level "error", as it does for a stream it does not have.
    const bool refused = r == AVERROR(EPERM);
    if (r >= 0) {
        s_->arm();
        r = avformat_find_stream_info(format_, nullptr);
    }
    if (r >= 0) {
        videoIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoIndex_ >= 0) {
            const AVCodecParameters* par = format_->streams[videoIndex_]->codecpar;
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            decoder_ = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
            if (par->width > FfmpegRtmpStream::kMaxPictureSide ||
                par->height > FfmpegRtmpStream::kMaxPictureSide) {
                r = AVERROR_INVALIDDATA;
            } else if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, par) < 0 ||
                       (decoder_->thread_count = 1,
                        // The decoder allocates no larger picture, whatever comes later.
                        decoder_->max_pixels =
                            static_cast<std::int64_t>(FfmpegRtmpStream::kMaxPictureSide) *
                            FfmpegRtmpStream::kMaxPictureSide,
                        avcodec_open2(decoder_, codec, nullptr)) < 0) {
                r = AVERROR_DECODER_NOT_FOUND;
            }
        }
    }
    if (r < 0) {
        closeInput();
        if (report && !s_->stop) {
            postStatus(s_, refused ? "NetStream.Play.StreamNotFound" : "NetStream.Play.Failed");
        }
        return false;
    }
    duration_ = format_->duration > 0 ? static_cast<double>(format_->duration) / AV_TIME_BASE : 0;
    openSound();
    return true;
}

void Player::openSound() {
    soundIndex_ = s_->sound != nullptr
                      ? av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                      : -1;
    if (soundIndex_ < 0) {
        return;
    }
    const AVCodecParameters* par = format_->streams[soundIndex_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    soundDecoder_ = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (soundDecoder_ == nullptr || avcodec_parameters_to_context(soundDecoder_, par) < 0 ||
        avcodec_open2(soundDecoder_, codec, nullptr) < 0 ||
        swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_FLT, 44100,
                            &soundDecoder_->ch_layout, soundDecoder_->sample_fmt,
                            soundDecoder_->sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler_) < 0) {
        // A video without playable sound still plays.
        swr_free(&resampler_);
        avcodec_free_context(&soundDecoder_);
        soundIndex_ = -1;
    }
    s_->hasSound = soundIndex_ >= 0;
}

void Player::decodeSound() {
    if (avcodec_send_packet(soundDecoder_, packet_) < 0) {
        return;
    }
    const AVRational tb = format_->streams[soundIndex_]->time_base;
    while (avcodec_receive_frame(soundDecoder_, frame_) >= 0) {
        const std::int64_t ts = frame_->best_effort_timestamp;
        // What the resampler still holds comes out first.
        const double at = ts == AV_NOPTS_VALUE
                              ? soundEnd_
                              : static_cast<double>(ts) * av_q2d(tb) -
                                    static_cast<double>(swr_get_delay(resampler_, 44100)) / 44100;
        const int room = swr_get_out_samples(resampler_, frame_->nb_samples);
        if (room > 0) {
            converted_.resize(static_cast<std::size_t>(room) * 2);
            auto* dst = reinterpret_cast<std::uint8_t*>(converted_.data());
            const int got = swr_convert(resampler_, &dst, room,
                                        const_cast<const std::uint8_t**>(frame_->extended_data),
                                        frame_->nb_samples);
            if (got > 0) {
                keepSound(got, at);
                soundEnd_ = at + got / 44100.0;
            }
        }
        av_frame_unref(frame_);
    }
}

void Player::keepSound(int frames, double at) {
    std::lock_guard lock(s_->soundMutex);
    // The oldest goes when the output has not taken it in time.
    int stored = av_audio_fifo_size(s_->sound);
    const int over = stored + frames - FfmpegRtmpStream::Shared::kMaxSound;
    if (over > 0) {
        const int dropped = std::min(over, stored);
        av_audio_fifo_drain(s_->sound, dropped);
        s_->soundAt += dropped / 44100.0;
        stored -= dropped;
    }
    if (stored == 0) {
        s_->soundAt = at;
    }
    void* data = converted_.data();
    // Fits in the room made above; a piece longer than all of it that finds no memory to grow
    // the queue is lost whole.
    av_audio_fifo_write(s_->sound, &data, frames);
    s_->soundQueued = av_audio_fifo_size(s_->sound);
}

void Player::dropSound() {
    std::lock_guard lock(s_->soundMutex);
    av_audio_fifo_reset(s_->sound);
    s_->soundQueued = 0;
    s_->soundGeneration = generation_;
}

bool Player::soundLow() const {
    return soundIndex_ >= 0 && s_->soundQueued < FfmpegRtmpStream::Shared::kSoundAhead;
}

void Player::closeInput() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    swr_free(&resampler_);
    avcodec_free_context(&soundDecoder_);
    soundIndex_ = -1;
    avcodec_free_context(&decoder_);
    if (format_ != nullptr) {
        avformat_close_input(&format_);
    }
    videoIndex_ = -1;
}

std::map<std::string, double> Player::metaData() const {
    std::map<std::string, double> meta;
    // The demuxer keeps the numbers it understands apart from the rest of the metadata.
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(format_->metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        char* end = nullptr;
        const double v = std::strtod(e->value, &end);
        if (end != e->value && *end == '\0') {
            meta[e->key] = v;
        }
    }
    if (duration_ > 0) {
        meta["duration"] = duration_;
    }
    if (videoIndex_ >= 0) {
        const AVCodecParameters* par = format_->streams[videoIndex_]->codecpar;
        if (par->width > 0 && par->height > 0) {
            meta["width"] = par->width;
            meta["height"] = par->height;
        }
    }
    return meta;
}

bool Player::waitForCommand(Clock::time_point until, bool orSoundLow) {
    std::unique_lock lock(s_->mutex);
    s_->wake.wait_until(lock, until, [&] {
        return s_->stop || !s_->commands.empty() || (orSoundLow && soundLow());
    });
    return !s_->stop && !s_->commands.empty();
}

void Player::handle(const Command& command) {
    if (const auto* play = std::get_if<Play>(&command)) {
        if (playing_ || failed_) {
            return;
        }
        name_ = play->name;
        if (!openInput(true)) {
            failed_ = true;
            return;
        }
        playing_ = true;
        postStatus(s_, "NetStream.Play.Start");
        postMetaData(s_, metaData());
        return;
    }
    if (!playing_) {
        return;
    }
    if (std::holds_alternative<Pause>(command)) {
        if (!paused_ && !ended_) {
            s_->arm();
            av_read_pause(format_);
        }
        paused_ = true;
        postStatus(s_, "NetStream.Pause.Notify");
    } else if (std::holds_alternative<Resume>(command)) {
        if (paused_ && !ended_) {
            // The deadline ran out during the pause: a new one for the resume. A connection
            // lost meanwhile is opened again.
            s_->arm();
            resumeAt_ = s_->time;
            checkResume_ = true;
            if (av_read_play(format_) < 0 && !restart(resumeAt_)) {
                return;
            }
        }
        paused_ = false;
        anchored_ = false;
        postStatus(s_, "NetStream.Unpause.Notify");
    } else if (const auto* seek = std::get_if<Seek>(&command)) {
        // From here on what is decoded is handed out, whatever the seek comes to; the sound
        // waiting goes with the handing out of what follows, in one step.
        generation_ = seek->generation;
        dropSound();
        const double target = seek->seconds;
        if (!std::isfinite(target) || target < 0 || (duration_ > 0 && target > duration_)) {
            postStatus(s_, "NetStream.Seek.InvalidTime");
            return;
        }
        bool atStart = false;
        if (ended_) {
            // The server has closed the play: start it again, then seek in it.
            closeInput();
            if (!openInput(false)) {
                postStatus(s_, "NetStream.Seek.Failed");
                return;
            }
            ended_ = false;
            atStart = true;
            if (paused_) {
                s_->arm();
                av_read_pause(format_);
            }
        }
        s_->arm();
        resumeAt_ = target;
        const auto ts = static_cast<std::int64_t>(target * AV_TIME_BASE);
        if (!(atStart && target == 0) &&
            avformat_seek_file(format_, -1, INT64_MIN, ts, INT64_MAX, 0) < 0) {
            postStatus(s_, "NetStream.Seek.Failed");
            return;
        }
        if (decoder_ != nullptr) {
            avcodec_flush_buffers(decoder_);
        }
        if (soundDecoder_ != nullptr) {
            avcodec_flush_buffers(soundDecoder_);
        }
        seekTarget_ = target;
        anchored_ = false;
        s_->time = target;
        postStatus(s_, "NetStream.Seek.Notify");
    }
}

bool Player::restart(double at) {
    closeInput();
    if (!openInput(false)) {
        failed_ = true;
        postStatus(s_, "NetConnection.Connect.Closed");
        return false;
    }
    ended_ = false;
    if (at > 0) {
        s_->arm();
        const auto ts = static_cast<std::int64_t>(at * AV_TIME_BASE);
        avformat_seek_file(format_, -1, INT64_MIN, ts, INT64_MAX, 0);
        seekTarget_ = at;
    }
    anchored_ = false;
    s_->time = at;
    return true;
}

void Player::readOne() {
    s_->arm();
    const int r = av_read_frame(format_, packet_);
    // The end of the data is no loss when the play stood at its end.
    const bool lost = r < 0 && r != AVERROR(EAGAIN) &&
                      (r != AVERROR_EOF || duration_ <= 0 || s_->time < duration_ - 1);
    if (lost && checkResume_ && !s_->stop) {
        // Nothing came since the resume: the connection was lost during the pause (a server
        // restarted, a network that changed). Start the play again where it was.
        checkResume_ = false;
        restart(resumeAt_);
        return;
    }
    if (r >= 0) {
        checkResume_ = false;
    }
    if (r == AVERROR_EOF) {
        ended_ = true;
        // Everything is shown: the stream stands at its end.
        if (duration_ > 0 && s_->time > duration_ - 0.5) {
            s_->time = duration_;
        }
        postStatus(s_, "NetStream.Play.Stop");
        return;
    }
    if (r == AVERROR(EAGAIN)) {
        return;
    }
    if (r < 0) {
        if (!s_->stop) {
            failed_ = true;
            postStatus(s_, "NetConnection.Connect.Closed");
        }
        return;
    }
    if (packet_->stream_index == soundIndex_ && soundDecoder_ != nullptr && seekTarget_ < 0) {
        decodeSound();
    } else if (packet_->stream_index == videoIndex_ && decoder_ != nullptr) {
        const AVRational tb = format_->streams[videoIndex_]->time_base;
        const double pts = packet_->pts == AV_NOPTS_VALUE ? 0 : packet_->pts * av_q2d(tb);
        // What was on its way before a seek is not shown.
        bool keep = true;
        if (seekTarget_ >= 0) {
            keep = (packet_->flags & AV_PKT_FLAG_KEY) != 0 && pts >= seekTarget_ - 0.5;
            if (keep) {
                seekTarget_ = -1;
            }
        }
        if (keep) {
            decodePicture();
        }
    }
    av_packet_unref(packet_);
}

void Player::decodePicture() {
    int r = avcodec_send_packet(decoder_, packet_);
    while (r >= 0 && !failed_) {
        r = avcodec_receive_frame(decoder_, frame_);
        if (r >= 0) {
            present(frame_);
            av_frame_unref(frame_);
        }
    }
    // A picture that grew past the limit mid-stream: the decoder has refused to allocate it.
    if (!failed_ && (decoder_->width > FfmpegRtmpStream::kMaxPictureSide ||
                     decoder_->height > FfmpegRtmpStream::kMaxPictureSide)) {
        refuseSize();
    }
}

void Player::refuseSize() {
    failed_ = true;
    postStatus(s_, "NetStream.Play.Failed");
}

void Player::present(AVFrame* frame) {
    const AVRational tb = format_->streams[videoIndex_]->time_base;
    const std::int64_t ts = frame->best_effort_timestamp;
    const double pts =
        ts == AV_NOPTS_VALUE ? s_->time.load() : static_cast<double>(ts) * av_q2d(tb);
    const auto now = Clock::now();
    if (!anchored_) {
        anchored_ = true;
        anchorWall_ = now;
        anchorPts_ = pts;
    }
    auto due = anchorWall_ + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(pts - anchorPts_));
    if (due < now - std::chrono::milliseconds(500)) {
        // Far behind (a stall): start the clock again from here.
        anchorWall_ = now;
        anchorPts_ = pts;
        due = now;
    }
    // The player shows each picture by its own clock: it comes when due by the wall clock, or
    // sooner while the output is short of sound, up to a second ahead.
    for (;;) {
        const bool low = soundLow();
        const auto until = low ? due - std::chrono::seconds(1) : due;
        if (Clock::now() >= until) {
            break;
        }
        if (waitForCommand(until, !low)) {
            return;  // a command comes first; this picture is dropped
        }
        if (s_->stop) {
            return;
        }
    }
    if (frame->width <= 0 || frame->height <= 0) {
        return;
    }
    if (frame->width > FfmpegRtmpStream::kMaxPictureSide ||
        frame->height > FfmpegRtmpStream::kMaxPictureSide) {
        refuseSize();
        return;
    }
    // The same context while the picture keeps its size and format; a new one when it changes.
    scaler_ = sws_getCachedContext(
        scaler_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
        frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) {
        return;
    }
    auto picture = std::make_shared<device::VideoFrame>();
    picture->width = frame->width;
    picture->height = frame->height;
    picture->rgba.resize(static_cast<std::size_t>(frame->width) *
                         static_cast<std::size_t>(frame->height) * 4);
    std::uint8_t* dst[4] = {picture->rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {frame->width * 4, 0, 0, 0};
    if (sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, dst, dstStride) !=
        frame->height) {
        return;  // not converted: no picture rather than a wrong one
    }
    picture->time = pts;
    s_->time = pts;
    postFrame(s_, std::move(picture), generation_);
}

void Player::run() {
    if (!allocated() || !probeServer()) {
        if (!s_->stop) {
            postStatus(s_, "NetConnection.Connect.Failed");
        }
        return;
    }
    postStatus(s_, "NetConnection.Connect.Success");
    while (!s_->stop) {
        std::optional<Command> command;
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->commands.empty()) {
                command = std::move(s_->commands.front());
                s_->commands.pop_front();
            }
        }
        if (command) {
            handle(*command);
            continue;
        }
        if (failed_) {
            return;
        }
        if (!playing_ || paused_ || ended_) {
            waitForCommand(Clock::now() + std::chrono::seconds(1));
            continue;
        }
        readOne();
    }
}

}  // namespace

FfmpegRtmpStream::FfmpegRtmpStream() : shared_(std::make_shared<Shared>()) {}

FfmpegRtmpStream::~FfmpegRtmpStream() {
    close();
}

void FfmpegRtmpStream::setOnStatus(std::function<void(const std::string&)> onStatus) {
    shared_->onStatus = std::move(onStatus);
}

void FfmpegRtmpStream::setOnMetaData(std::function<void(const std::map<std::string, double>&)> cb) {
    shared_->onMetaData = std::move(cb);
}

void FfmpegRtmpStream::setOnFrame(
    std::function<void(std::shared_ptr<const device::VideoFrame>)> cb) {
    shared_->onFrame = std::move(cb);
}

void FfmpegRtmpStream::connect(const std::string& url) {
    if (shared_->worker.joinable() || shared_->closed) {
        return;
    }
    Address address;
    if (!parseAddress(url, address)) {
        postStatus(shared_, "NetConnection.Connect.Failed");
        return;
    }
    SharedPtr s = shared_;
    s->worker = std::thread([s, address] {
        Player player(s, address);
        player.run();
    });
}

namespace {

void send(const SharedPtr& s, Command command) {
    {
        std::lock_guard lock(s->mutex);
        s->commands.push_back(std::move(command));
    }
    s->wake.notify_all();
}

}  // namespace

void FfmpegRtmpStream::play(const std::string& streamName) {
    send(shared_, Play{streamName});
}

void FfmpegRtmpStream::pause() {
    send(shared_, Pause{});
}

void FfmpegRtmpStream::resume() {
    send(shared_, Resume{});
}

void FfmpegRtmpStream::seek(double seconds) {
    send(shared_, Seek{seconds, ++shared_->generation});
}

double FfmpegRtmpStream::time() const {
    return shared_->time;
}

bool FfmpegRtmpStream::hasSound() const {
    return shared_->hasSound;
}

std::size_t FfmpegRtmpStream::readSound(float* interleaved, std::size_t frames, double& at) {
    int n = 0;
    {
        std::lock_guard lock(shared_->soundMutex);
        if (shared_->sound == nullptr || shared_->soundGeneration != shared_->generation) {
            return 0;
        }
        void* data = interleaved;
        n = av_audio_fifo_read(shared_->sound, &data,
                               static_cast<int>(std::min<std::size_t>(frames, INT_MAX)));
        if (n > 0) {
            at = shared_->soundAt;
            shared_->soundAt += n / 44100.0;
        }
        shared_->soundQueued = av_audio_fifo_size(shared_->sound);
    }
    if (shared_->soundQueued < Shared::kSoundAhead) {
        // The worker may be waiting for this, under its lock.
        { std::lock_guard lock(shared_->mutex); }
        shared_->wake.notify_all();
    }
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void FfmpegRtmpStream::close() {
    shared_->closed = true;
    shared_->stop = true;
    shared_->wake.notify_all();
    if (shared_->worker.joinable()) {
        shared_->worker.join();
    }
}

}  // namespace desktop
