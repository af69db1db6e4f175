/*
 * Runs the news feed against a fake web server, store and file storage. Building a SendMessage
 * starts a run: it requests the news file, takes the last news element, records whether the
 * estimate prompt is on, and requests the picture. Once the picture is written, its address, the
 * page and the file itself are stored, and that stored file is what the next run compares with.
 * The tests set the server's answers, run the feed through fetch() and then read the keys and
 * files left behind. A failure along the way must leave the file key empty, so that a later run
 * tries again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Config.h"
#include "app/views/CustomSendMessage/SendMessage.h"
#include "support/FakeDevice.h"
#include "toolkit/Store.h"
#include "toolkit/XmlData.h"

namespace {

const std::string kFile = "http://127.0.0.1:8080/vozidaDivezod/news/newquenlyEn2.xml";
const std::string kPicture = "http://127.0.0.1:8080/vozidaDivezod/news/news.png";
const std::string kPage = "http://127.0.0.1:8080/news/index.html";
// The path as the storage knows it. The store keeps the same path with "app-storage:/" in front.
const std::string kStoredPath = "VozidaDivezod/getMessagePicture";

// Each string is the attribute text of one news element, in the order given. The declaration and
// the line breaks matter, because a later test removes them to show that they make no difference.
std::string newsFile(const std::vector<std::string>& items) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<sendMessage>\n";
    for (const auto& item : items) {
        xml += "  <news " + item + "/>\n";
    }
    return xml + "</sendMessage>\n";
}

// The extra text goes in last, which is how a test adds openEstimate. Without it the element has
// no such attribute and the prompt counts as on.
std::string item(const std::string& picture, const std::string& extra = "") {
    return "pictureUrl=\"" + picture + "\" newsUrl=\"" + kPage + "\" adStyle=\"admob\" " + extra;
}

class NewsFeed : public ::testing::Test {
protected:
    FakeDevice device;
    // Optional so that a test can run the feed again over the same store, and can end a feed early
    // with reset(). emplace() destroys the previous feed before it builds the next one.
    std::optional<SendMessage> feed;

    // Config is pointed at this device's store before any feed is built. The standard picture is
    // served from the start, so most tests set up the news file alone.
    NewsFeed() {
        Config::reset(ConfigSettings{}, device.store);
        device.http.answer(kPicture, FakeHttp::Answer::ok(FakeImageDecoder::png()));
    }
    void fetch(const std::string& file) {
        device.http.answer(kFile, FakeHttp::Answer::ok(file));
        fetch();
    }
    // Runs the feed with whatever answer the server already has. Tests use it directly when the
    // file's answer is not a plain success or should stay as it was.
    void fetch() {
        feed.emplace(Config::getMessageXml, Config::filePath, Config::getMessageNetUrl,
                     Config::getMessagePicture);
        device.runPending();
    }
    tk::Value stored(const std::string& key) { return Config::per->get(key); }
    // Requires the file key, the picture's address and the picture's bytes together, so a run that
    // stopped halfway does not count as stored.
    bool pictureStored() {
        return !stored("sendXml").isNull() && !stored("getMessagePicture").isNull() &&
               device.storage.files().contains(kStoredPath);
    }
};

TEST_F(NewsFeed, ANewFileStoresItsPictureItsPageAndTheFileAfterThePicture) {
    // The fake server answers by address. If the configured address differed from kFile, the other
    // tests would be serving a file nobody asks for.
    ASSERT_EQ(Config::getMessageXml, kFile);
    fetch(newsFile({item(kPicture)}));
    ASSERT_TRUE(pictureStored());
    EXPECT_EQ(device.storage.text(kStoredPath), FakeImageDecoder::png());
    EXPECT_EQ(stored("getMessagePicture").text(), "app-storage:/" + kStoredPath);
    EXPECT_EQ(stored("getMessageNetUrl").text(), kPage);
    EXPECT_EQ(stored("openEstimate").asBool(), true);
    // The picture is requested after the file, so it is the last request. Its limit of 2 * 1024 *
    // 1024 is 2,097,152 bytes.
    const auto* picture = device.http.last();
    EXPECT_EQ(picture->url, kPicture);
    EXPECT_EQ(picture->maxBytes, 2 * 1024 * 1024);
}

// What makes news new is the picture, the page and whether the prompt is on, taken from the last
// element. The first table varies everything else and the second changes one of those three at a
// time.
TEST_F(NewsFeed, TheSameNewsAgainChangesNothingHoweverItIsWritten) {
    const std::string page = "newsUrl=\"" + kPage + "\"";
    const std::string picture = "pictureUrl=\"" + kPicture + "\"";
    const std::string file = newsFile({item(kPicture, "openEstimate=\"1\"")});
    std::string unbroken = file;
    unbroken.erase(std::remove(unbroken.begin(), unbroken.end(), '\n'), unbroken.end());
    const std::vector<std::pair<std::string, std::string>> same = {
        {"without line breaks", unbroken},
        {"without its declaration", file.substr(file.find('\n') + 1)},
        {"with a comment", "<!-- today -->" + file.substr(file.find('\n') + 1)},
        {"attributes reordered", "<sendMessage><news openEstimate=\"1\" adStyle=\"admob\" " + page +
                                     " " + picture + "/></sendMessage>"},
        {"another prompt-off value and no ad style",
         "<sendMessage><news " + picture + " " + page + " openEstimate=\"0\"/></sendMessage>"},
        {"an earlier item added", newsFile({item(kPage), item(kPicture, "openEstimate=\"1\"")})},
    };
    // "The prompt on" leaves out openEstimate, where the base file has "1". Picture and page are
    // equal there, so the prompt alone makes it new.
    const std::vector<std::pair<std::string, std::string>> changed = {
        {"another picture", newsFile({item(kPicture + "?v=2", "openEstimate=\"1\"")})},
        {"another page", "<sendMessage><news " + picture + " newsUrl=\"" + kPage +
                             "#2\" openEstimate=\"1\"/></sendMessage>"},
        {"no page", "<sendMessage><news " + picture + " openEstimate=\"1\"/></sendMessage>"},
        {"the prompt on", newsFile({item(kPicture)})},
    };
    for (const auto& [name, other] : same) {
        SCOPED_TRACE(name);
        // Forgets the file of the previous round. Otherwise the base file could count as already
        // seen and would not be stored afresh.
        Config::per->set("sendXml", tk::Value());
        fetch(file);
        ASSERT_TRUE(pictureStored());
        const int fetched = device.http.countOf(kPicture);
        // The base file turned the prompt off. Setting it on by hand, and clearing the picture
        // key, makes any write by the second run visible: with the same news both must stay as set
        // here.
        Config::per->set("openEstimate", true);
        Config::per->set("getMessagePicture", tk::Value());
        fetch(other);
        EXPECT_EQ(device.http.countOf(kPicture), fetched) << "no picture fetched";
        EXPECT_EQ(stored("openEstimate").asBool(), true);
        EXPECT_TRUE(stored("getMessagePicture").isNull());
    }
    // The address with "?v=2" is a different one to the fake server, so it needs an answer of its
    // own for the changed picture to be stored.
    device.http.answer(kPicture + "?v=2", FakeHttp::Answer::ok(FakeImageDecoder::png()));
    for (const auto& [name, other] : changed) {
        SCOPED_TRACE(name);
        Config::per->set("sendXml", tk::Value());
        fetch(file);
        ASSERT_TRUE(pictureStored());
        // Cleared after the base file was handled, so finding the key filled again can come only
        // from the run with the changed file.
        Config::per->set("getMessagePicture", tk::Value());
        fetch(other);
        EXPECT_FALSE(stored("getMessagePicture").isNull()) << "shown again";
    }
}

TEST_F(NewsFeed, OnlyTheLastNewsElementCounts) {
    // The two pictures are given different bytes, png() and png(40), so the stored content tells
    // which element was used.
    const std::string last = "http://127.0.0.1:8080/vozidaDivezod/news/last.png";
    device.http.answer(last, FakeHttp::Answer::ok(FakeImageDecoder::png(40)));
    fetch(newsFile({item(kPicture), "pictureUrl=\"" + last + "\" openEstimate=\"0\""}));
    EXPECT_EQ(device.http.countOf(kPicture), 0);
    ASSERT_TRUE(pictureStored());
    EXPECT_EQ(device.storage.text(kStoredPath), FakeImageDecoder::png(40));
    // A missing page is stored as empty text and not left out, so the page of earlier news cannot
    // remain in the key.
    EXPECT_EQ(stored("getMessageNetUrl").text(), "") << "the last one has no page";
    EXPECT_EQ(stored("openEstimate").asBool(), false);
}

TEST_F(NewsFeed, OpenEstimateIsOffForAnyNonEmptyValue) {
    const std::vector<std::pair<std::string, bool>> cases = {{"", true},
                                                             {"openEstimate=\"\"", true},
                                                             {"openEstimate=\"false\"", false},
                                                             {"openEstimate=\"0\"", false},
                                                             {"openEstimate=\"yes\"", false}};
    for (const auto& [attribute, on] : cases) {
        // The first two cases both mean the prompt is on, and so do not differ as news. Without
        // forgetting the stored file, the second would be skipped and its check would read the
        // first one's result.
        Config::per->set("sendXml", tk::Value());
        fetch(newsFile({item(kPicture, attribute)}));
        EXPECT_EQ(stored("openEstimate").asBool(), on) << attribute;
    }
}

// One way for a run to fail, with what it may still leave behind. openEstimateStored is true where
// the file itself was read and the failure came with the picture, because the prompt is stored
// before the picture is fetched.
struct FailureCase {
    const char* name;
    std::optional<FakeHttp::Answer> file;  // nullopt: the standard file
    std::string picture;                   // the pictureUrl attribute; "-": none at all
    std::optional<FakeHttp::Answer> pictureAnswer;
    bool openEstimateStored;
    int pictureRequests;
};

// GoogleTest finds this by its argument type and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class NewsFailure : public NewsFeed, public ::testing::WithParamInterface<FailureCase> {};

// Sets up the answers the case asks for, runs the feed once and checks that no picture, page or
// file was kept. The empty file key is what makes the next run treat the news as new.
TEST_P(NewsFailure, StoresNoPictureAndLeavesTheFileForTheNextRun) {
    const FailureCase& c = GetParam();
    const std::string url = c.picture == "-" ? "" : c.picture;
    if (c.pictureAnswer && !url.empty()) {
        device.http.answer(url, *c.pictureAnswer);
    }
    // An attribute that is missing and one that is empty are separate cases: "-" builds an element
    // with a page alone, while "" goes through item() and gives pictureUrl="".
    const std::string attrs =
        c.picture == "-" ? std::string("newsUrl=\"" + kPage + "\"") : item(c.picture);
    device.http.answer(kFile, c.file ? *c.file : FakeHttp::Answer::ok(newsFile({attrs})));
    fetch();
    EXPECT_FALSE(pictureStored());
    EXPECT_TRUE(stored("sendXml").isNull());
    EXPECT_TRUE(stored("getMessagePicture").isNull());
    EXPECT_TRUE(stored("getMessageNetUrl").isNull());
    EXPECT_TRUE(device.storage.files().empty());
    EXPECT_EQ(!stored("openEstimate").isNull(), c.openEstimateStored);
    int pictureRequests = 0;
    for (const auto& r : device.http.requests()) {
        // The comparison adds one for each request that is not for the news file, so a picture
        // address that was refused shows up as zero.
        pictureRequests += r.url != kFile;
    }
    EXPECT_EQ(pictureRequests, c.pictureRequests);
}

// One byte over the picture limit by itself. The case puts valid image bytes in front of it, so
// size is the reason for refusal and not the format.
const std::string kBig(2 * 1024 * 1024 + 1, 'x');

// The first four fail at the file, the next four after the picture was requested, and the rest
// have no address the feed will request. Both 404 cases and the 500 carry good content, so the
// status alone must stop them, and the relative, file and ftp addresses have a good answer ready
// that must go unused.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewsFailure,
    ::testing::Values(
        FailureCase{"FileMissing", FakeHttp::Answer::withStatus(404, newsFile({item(kPicture)})),
                    kPicture, std::nullopt, false, 0},
        FailureCase{"FileNotXml", FakeHttp::Answer::ok("<sendMessage><news"), kPicture,
                    std::nullopt, false, 0},
        FailureCase{"NoNews", FakeHttp::Answer::ok("<sendMessage/>"), kPicture, std::nullopt, false,
                    0},
        FailureCase{"NetworkFails", FakeHttp::Answer::failed("connection refused"), kPicture,
                    std::nullopt, false, 0},
        FailureCase{"PictureMissing", std::nullopt, kPicture,
                    FakeHttp::Answer::withStatus(404, FakeImageDecoder::png()), true, 1},
        FailureCase{"PictureServerError", std::nullopt, kPicture,
                    FakeHttp::Answer::withStatus(500, FakeImageDecoder::png()), true, 1},
        FailureCase{"PictureTooLarge", std::nullopt, kPicture,
                    FakeHttp::Answer::ok(FakeImageDecoder::png() + kBig), true, 1},
        FailureCase{"PictureNotAnImage", std::nullopt, kPicture,
                    FakeHttp::Answer::ok("<html>not found</html>"), true, 1},
        FailureCase{"NoPictureUrl", std::nullopt, "-", std::nullopt, true, 0},
        FailureCase{"EmptyPictureUrl", std::nullopt, "", std::nullopt, true, 0},
        FailureCase{"RelativePictureUrl", std::nullopt, "/vozidaDivezod/news/news.png",
                    FakeHttp::Answer::ok(FakeImageDecoder::png()), true, 0},
        FailureCase{"FilePictureUrl", std::nullopt, "file:///etc/passwd",
                    FakeHttp::Answer::ok(FakeImageDecoder::png()), true, 0},
        FailureCase{"FtpPictureUrl", std::nullopt, "ftp://127.0.0.1/news.png",
                    FakeHttp::Answer::ok(FakeImageDecoder::png()), true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture arrives intact and fails only when written. The keys must wait for the write, or the
// store would point to a picture that is not there.
TEST_F(NewsFeed, APictureThatCannotBeWrittenStoresNoKeys) {
    device.storage.setWriteFailure([](const std::string&) { return true; });
    fetch(newsFile({item(kPicture)}));
    EXPECT_TRUE(stored("sendXml").isNull());
    EXPECT_TRUE(stored("getMessagePicture").isNull());
    EXPECT_TRUE(stored("getMessageNetUrl").isNull());
    // The next run handles the same file again, and this time the picture is kept.
    device.storage.setWriteFailure(nullptr);
    fetch();
    EXPECT_TRUE(pictureStored());
}

TEST_F(NewsFeed, ANewPictureReplacesTheOldOne) {
    fetch(newsFile({item(kPicture)}));
    const std::string second = "http://127.0.0.1:8080/vozidaDivezod/news/second.png";
    device.http.answer(second, FakeHttp::Answer::ok(FakeImageDecoder::png(99)));
    fetch(newsFile({item(second)}));
    EXPECT_EQ(device.storage.text(kStoredPath), FakeImageDecoder::png(99));
    // Both pictures go to the same path, so the new one overwrites the old and one file remains.
    EXPECT_EQ(device.storage.files().size(), 1u);
}

TEST_F(NewsFeed, LeavingCancelsTheRequestOnItsWay) {
    device.http.answer(kFile, FakeHttp::Answer::ok(newsFile({item(kPicture)})).after(500));
    feed.emplace(Config::getMessageXml, Config::filePath, Config::getMessageNetUrl,
                 Config::getMessagePicture);
    // At 100 ms the answer due at 500 ms is still on its way. The feed is destroyed there, and the
    // clock then passes 500 ms to show that the late answer reaches nothing.
    device.advance(100);
    feed.reset();
    device.advance(1000);
    EXPECT_TRUE(device.http.requests().front().cancelled);
    EXPECT_TRUE(stored("openEstimate").isNull());
}

}  // namespace
