#include "desktop/media/FfmpegDecoder.h"

#include <QThreadPool>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace desktop {

namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// Sample buffers of sounds that are gone, kept for the next decodes. A fresh buffer of a few
// hundred kilobytes comes from mmap and faults in page by page as it is written, which costs a
// sixth of a whole decode; a sound is usually released just before the next one loads.
class BufferPool {
public:
    std::vector<float> take(std::size_t capacity) {
        std::vector<float> buffer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                // The smallest that is big enough, else the biggest.
                auto best = free_.end();
                for (auto it = free_.begin(); it != free_.end(); ++it) {
                    if (it->capacity() >= capacity &&
                        (best == free_.end() || it->capacity() < best->capacity())) {
                        best = it;
                    }
                }
                if (best == free_.end()) {
                    best = std::max_element(free_.begin(), free_.end(), [](auto& a, auto& b) {
                        return a.capacity() < b.capacity();
                    });
                }
                buffer = std::move(*best);
                free_.erase(best);
            }
        }
        buffer.clear();
        buffer.reserve(capacity);
        return buffer;
    }

    void give(std::vector<float>&& buffer) {
        if (buffer.capacity() * sizeof(float) > kMaxBufferBytes) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.size() < kMaxBuffers) {
            free_.push_back(std::move(buffer));
        }
    }

    // Never destroyed: sounds may be released while the program ends.
    static BufferPool& instance() {
        static BufferPool* pool = new BufferPool;
        return *pool;
    }

private:
    static constexpr std::size_t kMaxBuffers = 4;
    static constexpr std::size_t kMaxBufferBytes = 16 << 20;
    std::mutex mutex_;
    std::vector<std::vector<float>> free_;
};

// Converts decoded frames (any sample format and layout) into the growing output. It is set up
// from the first frame, as the decoder knows the real format only then, and set up again if a
// stream changes format midway; the rate never changes here.
class Converter {
public:
    // Room is set aside at the first frame for `expectedSeconds`, but never more than
    // `reserveCap` samples; the sound may hold `maxSamples` at most.
    Converter(FfmpegDecoder::Pcm& out, int maxChannels, double expectedSeconds,
              std::size_t reserveCap, std::size_t maxSamples)
        : out_(out),
          maxChannels_(maxChannels),
          expectedSeconds_(expectedSeconds),
          reserveCap_(reserveCap),
          maxSamples_(maxSamples) {}
    ~Converter() { av_channel_layout_uninit(&inLayout_); }

    bool add(const AVFrame& frame, std::string& error) {
        if (frame.sample_rate < kMinRate || frame.sample_rate > kMaxRate) {
            error = "sound at " + std::to_string(frame.sample_rate) + " Hz";
            return false;
        }
        if (out_.channels == 0) {
            // The first frame fixes the output format; a stream that changes midway is
            // converted to it.
            out_.channels = std::clamp(frame.ch_layout.nb_channels, 1, maxChannels_);
            out_.sampleRate = frame.sample_rate;
            // Room for the whole sound at once when the container says how long it is, so that
            // the samples are not copied again and again while growing. A header may claim any
            // length: never more than the file's bytes could decode to.
            const double claimed =
                (std::max(expectedSeconds_, 0.0) * out_.sampleRate * 1.01 + 4096) * out_.channels;
            out_.samples = BufferPool::instance().take(static_cast<std::size_t>(
                std::min(claimed, static_cast<double>(std::min(reserveCap_, maxSamples_)))));
        }
        if (copiesDirectly(frame)) {
            // The MP3 decoder's own format: copied, a good part faster than the resampler.
            if (!flush(error)) {
                return false;
            }
            swr_.reset();
            return append(frame, error);
        }
        if (!swr_ || frame.format != inFormat_ || frame.sample_rate != inRate_ ||
            av_channel_layout_compare(&frame.ch_layout, &inLayout_) != 0) {
            if (swr_ && !flush(error)) {
                return false;
            }
            if (!setUp(frame, error)) {
                return false;
            }
        }
        return convert(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples,
                       error);
    }

    // Drains what the resampler still holds (its filter delay).
    bool flush(std::string& error) { return !swr_ || convert(nullptr, 0, error); }

private:
    bool copiesDirectly(const AVFrame& frame) const {
        const int channels = frame.ch_layout.nb_channels;
        return frame.sample_rate == out_.sampleRate && channels == out_.channels &&
               (frame.format == AV_SAMPLE_FMT_FLTP ||
                (frame.format == AV_SAMPLE_FMT_FLT && channels == 1));
    }

    // Whether `frames` more frames stay within the limit.
    bool fits(std::size_t frames, std::string& error) const {
        if (frames * static_cast<std::size_t>(out_.channels) > maxSamples_ - out_.samples.size()) {
            error = "the sound decodes to more than " + std::to_string(maxSamples_) + " samples";
            return false;
        }
        return true;
    }

    bool append(const AVFrame& frame, std::string& error) {
        const auto n = static_cast<std::size_t>(frame.nb_samples);
        if (!fits(n, error)) {
            return false;
        }
        const auto* left = reinterpret_cast<const float*>(frame.extended_data[0]);
        auto& samples = out_.samples;
        if (out_.channels == 1) {
            samples.insert(samples.end(), left, left + n);
            return true;
        }
        const auto* right = reinterpret_cast<const float*>(frame.extended_data[1]);
        const std::size_t at = samples.size();
        samples.resize(at + 2 * n);
        float* out = samples.data() + at;
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
        return true;
    }

    bool setUp(const AVFrame& frame, std::string& error) {
        av_channel_layout_uninit(&inLayout_);
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&inLayout_, frame.ch_layout.nb_channels);
        } else if (av_channel_layout_copy(&inLayout_, &frame.ch_layout) < 0) {
            error = "cannot copy the channel layout";
            return false;
        }
        inFormat_ = frame.format;
        inRate_ = frame.sample_rate;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, out_.channels);
        SwrContext* swr = nullptr;
        int rc =
            swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, out_.sampleRate, &inLayout_,
                                static_cast<AVSampleFormat>(inFormat_), inRate_, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        swr_.reset(swr);
        if (rc < 0 || (rc = swr_init(swr_.get())) < 0) {
            error = "cannot set up the resampler: " + errorText(rc);
            swr_.reset();
            return false;
        }
        return true;
    }

    bool convert(const std::uint8_t** in, int inFrames, std::string& error) {
        const int room = swr_get_out_samples(swr_.get(), inFrames);
        if (room < 0) {
            error = "resampler failed: " + errorText(room);
            return false;
        }
        if (room == 0) {
            return true;
        }
        if (!fits(static_cast<std::size_t>(room), error)) {
            return false;
        }
        const std::size_t channels = static_cast<std::size_t>(out_.channels);
        const std::size_t have = out_.frames();
        out_.samples.resize((have + static_cast<std::size_t>(room)) * channels);
        auto* dst = reinterpret_cast<std::uint8_t*>(out_.samples.data() + have * channels);
        const int got = swr_convert(swr_.get(), &dst, room, in, inFrames);
        if (got < 0) {
            out_.samples.resize(have * channels);
            error = "resampler failed: " + errorText(got);
            return false;
        }
        out_.samples.resize((have + static_cast<std::size_t>(got)) * channels);
        return true;
    }

    // Rates outside these are damaged headers; one far above would make a resampler ask for a
    // filter of gigabytes.
    static constexpr int kMinRate = 1000;
    static constexpr int kMaxRate = 768000;

    FfmpegDecoder::Pcm& out_;
    const int maxChannels_;
    const double expectedSeconds_;
    const std::size_t reserveCap_;
    const std::size_t maxSamples_;
    std::unique_ptr<SwrContext, SwrFree> swr_;
    AVChannelLayout inLayout_{};
    int inFormat_ = -1;
    int inRate_ = 0;
};

}  // namespace

namespace {

using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

std::shared_ptr<FfmpegDecoder::Pcm> newPcm() {
    return std::shared_ptr<FfmpegDecoder::Pcm>(
        new FfmpegDecoder::Pcm, [](FfmpegDecoder::Pcm* gone) {
            BufferPool::instance().give(std::move(gone->samples));
            delete gone;
        });
}

// One stretch of the packets, decoded by a decoder of its own.
struct Part {
    std::shared_ptr<FfmpegDecoder::Pcm> pcm = newPcm();
    int goodPackets = 0;
    int badPackets = 0;
    std::string error;  // set on a failure that makes the whole file fail
};

// How much sound a stretch may hold, and how much room to set aside for it at once.
struct Budget {
    double expectedSeconds = 0;  // what the container says, which may be anything
    std::size_t reserveCap = 0;  // what the stretch's bytes can back
    std::size_t maxSamples = 0;
};

// Decodes packets [from, to) into `part`. Those before `keepFrom` only settle the decoder (its
// bit reservoir and overlap reach a frame or two back) and their sound is dropped.
void decodeRangeOrThrow(const AVStream& stream, const AVCodec& codec,
                        const std::vector<PacketPtr>& packets, std::size_t from,
                        std::size_t keepFrom, std::size_t to, int maxChannels, const Budget& budget,
                        Part& part) {
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(&codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) {
        part.error = "cannot set up the decoder";
        return;
    }
    decoder->pkt_timebase = stream.time_base;
    int rc = avcodec_open2(decoder.get(), &codec, nullptr);
    if (rc < 0) {
        part.error = "cannot open the decoder: " + errorText(rc);
        return;
    }
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!frame) {
        part.error = "out of memory";
        return;
    }
    Converter converter(*part.pcm, maxChannels, budget.expectedSeconds, budget.reserveCap,
                        budget.maxSamples);
    // Takes every frame the decoder has ready; false when one failed.
    auto drain = [&](bool keep) {
        while ((rc = avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
            const bool converted = !keep || converter.add(*frame, part.error);
            av_frame_unref(frame.get());
            if (!converted) {
                return false;
            }
        }
        return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF;
    };
    for (std::size_t i = from; i < to && part.error.empty(); ++i) {
        const bool keep = i >= keepFrom;
        const bool sent = avcodec_send_packet(decoder.get(), packets[i].get()) >= 0;
        const bool decoded = sent && drain(keep);
        if (keep) {
            ++(decoded ? part.goodPackets : part.badPackets);
        }
    }
    if (part.error.empty()) {
        avcodec_send_packet(decoder.get(), nullptr);
        drain(true);
    }
    if (part.error.empty()) {
        converter.flush(part.error);
    }
}

void decodeRange(const AVStream& stream, const AVCodec& codec,
                 const std::vector<PacketPtr>& packets, std::size_t from, std::size_t keepFrom,
                 std::size_t to, int maxChannels, const Budget& budget, Part& part) {
    try {
        decodeRangeOrThrow(stream, codec, packets, from, keepFrom, to, maxChannels, budget, part);
    } catch (const std::bad_alloc&) {
        part.pcm->samples = {};
        part.error = "out of memory";
    }
}

}  // namespace

namespace {

// A file opened for its first sound stream.
struct SoundFile {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    int streamIndex = -1;
    const AVStream* stream = nullptr;
    const AVCodec* codec = nullptr;
};

// Opens `path` and picks its sound stream and decoder; what went wrong, or "".
std::string openSoundFile(const std::string& path, SoundFile& file) {
    AVFormatContext* rawFormat = nullptr;
    int rc = avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        return "cannot open " + path + ": " + errorText(rc);
    }
    file.format.reset(rawFormat);

    // No avformat_find_stream_info(): it decodes ahead to learn what the decoder reports anyway
    // with its first frame. (av_find_best_stream() skips audio streams whose rate that would have
    // filled in, so the stream is picked here.)
    AVFormatContext& format = *file.format;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            file.streamIndex = static_cast<int>(i);
            break;
        }
    }
    if (file.streamIndex < 0) {
        return path + " holds no sound stream";
    }
    file.stream = format.streams[file.streamIndex];
    file.codec = avcodec_find_decoder(file.stream->codecpar->codec_id);
    if (file.codec == nullptr) {
        return path + ": no decoder for its sound";
    }
    return "";
}

// Reads every packet of the sound stream; what went wrong, or "". The whole file is read first
// (a line is some tens of kilobytes), so that its two halves can be decoded at once.
std::string readPackets(const std::string& path, SoundFile& file, std::vector<PacketPtr>& packets) {
    // Every packet is backed by bytes of the file; one that says otherwise (a table that points
    // many packets at the same bytes) is damaged, and would make a small file cost gigabytes.
    const std::int64_t fileBytes = std::max<std::int64_t>(avio_size(file.format->pb), 0);
    const std::int64_t maxPacketBytes = 4 * fileBytes + (64 << 10);
    std::int64_t packetBytes = 0;
    int rc = 0;
    while (true) {
        PacketPtr packet(av_packet_alloc());
        if (!packet) {
            return "out of memory";
        }
        rc = av_read_frame(file.format.get(), packet.get());
        if (rc < 0) {
            break;
        }
        if (packet->stream_index == file.streamIndex) {
            packetBytes += packet->size;
            if (packetBytes > maxPacketBytes ||
                static_cast<std::int64_t>(packets.size()) > fileBytes) {
                return path + " holds more packets than its " + std::to_string(fileBytes) +
                       " bytes";
            }
            packets.push_back(std::move(packet));
        }
    }
    if (rc != AVERROR_EOF) {
        return "cannot read " + path + ": " + errorText(rc);
    }
    return "";
}

// MP3 decoding runs one frame after another; a long enough file is decoded as two halves on
// two threads, the second one settling its decoder on a few frames before its start. Its
// sound from then on is the very same as decoded in one go (the tests compare them).
void decodeParts(const SoundFile& file, const std::vector<PacketPtr>& packets, int maxChannels,
                 int threads, std::size_t maxSamples, Part& first, Part& second) {
    const AVStream& stream = *file.stream;
    const AVCodec* codec = file.codec;
    const double seconds =
        file.format->duration > 0 ? static_cast<double>(file.format->duration) / AV_TIME_BASE : 0.0;
    auto budget = [&](std::size_t from, std::size_t to, double share) {
        std::size_t bytes = 0;
        for (std::size_t i = from; i < to; ++i) {
            bytes += static_cast<std::size_t>(packets[i]->size);
        }
        return Budget{seconds * share, bytes * FfmpegDecoder::kReservedSamplesPerByte, maxSamples};
    };
    const std::size_t count = packets.size();
    if (threads > 1 && count >= FfmpegDecoder::kPacketsToSplit) {
        const std::size_t half = count / 2;
        // On a pooled thread: a fresh one would cost a tenth of the gain to start. The task
        // keeps the promise it fulfils, so nothing of it outlives this frame but that.
        auto secondDone = std::make_shared<std::promise<void>>();
        std::future<void> secondReady = secondDone->get_future();
        QThreadPool::globalInstance()->start([&, secondDone] {
            decodeRange(stream, *codec, packets, half - FfmpegDecoder::kSettlePackets, half, count,
                        maxChannels, budget(half, count, 0.5), second);
            secondDone->set_value();
        });
        decodeRange(stream, *codec, packets, 0, 0, half, maxChannels, budget(0, count, 1.0), first);
        secondReady.wait();
    } else {
        decodeRange(stream, *codec, packets, 0, 0, count, maxChannels, budget(0, count, 1.0),
                    first);
    }
}

// Puts the second part's sound after the first's; what went wrong with either, or "".
std::string joinParts(const std::string& path, Part& first, const Part& second,
                      std::size_t maxSamples) {
    using Pcm = FfmpegDecoder::Pcm;
    if (!first.error.empty() || !second.error.empty()) {
        return first.error.empty() ? second.error : first.error;
    }
    Pcm& pcm = *first.pcm;
    const Pcm& rest = *second.pcm;
    if (rest.frames() > 0) {
        if (pcm.frames() > 0 &&
            (rest.channels != pcm.channels || rest.sampleRate != pcm.sampleRate)) {
            return path + " changes its format midway";
        }
        if (pcm.frames() == 0) {
            pcm.channels = rest.channels;
            pcm.sampleRate = rest.sampleRate;
        }
        if (rest.samples.size() > maxSamples - pcm.samples.size()) {
            return path + " decodes to more than " + std::to_string(maxSamples) + " samples";
        }
        pcm.samples.insert(pcm.samples.end(), rest.samples.begin(), rest.samples.end());
    }
    if (first.badPackets + second.badPackets > first.goodPackets + second.goodPackets) {
        return path + " is not a readable sound file";
    }
    if (pcm.frames() == 0) {
        return path + " holds no sound";
    }
    return "";
}

FfmpegDecoder::Result decodeOrThrow(const std::string& path, int maxChannels, int threads,
                                    std::size_t maxSamples) {
    FfmpegDecoder::Result result;
    auto fail = [&result](std::string why) {
        result.pcm.reset();
        result.error = std::move(why);
        return result;
    };
    if (maxChannels <= 0) {
        return fail("bad output format");
    }
    SoundFile file;
    if (std::string error = openSoundFile(path, file); !error.empty()) {
        return fail(std::move(error));
    }
    std::vector<PacketPtr> packets;
    if (std::string error = readPackets(path, file, packets); !error.empty()) {
        return fail(std::move(error));
    }
    Part first;
    Part second;
    decodeParts(file, packets, maxChannels, threads, maxSamples, first, second);
    if (std::string error = joinParts(path, first, second, maxSamples); !error.empty()) {
        return fail(std::move(error));
    }
    result.pcm = std::move(first.pcm);
    return result;
}

}  // namespace

FfmpegDecoder::Result FfmpegDecoder::decodeFile(const std::string& path, int maxChannels,
                                                int threads, std::size_t maxSamples) {
    // FFmpeg's readers size some buffers from the file's own claims (a 103-byte WAV whose tag
    // chunk claims 1.8 GB asks for all of it): no single block of FFmpeg's may be larger than
    // this. Our own sample buffers are bounded apart from it.
    static std::once_flag capped;
    std::call_once(capped, [] { av_max_alloc(kMaxFfmpegBlockBytes); });
    try {
        return decodeOrThrow(path, maxChannels, threads, maxSamples);
    } catch (const std::bad_alloc&) {
        return Result{nullptr, path + ": out of memory"};
    }
}

}  // namespace desktop
