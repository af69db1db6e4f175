// The sound decoder on a file from the network: a failure or a sound, never a crash, an abort or
// a huge allocation (libFuzzer's -malloc_limit_mb); the sound is well formed and no longer than
// its bytes can carry; and reading it opens no network connection, whatever the file names.
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "FuzzCheck.h"
#include "desktop/media/FfmpegDecoder.h"

extern "C" {
#include <libavutil/log.h>
}

// Every connection the process would open passes here first.
extern "C" int connect(int, const struct sockaddr*, socklen_t) {
    std::fprintf(stderr, "check failed: the sound decoder opened a connection\n");
    std::abort();
}

namespace {

// No codec FFmpeg reads makes more than a few thousand samples of one byte (an Opus packet of
// two bytes can stand for 120 ms); far more is a length the file cannot back.
constexpr std::size_t kSamplesPerByte = 8192;
constexpr std::size_t kSlack = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // FFmpeg's complaints about damaged files would be most of the run's output.
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Named as the downloader names a lesson's sounds: no extension to go by.
    static const std::string path = "/dev/shm/ce-fuzz-sound-" + std::to_string(::getpid());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto result = desktop::FfmpegDecoder::decodeFile(path, 2, 2);
    if (!result.ok()) {
        FUZZ_CHECK(!result.error.empty());
        return 0;
    }
    const auto& pcm = *result.pcm;
    FUZZ_CHECK(pcm.channels == 1 || pcm.channels == 2);
    FUZZ_CHECK(pcm.sampleRate > 0);
    FUZZ_CHECK(pcm.samples.size() % static_cast<std::size_t>(pcm.channels) == 0);
    FUZZ_CHECK(pcm.frames() > 0);
    FUZZ_CHECK(pcm.samples.size() <= size * kSamplesPerByte + kSlack);
    FUZZ_CHECK(std::isfinite(pcm.lengthMs()));
    return 0;
}
