#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/LifeToken.h"

namespace tk {
class XmlData;
}

// The news fetch of a run: reads the news file and, when it differs from the one last handled,
// stores its picture in private storage and records in the store where the picture lies, which
// page it opens, and whether the rating prompt is on. Results are only the stored values.
class SendMessage {
public:
    static constexpr double kTimeoutMs = 30000;
    static constexpr std::int64_t kMaxFileBytes = 256 * 1024;
    static constexpr std::int64_t kMaxPictureBytes = 2 * 1024 * 1024;

    // Starts the fetch of `xmlUrl`; the picture goes to `folder` + `pictureKey`.
    SendMessage(std::string xmlUrl, std::string folder, std::string pageKey,
                std::string pictureKey);
    ~SendMessage();
    SendMessage(const SendMessage&) = delete;
    SendMessage& operator=(const SendMessage&) = delete;

    // Only absolute http and https addresses are fetched or opened.
    static bool isWebAddress(const std::string& url);

private:
    void fileArrived(const std::string& text);
    void pictureArrived(const std::string& bytes);

    std::string folder_;
    std::string pageKey_;
    std::string pictureKey_;
    std::shared_ptr<tk::XmlData> file_;
    std::string newsUrl_;
    std::uint64_t request_ = 0;
    tk::LifeToken alive_;
};
