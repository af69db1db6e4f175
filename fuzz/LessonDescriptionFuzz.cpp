// A lesson description from the network: read or refused as a whole, never a crash; what is read
// survives the store (the `content` object through the value codec reads back to the same
// lesson); no two sounds share a local file name; the neighbours it names are lesson ids; no
// subtitle is longer than a label shows; and every media address stays on the content server,
// inside the lesson's folder, made only of characters an address may hold.
#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>

#include "FuzzCheck.h"
#include "app/Config.h"
#include "app/views/ThreeStep/StepAs/LessonDescription.h"
#include "app/views/ThreeStep/StepAs/LessonIdentity.h"
#include "app/views/ThreeStep/StepAs/MediaAddress.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/ValueCodec.h"

namespace {

constexpr const char* kServer = "http://127.0.0.1:8080";
constexpr const char* kNumber = "07";

bool sameLesson(const LessonDescription& a, const LessonDescription& b) {
    if (a.slides().size() != b.slides().size()) {
        return false;
    }
    for (std::size_t s = 0; s < a.slides().size(); ++s) {
        const auto& x = a.slides()[s];
        const auto& y = b.slides()[s];
        if (x.picture != y.picture || x.lines.size() != y.lines.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x.lines.size(); ++i) {
            if (x.lines[i].sound != y.lines[i].sound || x.lines[i].eSub != y.lines[i].eSub ||
                x.lines[i].cSub != y.lines[i].cSub) {
                return false;
            }
        }
    }
    return a.allSub() == b.allSub() && a.soundCount() == b.soundCount();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The path as a server sees it once it has undone every escape ("%2e%2e%2f" is "../").
std::string decodedPath(const std::string& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 &&
            hexValue(path[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

bool hasDotSegment(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        std::string segment = path.substr(start, end == std::string::npos ? end : end - start);
        if (segment == "." || segment == "..") {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

void checkAddress(const std::string& url) {
    std::string address = MediaAddress::of(kNumber, url);
    std::string folder = std::string(kServer) + "/vozidadivezod/" + kNumber + "/";
    FUZZ_CHECK(address.compare(0, folder.size(), folder) == 0);
    for (unsigned char c : address) {
        FUZZ_CHECK(c > 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '<' && c != '>');
    }
    // Never encoded twice.
    std::string encoded = MediaAddress::encode(url);
    FUZZ_CHECK(MediaAddress::encode(encoded) == encoded);

    // What an HTTP client makes of it: the same server, and a path inside the lesson's folder.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    FUZZ_CHECK(curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), 0) == CURLUE_OK);
    auto part = [&](CURLUPart which) {
        char* text = nullptr;
        std::string value;
        if (curl_url_get(parsed.get(), which, &text, 0) == CURLUE_OK && text != nullptr) {
            value = text;
        }
        curl_free(text);
        return value;
    };
    FUZZ_CHECK(part(CURLUPART_SCHEME) == "http");
    FUZZ_CHECK(part(CURLUPART_HOST) == "127.0.0.1");
    FUZZ_CHECK(part(CURLUPART_PORT) == "8080");
    FUZZ_CHECK(part(CURLUPART_USER).empty());
    std::string path = part(CURLUPART_PATH);
    std::string inFolder = std::string("/vozidadivezod/") + kNumber + "/";
    FUZZ_CHECK(path.compare(0, inFolder.size(), inFolder) == 0);
    FUZZ_CHECK(!hasDotSegment(decodedPath(path)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        ConfigSettings settings;
        settings.contentUrl = kServer;
        Config::reset(settings, nullptr);
        return true;
    }();
    (void)ready;
    std::string body(reinterpret_cast<const char*>(data), size);
    auto lesson = LessonDescription::fromBody(body);
    if (!lesson) {
        return 0;
    }
    FUZZ_CHECK(!lesson->slides().empty());
    FUZZ_CHECK(lesson->slides().size() <= LessonDescription::kMaxSlides);
    std::size_t lines = 0;
    for (const auto& slide : lesson->slides()) {
        lines += slide.lines.size();
    }
    FUZZ_CHECK(lines <= LessonDescription::kMaxLines);
    FUZZ_CHECK(lesson->content().asObject() != nullptr);

    // As stored under "{id}assets" and read back at the next start.
    auto bytes = tk::ValueCodec::encode(lesson->content());
    FUZZ_CHECK(bytes.has_value());
    auto stored = tk::ValueCodec::decode(*bytes);
    FUZZ_CHECK(stored.has_value());
    auto again = LessonDescription::fromContent(*stored);
    FUZZ_CHECK(again.has_value() && sameLesson(*lesson, *again));

    // The neighbours name lessons by id only: digits that reach a path or a store key safely.
    for (const char* field : {"nextLessonId", "previousLessonId"}) {
        if (auto id = LessonIdentity::neighbourId(lesson->content(), field)) {
            FUZZ_CHECK(LessonIdentity::isLessonId(*id));
            FUZZ_CHECK(id->find_first_not_of('0') != std::string::npos);
        }
    }

    std::set<std::string> joined;
    std::set<std::string> separated;
    std::size_t sounds = 0;
    for (std::size_t s = 0; s < lesson->slides().size(); ++s) {
        const auto& slide = lesson->slides()[s];
        FUZZ_CHECK(!slide.picture.empty());
        checkAddress(slide.picture);
        for (std::size_t i = 0; i < slide.lines.size(); ++i) {
            FUZZ_CHECK(slide.lines[i].eSub.size() <= tk::Label::kMaxTextBytes);
            FUZZ_CHECK(slide.lines[i].cSub.size() <= tk::Label::kMaxTextBytes);
            if (slide.lines[i].sound.empty()) {
                continue;
            }
            ++sounds;
            checkAddress(slide.lines[i].sound);
            std::string n = std::to_string(slide.lines.size() - i);
            joined.insert("mp3" + std::to_string(s) + n);
            separated.insert("mp3_" + std::to_string(s) + "_" + n);
        }
    }
    FUZZ_CHECK(lesson->soundCount() == sounds);
    // The names the downloader gives the files: one file per sound either way it names them.
    FUZZ_CHECK(separated.size() == sounds);
    FUZZ_CHECK(lesson->soundNamesCollide() || joined.size() == sounds);
    return 0;
}
