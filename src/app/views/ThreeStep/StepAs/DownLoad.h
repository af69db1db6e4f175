#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/views/ThreeStep/StepAs/LessonDescription.h"
#include "device/HttpService.h"
#include "toolkit/EventDispatcher.h"
#include "toolkit/LifeToken.h"
#include "toolkit/Value.h"

namespace tk {
class ListData;
class Store;
}  // namespace tk

// The lesson downloader. Given a lesson id it gets the lesson ready: the description from the
// content server, then every line's sound and every slide's picture into private storage, one file
// at a time, saving its progress after each, so a stopped download goes on from the next file. A
// lesson stored whole is ready at once, without the network.
//
// Events (plain): "startLoad" (a download begins or goes on), "loadProgress" (after
// downLoadRate moved), "loadFinish" (the results hold the lesson; sent inside the call for a lesson
// stored whole), "netDisconnect" (the lesson could not be had, sent after cleanAll), and
// "downLoadClean" (at the end of every cleanAll).
//
// "netDisconnect" also ends a download whose description cannot be used (not JSON, not "success",
// no slides, fields of the wrong kind) and one asked for with an id that is not all digits or a
// number that is not "01" to "99": the lesson list then takes its pop-up down and shows its notice
// instead of waiting for ever.
//
// A file that cannot be written for lack of space ends the download in the same way, with
// storageFull set, so the lesson list can tell the learner to free space instead.
//
// In the results, a line without a study-language sound has an empty `mp3` (nothing to play), and
// a slide without lines an empty list.
class DownLoad : public tk::EventDispatcher {
    // Only getInstance() can make one.
    class Token {
        friend class DownLoad;
        Token() = default;
    };

public:
    // Where a lesson's files go: this folder, the lesson id and "/".
    static constexpr const char* kFolder = "MirelQuenlyeEnglish/";
    // A sound or a picture of a lesson is well below this; a larger body is refused.
    static constexpr std::int64_t kMaxFileBytes = 64 * 1024 * 1024;
    // Saves of progress that may wait for the device at once; a file done beyond them waits.
    static constexpr std::size_t kSavesAhead = 16;

    explicit DownLoad(Token);
    ~DownLoad() override;

    static DownLoad& getInstance();
    static void destroyInstance();

    // Makes the lesson `id` current and gets it ready. Config::localClassStr holds its number.
    void startDownLoad(const std::string& id);
    // Stops whatever runs; what was stored stays, so the lesson goes on from there next time.
    void cleanAll();
    // Opens the lesson after ("next") or before ("pre") the current one. Without such a lesson, or
    // when its number would leave 01-99: cleanAll, then "netDisconnect", inside the call.
    void startPlay(const std::string& direction);
    // Opens the downloaded lesson that follows the current one; with none downloaded, the current
    // lesson again.
    void loopPlayAll();

    std::shared_ptr<tk::ListData> imageUrlArray;  // per slide {video, picture}
    std::shared_ptr<tk::ListData> mp3UrlArray;    // per slide, per line {mp3, eSub, cSub, (hasAdd)}
    std::string title, key, allSub, studyName;
    double downLoadRate = 0;
    bool isFristDown = true;
    // Set with the "netDisconnect" of a download that stopped because the disk is full; false
    // again when a lesson is asked for.
    bool storageFull = false;
    std::shared_ptr<tk::Store> per;

private:
    enum class FileKind { Sound, Picture };

    // Cuts every answer still on its way off from the downloader.
    void abandonWork();
    void readVideoList();
    void requestDescription();
    void onDescription(const std::string& body);
    void buildQueue(const LessonDescription& lesson);
    bool resume();
    void continueQueue();
    // Asks for the file at `address`; nothing when that very file is already on its way.
    void fetch(const std::string& address, FileKind kind);
    // The file the queue fetches after its head, which is the file of `kind` being fetched.
    std::optional<std::pair<std::string, FileKind>> fileAfterHead(FileKind kind) const;
    void onProgress(std::int64_t received, std::int64_t total);
    void onFileDone(FileKind kind, const device::HttpResult& result);
    void recordSound(const std::string& address);
    void recordPicture(const std::string& address);
    void saveSoundProgress();
    // Saves the progress after a file, written away from this thread while the download goes on.
    void saveProgress();
    void finish();
    // cleanAll, then "netDisconnect"; `noSpace` when a file found no room on the disk.
    void fail(bool noSpace = false);
    // Fails later, as a request would.
    void failLater();
    void holdNeighbours();
    void readNames();
    // Sends `type`; false when a listener meanwhile stopped or replaced this download.
    bool sendAndGoOn(const std::string& type);

    std::string storeKey(const char* suffix) const { return studyName + suffix; }
    std::string fileName(FileKind kind, std::size_t slide, std::size_t remaining) const;
    std::shared_ptr<tk::ListData> soundListAt(std::size_t slide);
    double rateOf(double fileFraction) const;

    tk::LifeToken work_;  // renewed when a download is stopped or replaced
    // Saves handed to the store's thread and not yet answered.
    std::shared_ptr<std::size_t> savesOnTheirWay_ = std::make_shared<std::size_t>(0);
    std::optional<device::HttpService::RequestId> transfer_;
    // The address and kind of the file transfer_ fetches.
    std::string transferAddress_;
    FileKind transferKind_ = FileKind::Sound;
    std::int64_t announced_ = -1;
    bool describing_ = false;

    std::string number_;  // the lesson number of the download that runs
    std::vector<std::string> videoList_;
    tk::Value description_;
    bool separatedNames_ = false;

    std::shared_ptr<tk::ListData> mp3Array_;
    std::shared_ptr<tk::ListData> imageArray_;
    std::shared_ptr<tk::ListData> videoArray_;
    std::shared_ptr<tk::ListData> hasLoadArray_;
    std::int64_t allLength_ = 0;
    std::int64_t allDownLoadNum_ = 0;
    std::int64_t haveDownLoadNum_ = 0;

    tk::Value titleObj_;
    tk::Value keyObj_;
};
