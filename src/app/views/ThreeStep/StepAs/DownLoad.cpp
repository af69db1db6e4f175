#include "app/views/ThreeStep/StepAs/DownLoad.h"

#include <algorithm>
#include <utility>

#include "app/Config.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "app/views/ThreeStep/StepAs/LessonIdentity.h"
#include "app/views/ThreeStep/StepAs/MediaAddress.h"
#include "app/views/ThreeStep/StepAs/VideoList.h"
#include "device/ImageDecoder.h"
#include "device/PackageFiles.h"
#include "device/PrivateStorage.h"
#include "device/Services.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Scheduler.h"
#include "toolkit/Store.h"

namespace {

std::unique_ptr<DownLoad> instance;

std::shared_ptr<tk::ListData> newList() {
    return tk::Value::list().asList();
}

std::shared_ptr<tk::ListData> listOr(const tk::Value& v) {
    auto list = v.asList();
    return list ? list : newList();
}

// A queue read back from the store must have the shape this downloader gave it.
bool isSoundQueue(const std::shared_ptr<tk::ListData>& queue) {
    for (const tk::Value& slide : *queue) {
        auto lines = slide.asList();
        if (!lines) {
            return false;
        }
        for (const tk::Value& line : *lines) {
            if (!line.asObject() || !line.get("mp3").asText()) {
                return false;
            }
        }
    }
    return true;
}

bool isTextList(const std::shared_ptr<tk::ListData>& list, bool nonEmpty) {
    return std::all_of(list->begin(), list->end(), [nonEmpty](const tk::Value& v) {
        auto text = v.asText();
        return text && (!nonEmpty || !text->empty());
    });
}

}  // namespace

DownLoad::DownLoad(Token) : per(Config::per) {}

DownLoad::~DownLoad() {
    // Answers still on their way watch work_, which ends with this object; a transfer is
    // cancelled so that it does not go on for nothing. HttpNet may be gone already at shutdown.
    if (transfer_) {
        if (auto* http = device::Services::current().http) {
            http->cancel(*transfer_);
        }
    }
}

DownLoad& DownLoad::getInstance() {
    if (!instance) {
        instance = std::make_unique<DownLoad>(Token{});
    }
    return *instance;
}

void DownLoad::destroyInstance() {
    instance.reset();
}

// One token for every asynchronous answer (video list, description, file): an answer whose watch
// has expired belongs to a download that was stopped or replaced, or to a loader that is gone.
void DownLoad::abandonWork() {
    work_.renew();
    if (transfer_) {
        if (auto* http = device::Services::current().http) {
            http->cancel(*transfer_);
        }
        transfer_.reset();
    }
    if (describing_) {
        HttpNet::getInstance().ondelHttpService();
        describing_ = false;
    }
    announced_ = -1;
}

bool DownLoad::sendAndGoOn(const std::string& type) {
    std::weak_ptr<void> work = work_.watch();
    dispatchEvent(type);
    return !work.expired();
}

void DownLoad::startDownLoad(const std::string& id) {
    abandonWork();
    storageFull = false;
    if (!per) {
        per = Config::per;
    }
    number_ = Config::localClassStr;
    if (!per || !LessonIdentity::isLessonId(id)) {
        // Such an id never names a folder or a key: it fails as the request for it would.
        downLoadRate = 0;
        if (sendAndGoOn("startLoad")) {
            failLater();
        }
        return;
    }

    studyName = id;
    mp3UrlArray = listOr(per->get(storeKey("mp3UrlArray")));
    imageUrlArray = listOr(per->get(storeKey("imageUrlArray")));
    // Never the text of the lesson held before.
    allSub = per->get(storeKey("allSub")).text();
    hasLoadArray_ = listOr(per->get("hasLoadArray"));
    readNames();

    if (!per->get(storeKey("loadFinish")).isNull()) {
        description_ = per->get(storeKey("assets"));
        title = titleObj_.get(studyName).text();
        key = keyObj_.get(studyName).text();
        isFristDown = false;
        holdNeighbours();
        dispatchEvent("loadFinish");
        return;
    }

    if (!LessonIdentity::isLessonNumber(number_)) {
        // The number is part of the video list's path and of every media address.
        downLoadRate = 0;
        if (sendAndGoOn("startLoad")) {
            failLater();
        }
        return;
    }

    if (!per->get(storeKey("imageArray")).isNull() && resume()) {
        downLoadRate = rateOf(0);
        if (sendAndGoOn("startLoad")) {
            continueQueue();
        }
        return;
    }

    description_ = tk::Value();
    downLoadRate = 0;
    if (sendAndGoOn("startLoad")) {
        readVideoList();
    }
}

void DownLoad::readNames() {
    if (!titleObj_.asObject()) {
        titleObj_ = per->get("titleObj");
    }
    if (!keyObj_.asObject()) {
        keyObj_ = per->get("keyObj");
    }
}

void DownLoad::readVideoList() {
    device::PackageFiles* package = device::Services::current().package;
    if (package == nullptr) {
        videoList_.clear();
        requestDescription();
        return;
    }
    std::weak_ptr<void> work = work_.watch();
    package->readText("XML/" + number_ + ".xml", [this, work](std::optional<std::string> text) {
        if (work.expired()) {
            return;
        }
        // Lists exist for some numbers only, and may be shorter than the
        // lesson: slides without an entry have no video.
        videoList_ = VideoList::parse(text);
        requestDescription();
    });
}

void DownLoad::requestDescription() {
    allSub.clear();
    describing_ = true;
    std::weak_ptr<void> work = work_.watch();
    HttpNet::getInstance().doPostXML(
        Config::contentServer + "/vozidadivezod/json/" + studyName + ".json",
        [this, work](const std::string& body) {
            if (work.expired()) {
                return;
            }
            describing_ = false;
            onDescription(body);
        },
        [this, work] {
            if (work.expired()) {
                return;
            }
            describing_ = false;
            fail();
        });
}

void DownLoad::onDescription(const std::string& body) {
    std::optional<LessonDescription> lesson = LessonDescription::fromBody(body);
    if (!lesson) {
        // Not JSON, not "success", no content or slides, fields of the wrong kind: nothing of it
        // is kept. Reported as a failed request, so the list takes its pop-up down and tells the
        // learner the lesson could not be opened instead of waiting for ever.
        fail();
        return;
    }
    per->set(storeKey("assets"), lesson->content());
    per->save();
    buildQueue(*lesson);
    continueQueue();
}

void DownLoad::buildQueue(const LessonDescription& lesson) {
    description_ = lesson.content();
    separatedNames_ = lesson.soundNamesCollide();
    mp3Array_ = newList();
    imageArray_ = newList();
    videoArray_ = newList();
    allDownLoadNum_ = 0;
    haveDownLoadNum_ = 0;
    const auto& slides = lesson.slides();
    for (std::size_t s = 0; s < slides.size(); ++s) {
        auto lines = newList();
        for (const auto& line : slides[s].lines) {
            // A line without a sound keeps its place (and subtitles) with an empty address.
            std::string address = line.sound.empty() ? "" : MediaAddress::of(number_, line.sound);
            allDownLoadNum_ += address.empty() ? 0 : 1;
            lines->push(tk::Value::object(
                {{"mp3", address}, {"subTxt", line.eSub}, {"localSubTxt", line.cSub}}));
        }
        mp3Array_->push(lines);
        imageArray_->push(MediaAddress::of(number_, slides[s].picture));
        videoArray_->push(s < videoList_.size() ? videoList_[s] : std::string());
        allDownLoadNum_ += 1;
    }
    allLength_ = static_cast<std::int64_t>(slides.size());
    allSub = lesson.allSub();
    // The lesson's results start afresh; they are stored with the first file.
    mp3UrlArray = newList();
    imageUrlArray = newList();

    per->set(storeKey("imageArray"), imageArray_);
    per->set(storeKey("allSub"), allSub);
    per->set(storeKey("videoArray"), videoArray_);
    per->set(storeKey("mp3Array"), mp3Array_);
    per->set(storeKey("allLength"), allLength_);
    per->set(storeKey("allDownLoadNum"), allDownLoadNum_);
    per->save();
}

// The queue as stored after the last file. False when it is missing or does not fit its
// description: the lesson then starts as new.
bool DownLoad::resume() {
    tk::Value content = per->get(storeKey("assets"));
    std::optional<LessonDescription> lesson = LessonDescription::fromContent(content);
    auto mp3 = per->get(storeKey("mp3Array")).asList();
    auto images = per->get(storeKey("imageArray")).asList();
    auto videos = per->get(storeKey("videoArray")).asList();
    auto length = per->get(storeKey("allLength")).asInt();
    auto all = per->get(storeKey("allDownLoadNum")).asInt();
    if (!lesson || !mp3 || !images || !videos || !length || !all ||
        *length != static_cast<std::int64_t>(lesson->slides().size()) ||
        static_cast<std::int64_t>(mp3->size()) > *length ||
        static_cast<std::int64_t>(images->size()) > *length || *all < *length ||
        !isSoundQueue(mp3) || !isTextList(images, true) || !isTextList(videos, false)) {
        return false;
    }
    description_ = content;
    separatedNames_ = lesson->soundNamesCollide();
    mp3Array_ = mp3;
    imageArray_ = images;
    videoArray_ = videos;
    allLength_ = *length;
    allDownLoadNum_ = *all;
    std::int64_t have = per->get(storeKey("haveDownLoadNum")).asInt().value_or(0);
    haveDownLoadNum_ = std::clamp<std::int64_t>(have, 0, allDownLoadNum_);
    return true;
}

void DownLoad::continueQueue() {
    // Slides without lines and lines without a sound are taken off at once: nothing to fetch.
    bool recorded = false;
    while (!mp3Array_->empty()) {
        auto lines = mp3Array_->at(0).asList();
        if (!lines || lines->empty()) {
            soundListAt(static_cast<std::size_t>(allLength_) - mp3Array_->size());
            mp3Array_->removeAt(0);
            recorded = true;
            continue;
        }
        std::string address = lines->at(0).get("mp3").text();
        if (address.empty()) {
            recordSound("");
            recorded = true;
            continue;
        }
        if (recorded) {
            saveSoundProgress();
        }
        fetch(address, FileKind::Sound);
        return;
    }
    if (recorded) {
        saveSoundProgress();
    }
    if (!imageArray_->empty()) {
        fetch(imageArray_->at(0).text(), FileKind::Picture);
        return;
    }
    finish();
}

void DownLoad::fetch(const std::string& address, FileKind kind) {
    device::HttpService* http = device::Services::current().http;
    if (http == nullptr) {
        failLater();
        return;
    }
    if (transfer_) {
        if (transferAddress_ == address && transferKind_ == kind) {
            return;  // asked for ahead, while the file before was written
        }
        http->cancel(*transfer_);
        transfer_.reset();
    }
    announced_ = -1;
    std::weak_ptr<void> work = work_.watch();
    device::HttpService::Request request;
    // The queue may have been stored while another content server was set.
    request.url = MediaAddress::onCurrentServer(address, number_);
    request.timeoutMs = 0;  // a file takes as long as it takes
    request.maxBytes = kMaxFileBytes;
    request.onProgress = [this, work](std::int64_t received, std::int64_t total) {
        if (work.expired()) {
            return;
        }
        onProgress(received, total);
    };
    request.onDone = [this, work, kind](const device::HttpResult& result) {
        if (work.expired()) {
            return;
        }
        transfer_.reset();
        onFileDone(kind, result);
    };
    transfer_ = http->get(std::move(request));
    transferAddress_ = address;
    transferKind_ = kind;
}

std::optional<std::pair<std::string, DownLoad::FileKind>> DownLoad::fileAfterHead(
    FileKind kind) const {
    if (kind == FileKind::Sound) {
        // As continueQueue() goes: past the head, slides without lines and lines without a sound.
        bool head = true;
        for (const tk::Value& slide : *mp3Array_) {
            auto lines = slide.asList();
            for (std::size_t i = 0; lines && i < lines->size(); ++i) {
                if (std::exchange(head, false)) {
                    continue;
                }
                std::string address = lines->at(i).get("mp3").text();
                if (!address.empty()) {
                    return std::make_pair(address, FileKind::Sound);
                }
            }
        }
        if (!imageArray_->empty()) {
            return std::make_pair(imageArray_->at(0).text(), FileKind::Picture);
        }
        return std::nullopt;
    }
    if (imageArray_->size() > 1) {
        return std::make_pair(imageArray_->at(1).text(), FileKind::Picture);
    }
    return std::nullopt;
}

double DownLoad::rateOf(double fileFraction) const {
    if (allDownLoadNum_ <= 0) {
        return 0;
    }
    auto all = static_cast<double>(allDownLoadNum_);
    double rate = fileFraction / all + static_cast<double>(haveDownLoadNum_) / all;
    return std::clamp(rate, 0.0, 1.0);
}

void DownLoad::onProgress(std::int64_t received, std::int64_t total) {
    announced_ = total;
    // Without an announced size the file moves the bar only when it is complete.
    double fraction = 0;
    if (total > 0) {
        fraction = std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
    }
    downLoadRate = rateOf(fraction);
    dispatchEvent("loadProgress");
}

void DownLoad::onFileDone(FileKind kind, const device::HttpResult& result) {
    const std::string& body = result.body;
    auto size = static_cast<std::int64_t>(body.size());
    // An error status, a body cut short of what was announced or an oversized one: no file worth
    // keeping. An empty body with a 2xx status is an empty file like any other.
    if (!result.ok || size > kMaxFileBytes || (announced_ > 0 && size != announced_)) {
        fail();
        return;
    }
    // A picture beyond the limit is not a picture received: shown, it would be an empty frame.
    if (kind == FileKind::Picture) {
        const device::ImageDecoder* images = device::Services::current().images;
        if (images != nullptr &&
            images->tooLarge(std::vector<std::uint8_t>(body.begin(), body.end()))) {
            fail();
            return;
        }
    }
    bool sound = kind == FileKind::Sound;
    std::size_t left = sound ? mp3Array_->size() : imageArray_->size();
    auto slide = static_cast<std::size_t>(allLength_) - left;
    std::size_t remaining = sound ? mp3Array_->at(0).asList()->size() : 0;
    std::string path = kFolder + studyName + "/" + fileName(kind, slide, remaining);

    device::PrivateStorage* storage = device::Services::current().storage;
    if (storage == nullptr) {
        fail();
        return;
    }
    // The next file is asked for before this one is written and recorded: its request travels
    // while the disk works. Still one transfer at a time, in queue order: continueQueue() takes it
    // on, and a failure below ends it with the download.
    if (auto next = fileAfterHead(kind)) {
        fetch(next->first, next->second);
    }
    if (auto written =
            storage->writeFile(path, std::vector<std::uint8_t>(body.begin(), body.end()));
        !written) {
        // Nothing recorded: the file stays first in the queue, and the next start, once there is
        // room again, fetches it anew.
        fail(written.noSpace());
        return;
    }
    std::string address = device::PrivateStorage::addressOf(path);
    if (sound) {
        recordSound(address);
        saveSoundProgress();
    } else {
        recordPicture(address);
    }
    double reached = rateOf(0);
    if (reached > downLoadRate + 1e-9) {
        downLoadRate = reached;
        if (!sendAndGoOn("loadProgress")) {
            return;
        }
    }
    continueQueue();
}

std::string DownLoad::fileName(FileKind kind, std::size_t slide, std::size_t remaining) const {
    if (kind == FileKind::Picture) {
        return "image" + std::to_string(slide);
    }
    if (separatedNames_) {
        return "mp3_" + std::to_string(slide) + "_" + std::to_string(remaining);
    }
    return "mp3" + std::to_string(slide) + std::to_string(remaining);
}

std::shared_ptr<tk::ListData> DownLoad::soundListAt(std::size_t slide) {
    auto list = mp3UrlArray->at(slide).asList();
    if (!list) {
        list = newList();
        mp3UrlArray->set(slide, list);
    }
    return list;
}

// Takes the first line of the first slide off the queue into the results; `address` is the
// local sound, or empty for a line that has none.
void DownLoad::recordSound(const std::string& address) {
    auto slide = static_cast<std::size_t>(allLength_) - mp3Array_->size();
    auto lines = mp3Array_->at(0).asList();
    tk::Value line = lines->at(0);
    soundListAt(slide)->push(tk::Value::object({{"mp3", address},
                                                {"eSub", line.get("subTxt").text()},
                                                {"cSub", line.get("localSubTxt").text()}}));
    lines->removeAt(0);
    if (!address.empty()) {
        ++haveDownLoadNum_;
    }
    if (lines->empty()) {
        mp3Array_->removeAt(0);
    }
}

void DownLoad::saveSoundProgress() {
    per->set(storeKey("haveDownLoadNum"), haveDownLoadNum_);
    per->set(storeKey("mp3UrlArray"), mp3UrlArray);
    per->set(storeKey("mp3Array"), mp3Array_);
    saveProgress();
}

void DownLoad::recordPicture(const std::string& address) {
    auto slide = static_cast<std::size_t>(allLength_) - imageArray_->size();
    imageUrlArray->set(
        slide, tk::Value::object({{"video", videoArray_->at(0).text()}, {"picture", address}}));
    per->set(storeKey("imageUrlArray"), imageUrlArray);
    imageArray_->removeAt(0);
    videoArray_->removeAt(0);
    ++haveDownLoadNum_;
    per->set(storeKey("haveDownLoadNum"), haveDownLoadNum_);
    per->set(storeKey("imageArray"), imageArray_);
    per->set(storeKey("videoArray"), videoArray_);
    saveProgress();
}

void DownLoad::saveProgress() {
    if (*savesOnTheirWay_ >= kSavesAhead) {
        // The device is far behind: this save waits for those before, so that only a few files'
        // progress is ever held waiting.
        per->save();
        return;
    }
    ++*savesOnTheirWay_;
    per->saveLater([count = savesOnTheirWay_](bool) { --*count; });
}

void DownLoad::finish() {
    per->set(storeKey("loadFinish"), "finish");

    // One entry per lesson, sorted on the number as text ("01" < "02" < "10").
    std::vector<tk::Value> entries;
    for (const tk::Value& entry : *hasLoadArray_) {
        if (entry.get("studyNum").text() != studyName) {
            entries.push_back(entry);
        }
    }
    entries.push_back(tk::Value::object({{"id", number_}, {"studyNum", studyName}}));
    std::stable_sort(entries.begin(), entries.end(), [](const tk::Value& a, const tk::Value& b) {
        return a.get("id").text() < b.get("id").text();
    });
    hasLoadArray_->clear();
    for (tk::Value& entry : entries) {
        hasLoadArray_->push(std::move(entry));
    }
    per->set("hasLoadArray", hasLoadArray_);
    per->save();

    readNames();
    title = titleObj_.get(studyName).text();
    key = keyObj_.get(studyName).text();
    isFristDown = false;
    holdNeighbours();
    dispatchEvent("loadFinish");
}

void DownLoad::holdNeighbours() {
    Config::hasNext.set(LessonIdentity::neighbourId(description_, "nextLessonId").has_value());
    Config::hasPre.set(LessonIdentity::neighbourId(description_, "previousLessonId").has_value());
}

void DownLoad::fail(bool noSpace) {
    cleanAll();
    storageFull = noSpace;
    dispatchEvent("netDisconnect");
}

void DownLoad::failLater() {
    std::weak_ptr<void> work = work_.watch();
    tk::Scheduler::current().post([this, work] {
        if (!work.expired()) {
            fail();
        }
    });
}

void DownLoad::cleanAll() {
    abandonWork();
    HttpNet::getInstance().ondelHttpService();
    haveDownLoadNum_ = 0;
    allDownLoadNum_ = 0;
    isFristDown = true;
    dispatchEvent("downLoadClean");
}

void DownLoad::startPlay(const std::string& direction) {
    bool next = direction == "next";
    if (!next && direction != "pre") {
        return;
    }
    std::optional<std::string> target =
        LessonIdentity::neighbourId(description_, next ? "nextLessonId" : "previousLessonId");
    std::optional<int> current = LessonIdentity::numberValue(Config::localClassStr);
    std::optional<std::string> number;
    if (current) {
        number = LessonIdentity::numberText(*current + (next ? 1 : -1));
    }
    if (!target || !number) {
        // No lesson there, or one numbered outside 01-99: told like a lesson that cannot be had.
        fail();
        return;
    }
    Config::localClassStr = *number;
    startDownLoad(*target);
}

void DownLoad::loopPlayAll() {
    std::shared_ptr<tk::ListData> list = hasLoadArray_;
    if (!list && per) {
        list = per->get("hasLoadArray").asList();
    }
    if (!list || list->empty()) {
        // Nothing downloaded to go on to: the current lesson once more.
        startDownLoad(studyName);
        return;
    }
    std::size_t position = 0;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (list->at(i).get("id").text() == Config::localClassStr) {
            position = i;
            break;
        }
    }
    tk::Value entry = list->at(position + 1 < list->size() ? position + 1 : 0);
    std::string number = entry.get("id").text();
    std::string id = entry.get("studyNum").text();
    if (!LessonIdentity::isLessonNumber(number) || !LessonIdentity::isLessonId(id)) {
        fail();
        return;
    }
    Config::localClassStr = number;
    startDownLoad(id);
}
