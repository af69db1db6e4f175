/*
 * Runs a whole decoded sound through a chain of source, atempo and sink, and collects the result
 * in memory. The graph is built and configured first; then the input goes in block by block, with
 * the sink emptied after each one, and an end marker brings out what is left. A sound that the
 * first checks rule out comes back as the same shared object, while a failing step gives null.
 */
#include "desktop/media/TempoStretch.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace desktop {

namespace {

constexpr int kBlockFrames = 4096;

struct GraphFree {
    // avfilter_graph_free() also frees the filters in the graph, so the plain pointers to source,
    // atempo and sink below need no release of their own.
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

std::string errorText(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string("tempo: ") + what + ": " + text;
}

}  // namespace

std::shared_ptr<const FfmpegDecoder::Pcm> TempoStretch::apply(
    std::shared_ptr<const FfmpegDecoder::Pcm> pcm, double tempo, std::string* error) {
    tempo = std::clamp(tempo, kSlowest, kFastest);
    // Checked after the clamp, so 0.3 is treated as 0.5 and still stretched. A null pcm comes
    // straight back as null with error left untouched.
    if (!pcm || tempo == 1.0 || pcm->lengthMs() < kShortestMs || pcm->channels < 1 ||
        pcm->channels > 2) {
        return pcm;
    }
    auto fail = [error](const char* what, int code) -> std::shared_ptr<const FfmpegDecoder::Pcm> {
        if (error) {
            *error = errorText(what, code);
        }
        return nullptr;
    };
    std::unique_ptr<AVFilterGraph, GraphFree> graph(avfilter_graph_alloc());
    if (!graph) {
        return fail("graph", AVERROR(ENOMEM));
    }
    graph->nb_threads = 1;
    char args[160];
    std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=flt:channel_layout=%s",
                  pcm->sampleRate, pcm->channels == 1 ? "mono" : "stereo");
    AVFilterContext* source = nullptr;
    AVFilterContext* atempo = nullptr;
    AVFilterContext* sink = nullptr;
    int rc = avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", args,
                                          nullptr, graph.get());
    if (rc < 0) {
        return fail("source", rc);
    }
    char tempoArgs[32];
    std::snprintf(tempoArgs, sizeof tempoArgs, "tempo=%.6f", tempo);
    rc = avfilter_graph_create_filter(&atempo, avfilter_get_by_name("atempo"), "atempo", tempoArgs,
                                      nullptr, graph.get());
    if (rc < 0) {
        return fail("atempo", rc);
    }
    rc = avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                      nullptr, graph.get());
    if (rc < 0) {
        return fail("sink", rc);
    }
    // The sound comes back as it went in: interleaved float at its own rate.
    const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
    rc = av_opt_set_int_list(sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE,
                             AV_OPT_SEARCH_CHILDREN);
    if (rc >= 0) {
        const int rates[] = {pcm->sampleRate, -1};
        rc = av_opt_set_int_list(sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN);
    }
    if (rc < 0) {
        return fail("sink format", rc);
    }
    if ((rc = avfilter_link(source, 0, atempo, 0)) < 0 ||
        (rc = avfilter_link(atempo, 0, sink, 0)) < 0 ||
        (rc = avfilter_graph_config(graph.get(), nullptr)) < 0) {
        return fail("graph", rc);
    }

    const int channels = pcm->channels;
    auto out = std::make_shared<FfmpegDecoder::Pcm>();
    out->sampleRate = pcm->sampleRate;
    out->channels = channels;
    out->samples.reserve(
        static_cast<std::size_t>(static_cast<double>(pcm->samples.size()) / tempo) +
        static_cast<std::size_t>(kBlockFrames * channels));
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFree> got(av_frame_alloc());
    if (!frame || !got) {
        return fail("frame", AVERROR(ENOMEM));
    }
    // Running out of output is the normal way to stop: EAGAIN means the filter wants more input,
    // EOF that it has finished. Both count as success.
    auto drain = [&]() -> int {
        for (;;) {
            int r = av_buffersink_get_frame(sink, got.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return 0;
            }
            if (r < 0) {
                return r;
            }
            const auto* data = reinterpret_cast<const float*>(got->extended_data[0]);
            out->samples.insert(out->samples.end(), data,
                                data + static_cast<std::size_t>(got->nb_samples) * channels);
            av_frame_unref(got.get());
        }
    };
    // atempo holds back the last part of a window at the end: a little silence behind the sound
    // brings all of it out, and the result is cut to the stretched length.
    const std::size_t frames = pcm->frames();
    // A fifth of a second of silence: one second at 44100 Hz grows from 44100 to 52920 frames. At
    // tempo 0.5 wanted is 88200, counted from the real frames alone.
    const std::size_t padded = frames + static_cast<std::size_t>(pcm->sampleRate) / 5;
    const auto wanted = static_cast<std::size_t>(std::llround(static_cast<double>(frames) / tempo));
    std::int64_t pts = 0;
    for (std::size_t at = 0; at < padded; at += kBlockFrames) {
        const int n = static_cast<int>(std::min<std::size_t>(kBlockFrames, padded - at));
        // av_frame_unref() below resets the frame's fields, so they are set again for each block.
        frame->format = AV_SAMPLE_FMT_FLT;
        frame->sample_rate = pcm->sampleRate;
        av_channel_layout_default(&frame->ch_layout, channels);
        frame->nb_samples = n;
        frame->pts = pts;
        pts += n;
        if ((rc = av_frame_get_buffer(frame.get(), 0)) < 0) {
            return fail("frame", rc);
        }
        auto* to = reinterpret_cast<float*>(frame->extended_data[0]);
        // For those 44100 frames, the block at 40960 has 3140 real frames and 956 silent ones; the
        // block at 45056 has none and is all silence.
        const std::size_t real = at < frames ? std::min<std::size_t>(n, frames - at) : 0;
        if (real > 0) {
            std::memcpy(to, pcm->samples.data() + at * channels, real * channels * sizeof(float));
        }
        std::fill(to + real * channels, to + static_cast<std::size_t>(n) * channels, 0.0f);
        // KEEP_REF lets the graph take its own reference, so frame stays ours to unref and fill
        // again.
        rc = av_buffersrc_add_frame_flags(source, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
        av_frame_unref(frame.get());
        if (rc < 0 || (rc = drain()) < 0) {
            return fail("stretch", rc);
        }
    }
    // The null frame marks the end of input; without it atempo would keep waiting for more and its
    // last output would stay inside.
    if ((rc = av_buffersrc_add_frame(source, nullptr)) < 0 || (rc = drain()) < 0) {
        return fail("flush", rc);
    }
    // Checked before the resize, which would otherwise turn an empty result into plain silence and
    // pass it off as a success.
    if (out->samples.empty()) {
        return fail("stretch", AVERROR(EINVAL));
    }
    // Frames times channels: cuts the padding's output or, if the filter gave too little, fills up
    // with silence.
    out->samples.resize(wanted * channels, 0.0f);
    return out;
}

}  // namespace desktop
