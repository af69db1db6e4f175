/*
 * Builds the server address of a lesson's media file, and moves a stored address to the server now
 * set by keeping everything from the lesson's folder on.
 */
#include "app/views/ThreeStep/StepAs/MediaAddress.h"

#include <cstring>

#include "app/Config.h"

namespace {

constexpr const char* kMediaFolder = "/vozidadivezod/";

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool keptAsIs(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        // strchr also finds the terminating zero of its list, so a zero byte has to be ruled out
        // first.
        return true;
    }
    // Unreserved characters, sub-delimiters and the delimiters a path or query uses.
    return c != '\0' && std::strchr("-._~!$&'()*+,;=:@/?#", c) != nullptr;
}

}  // namespace

std::string MediaAddress::of(const std::string& lessonNumber, const std::string& url) {
    return Config::contentServer + kMediaFolder + lessonNumber + encode(url);
}

std::string MediaAddress::onCurrentServer(const std::string& stored,
                                          const std::string& lessonNumber) {
    const std::string folder = kMediaFolder + lessonNumber + "/";
    if (stored.starts_with(Config::contentServer + folder)) {
        return stored;
    }
    // The lesson's folder after the scheme and host: the first one, as `of` puts the server's
    // own path before it.
    std::size_t authority = stored.find("://");
    // Skipping "://" starts the search at the host. The folder includes the lesson number and a
    // closing slash, so an address of another lesson is not found and stays unchanged.
    std::size_t from = stored.find(folder, authority == std::string::npos ? 0 : authority + 3);
    if (from == std::string::npos) {
        return stored;
    }
    return Config::contentServer + stored.substr(from);
}

std::string MediaAddress::encode(const std::string& url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        // "%20" is copied whole, while the "%" of "100%" has no digits after it and becomes "%25".
        // A space, 0x20, splits into 2 and 0 and gives "%20".
        if (c == '%' && i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2])) {
            out += url.substr(i, 3);
            i += 2;
        } else if (keptAsIs(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}
