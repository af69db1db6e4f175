#include "app/views/CustomSendMessage/SendMessage.h"

#include <pugixml.hpp>
#include <vector>

#include "app/Config.h"
#include "device/HttpService.h"
#include "device/ImageDecoder.h"
#include "device/PrivateStorage.h"
#include "device/Services.h"
#include "toolkit/Store.h"
#include "toolkit/XmlData.h"

namespace {

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Only the last `news` element of a file counts; null when there is none.
pugi::xml_node lastNews(const tk::XmlData& file) {
    pugi::xml_node last;
    for (pugi::xml_node news : file.doc().document_element().children("news")) {
        last = news;
    }
    return last;
}

// What a news element tells the learner: its picture, its page and whether the rating prompt is
// on. Two files telling the same are the same news, however they are written.
struct NewsSays {
    std::string picture;
    std::string page;
    bool promptOn = true;
    bool operator==(const NewsSays&) const = default;
};

NewsSays saysOf(pugi::xml_node news) {
    return {news.attribute("pictureUrl").value(), news.attribute("newsUrl").value(),
            std::string(news.attribute("openEstimate").value()).empty()};
}

}  // namespace

SendMessage::SendMessage(std::string xmlUrl, std::string folder, std::string pageKey,
                         std::string pictureKey)
    : folder_(std::move(folder)), pageKey_(std::move(pageKey)), pictureKey_(std::move(pictureKey)) {
    auto* http = device::Services::current().http;
    if (http == nullptr) {
        return;
    }
    std::weak_ptr<void> alive = alive_.watch();
    device::HttpService::Request request;
    request.url = std::move(xmlUrl);
    request.timeoutMs = kTimeoutMs;
    request.maxBytes = kMaxFileBytes;
    request.onDone = [this, alive](const device::HttpResult& result) {
        if (alive.expired()) {
            return;
        }
        request_ = 0;
        if (result.ok) {
            fileArrived(result.body);
        }
    };
    request_ = http->get(std::move(request));
}

SendMessage::~SendMessage() {
    if (request_ != 0) {
        if (auto* http = device::Services::current().http) {
            http->cancel(request_);
        }
    }
}

bool SendMessage::isWebAddress(const std::string& url) {
    for (const char* scheme : {"http://", "https://"}) {
        if (startsWith(url, scheme) && url.size() > std::string(scheme).size()) {
            return true;
        }
    }
    return false;
}

void SendMessage::fileArrived(const std::string& text) {
    file_ = tk::XmlData::parse(text);
    if (!file_) {
        return;  // not XML: as if the request had failed
    }
    const pugi::xml_node last = lastNews(*file_);
    if (!last) {
        return;
    }
    auto& store = *Config::per;
    if (auto stored = store.get("sendXml").asXml()) {
        // A declaration or a comment added, attributes in another order: not new.
        if (const pugi::xml_node before = lastNews(*stored);
            before && saysOf(before) == saysOf(last)) {
            return;
        }
    }
    const NewsSays news = saysOf(last);
    store.set("openEstimate", tk::Value(news.promptOn));
    store.save();

    newsUrl_ = news.page;
    const std::string& pictureUrl = news.picture;
    auto* http = device::Services::current().http;
    if (!isWebAddress(pictureUrl) || http == nullptr) {
        return;  // no picture to fetch: handled like a failed one
    }
    std::weak_ptr<void> alive = alive_.watch();
    device::HttpService::Request request;
    request.url = pictureUrl;
    request.timeoutMs = kTimeoutMs;
    request.maxBytes = kMaxPictureBytes;
    request.onDone = [this, alive](const device::HttpResult& result) {
        if (alive.expired()) {
            return;
        }
        request_ = 0;
        if (result.ok) {
            pictureArrived(result.body);
        }
    };
    request_ = http->get(std::move(request));
}

void SendMessage::pictureArrived(const std::string& bytes) {
    const auto& services = device::Services::current();
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    // Checked before writing, so that data which does not decode cannot replace the picture stored
    // earlier.
    if (services.images == nullptr || !services.images->decodes(data)) {
        return;
    }
    // The parts are simply joined, so the folder must bring its own separator: "news/" and "pic"
    // give "news/pic".
    const std::string path = folder_ + pictureKey_;
    if (services.storage == nullptr || !services.storage->writeFile(path, data)) {
        return;
    }
    auto& store = *Config::per;
    // The file counts as handled only once its picture is written. After a failure the old copy
    // stays, so the next run tries the same file again.
    store.set("sendXml", tk::Value::xml(file_));
    store.set(pictureKey_, tk::Value(device::PrivateStorage::addressOf(path)));
    store.set(pageKey_, tk::Value(newsUrl_));
    store.save();
}
