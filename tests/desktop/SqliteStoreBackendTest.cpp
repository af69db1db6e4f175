/*
 * Runs Store on top of SqliteStoreBackend against real files in a temporary folder: values saved
 * and read back, unreadable files set aside, saves made on another thread, disks that refuse
 * writes, and buffers read only when used. Most tests save, drop the store and open it again, so
 * that what they check came from the file. The drop matters, because opening a file that already
 * has a live store gives back that same store. runSql() and querySql() use plain connections of
 * their own to prepare, damage or inspect the file without going through the store. SmallDiskTest
 * adds a tiny disk that can be filled or locked, and LargeStoreTest starts from 300 saved
 * recordings.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/store/SqliteStoreBackend.h"
#include "toolkit/BytesData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"
#include "toolkit/ValueCodec.h"
#include "toolkit/XmlData.h"

namespace fs = std::filesystem;
using tk::Store;
using tk::Value;

namespace {

// Binary mode keeps the bytes exact, which the comparisons of files set aside depend on. A file
// that cannot be opened reads as an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held; an empty string leaves a file of zero bytes.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs SQL on a file with a plain connection, as another program would.
void runSql(const fs::path& file, const std::string& sql, bool keepWal = false) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error != nullptr ? error : "");
    sqlite3_free(error);
    // Closing the last connection normally copies the WAL into the database and deletes it.
    // Turning that off leaves the transaction in the -wal file, as if the program had stopped
    // without a clean close.
    if (keepWal) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    sqlite3_close(db);
}

// Returns the first column of the first row as text, and an empty string for NULL. A failed
// statement or a result without rows gives a string starting with "error: ", so a comparison with
// an expected value fails and shows the reason.
std::string querySql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        out = text != nullptr ? text : "";
    } else {
        out = std::string("error: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// Gives a test a new folder with the store's path inside it; the file itself does not exist yet.
// Tests that loop over cases call TearDown() and SetUp() themselves to start each case in a clean
// folder.
class SqliteStoreTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "store-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        file = dir / "store.db";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Builds a new backend on each call, but gives back the existing store while another handle to
    // the same file is alive. Reset the old handle first when the file has to be read again.
    std::shared_ptr<Store> open() {
        return Store::open(std::make_shared<desktop::SqliteStoreBackend>(file.string()));
    }

    // Files of the data directory other than the store's own.
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            // Matches anywhere in the name, so a companion such as a -wal file set aside with its
            // database is counted as well.
            if (e.path().filename().string().find(".unreadable-") != std::string::npos) {
                out.push_back(e.path());
            }
        }
        // Directory order is unspecified; sorting makes the result repeatable.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
    fs::path file;
};

}  // namespace

TEST_F(SqliteStoreTest, ValuesComeBackFromTheFile) {
    auto xml = tk::XmlData::parse("<list><!-- c --><item name=\"一\"/></list>");
    std::vector<std::uint8_t> big(3 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) {
        // The product is shifted and then cut to its low byte: at i = 100, 3100 >> 3 is 387,
        // stored as 131. The content varies along the buffer, so misplaced pieces would show.
        big[i] = static_cast<std::uint8_t>(i * 31 >> 3);
    }
    // Covers nested lists and objects, a negative fraction, XML with a comment, a large buffer and
    // two awkward keys. The key with SQL in it must be treated as plain data, and the one with a
    // NUL inside is built with its length, 7, so that it is not cut short at "nul".
    const std::vector<std::pair<std::string, Value>> values = {
        {"likeAc",
         Value::observableList({Value::object({{"mp3", "app-storage:/a.mp3"}, {"point", 102}})})},
        {"thisGroupX", Value(-120.25)},
        {"installXml", Value::xml(xml)},
        {"07recordObj12", Value::object({{"recordByte", Value::bytes(big)}, {"times", 3}})},
        {"key with 'quotes'; DROP TABLE store; --", Value("safe")},
        {std::string("nul\0key", 7), Value(true)},
    };
    {
        auto store = open();
        EXPECT_FALSE(store->setAsidePath());
        for (const auto& [k, v] : values) {
            store->set(k, v);
        }
        ASSERT_TRUE(store->save());
        // Changes the object inside the list without calling set() on the store, so the second
        // save has to notice a change made in place. The entry in `values` shares this object,
        // which is why the comparison after reopening expects "sub" there too.
        store->get("likeAc").at(0).asObject()->set("sub", "line");
        // Setting an empty value removes the key: after reopening, has() must be false.
        store->set("thisGroupX", Value());
        ASSERT_TRUE(store->save());
    }
    auto store = open();
    EXPECT_FALSE(store->setAsidePath());
    for (const auto& [k, v] : values) {
        SCOPED_TRACE(k);
        if (k == "thisGroupX") {
            EXPECT_FALSE(store->has(k));
        } else {
            EXPECT_EQ(store->get(k), v);
        }
    }
    EXPECT_EQ(store->get("likeAc").at(0).get("sub").text(), "line");
    EXPECT_TRUE(asideFiles().empty());
}

TEST_F(SqliteStoreTest, TheFileIsMarkedAsOursAndRunsInWalMode) {
    {
        auto store = open();
        store->set("a", 1);
        ASSERT_TRUE(store->save());
        // The transaction is in the WAL file until a checkpoint.
        EXPECT_TRUE(fs::exists(file.string() + "-wal"));
    }
    // A clean close folds the WAL back into the file.
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    EXPECT_EQ(querySql(file, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(querySql(file, "PRAGMA application_id"),
              std::to_string(desktop::SqliteStoreBackend::kApplicationId));
    EXPECT_EQ(querySql(file, "PRAGMA user_version"),
              std::to_string(desktop::SqliteStoreBackend::kSchemaVersion));
    EXPECT_EQ(querySql(file, "SELECT count(*) FROM store"), "1");
}

TEST_F(SqliteStoreTest, AnEmptyFileIsANewStore) {
    // SQLite takes a file of zero bytes for a new database, so there is nothing to set aside.
    writeFile(file, "");
    auto store = open();
    EXPECT_FALSE(store->setAsidePath());
    store->set("a", 1);
    EXPECT_TRUE(store->save());
    EXPECT_TRUE(asideFiles().empty());
}

// Each case leaves a different file where the store belongs. Opening must move it aside unchanged,
// report the new path, and start a store that can be saved and reopened without setting anything
// aside again.
TEST_F(SqliteStoreTest, AnUnreadableFileIsSetAsideAndAnEmptyStoreStarts) {
    // A real store with enough in it to span many pages.
    auto makeRealStore = [this] {
        // The store is local to the lambda, so it is closed and its WAL folded in before the case
        // damages the file.
        auto store = open();
        for (int i = 0; i < 200; ++i) {
            // 200 values of 2000 bytes make about 400,000 bytes, so cutting the file in half or
            // spoiling one page hits real content.
            store->set("k" + std::to_string(i), Value::bytes(std::vector<std::uint8_t>(2000, 7)));
        }
        ASSERT_TRUE(store->save());
    };
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"garbage bytes",
         [&] {
             std::string junk(10000, '\0');
             for (std::size_t i = 0; i < junk.size(); ++i) {
                 // The first bytes are 7, 138 and 13, which is not how an SQLite file begins.
                 junk[i] = static_cast<char>(i * 131 + 7);
             }
             writeFile(file, junk);
         }},
        {"text that is not a database", [&] { writeFile(file, "favourites: none\n"); }},
        {"a truncated store",
         [&] {
             makeRealStore();
             fs::resize_file(file, fs::file_size(file) / 2);
         }},
        {"a store with a damaged page",
         [&] {
             makeRealStore();
             std::string bytes = readFile(file);
             // Offset 12288 is the start of the fourth page at SQLite's default page size of 4096,
             // so the 300 bytes overwrite that page's header as well as what follows it.
             for (std::size_t i = 4096 * 3; i < 4096 * 3 + 300; ++i) {
                 bytes[i] = static_cast<char>(0xa5);
             }
             writeFile(file, bytes);
         }},
        {"another program's database",
         [&] {
             runSql(
                 file,
                 "CREATE TABLE notes (id INTEGER, body TEXT); INSERT INTO notes VALUES (1, 'x');");
         }},
        {"our mark on another program's table",
         [&] {
             runSql(file, "PRAGMA application_id = " +
                              std::to_string(desktop::SqliteStoreBackend::kApplicationId) +
                              "; PRAGMA user_version = " +
                              std::to_string(desktop::SqliteStoreBackend::kSchemaVersion) +
                              "; CREATE TABLE notes (id INTEGER, body TEXT);"
                              " INSERT INTO notes VALUES (1, 'x');");
         }},
        {"another program's database with a table named like ours",
         [&] {
             runSql(file, "PRAGMA application_id = 77; CREATE TABLE store (key TEXT, value BLOB);");
         }},
        {"our store from a later version",
         [&] {
             makeRealStore();
             runSql(file, "PRAGMA user_version = 99;");
         }},
        {"a store whose value cannot be decoded",
         [&] {
             makeRealStore();
             // The file stays a valid database with our marks; only this one row holds bytes the
             // codec rejects. That is why the other 200 keys are expected to survive.
             runSql(file, "INSERT INTO store VALUES ('damaged', x'01ee');");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so files set aside by the previous case are not counted in
        // this one.
        TearDown();
        SetUp();
        c.make();
        // Taken before opening, since opening moves the file away from this path.
        const std::string original = readFile(file);

        auto store = open();
        ASSERT_TRUE(store->setAsidePath().has_value());
        const fs::path aside = *store->setAsidePath();
        EXPECT_EQ(aside.parent_path(), dir);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(aside.filename().string().rfind("store.db.unreadable-", 0), 0u) << aside;
        // Kept beside, byte for byte.
        EXPECT_EQ(readFile(aside), original);
        // With its companions, if it had any, under the same name.
        for (const fs::path& f : asideFiles()) {
            EXPECT_EQ(f.string().rfind(aside.string(), 0), 0u) << f;
        }
        // Remembered so that the second opening can be shown to add no further file, whether or
        // not this case left companions.
        const std::size_t asideCount = asideFiles().size();

        // The store that starts is empty, except for values of a file that is ours and only
        // partly readable, which carry over.
        bool salvaged = std::string(c.name) == "a store whose value cannot be decoded";
        // The salvaged store has k0 to k199; the key "damaged" is dropped with its value.
        EXPECT_EQ(store->keys().size(), salvaged ? 200u : 0u);
        EXPECT_FALSE(store->has("damaged"));
        store->set("after", "works");
        ASSERT_TRUE(store->save());
        // Without this the next open() would return the same live store, and the new file would
        // not be read at all.
        store.reset();

        store = open();
        EXPECT_FALSE(store->setAsidePath()) << "the new file is a good one";
        EXPECT_EQ(store->get("after").text(), "works");
        EXPECT_EQ(asideFiles().size(), asideCount);
    }
}

TEST_F(SqliteStoreTest, AFileSetAsideKeepsItsWalAndStillOpens) {
    // Another program's database with its last transaction still in its WAL file.
    runSql(file, "PRAGMA journal_mode = WAL; CREATE TABLE notes (body TEXT);");
    // The table was created by a connection that closed normally and is in the main file; this row
    // exists only in the WAL.
    runSql(file, "INSERT INTO notes VALUES ('only in the wal');", /*keepWal=*/true);
    ASSERT_TRUE(fs::exists(file.string() + "-wal"));

    auto store = open();
    ASSERT_TRUE(store->setAsidePath().has_value());
    std::string aside = *store->setAsidePath();
    // SQLite finds a WAL by the database's name plus "-wal", so both must be renamed alike or the
    // row would be lost to anyone opening the file set aside.
    EXPECT_TRUE(fs::exists(aside + "-wal"));
    store.reset();
    EXPECT_EQ(querySql(aside, "SELECT body FROM notes"), "only in the wal");
}

// The names carry a time in whole seconds, so two files set aside in quick succession need
// something more to tell them apart. Neither may overwrite the other.
TEST_F(SqliteStoreTest, TwoUnreadableFilesInOneSecondGetTwoNames) {
    for (int i = 0; i < 2; ++i) {
        writeFile(file, "not a database " + std::to_string(i));
        auto store = open();
        ASSERT_TRUE(store->setAsidePath().has_value());
    }
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 2u);
    std::vector<std::string> contents = {readFile(aside[0]), readFile(aside[1])};
    // The contents are sorted because the order of the two names need not be the order in which
    // the files were set aside.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"not a database 0", "not a database 1"}));
}

TEST_F(SqliteStoreTest, OnlyTheThreeNewestFilesSetAsideAreKept) {
    // Set aside by earlier runs, oldest first; the oldest was a folder and one had its WAL.
    fs::create_directory(dir / "store.db.unreadable-20010101T000000Z");
    writeFile(dir / "store.db.unreadable-20010101T000000Z" / "inside", "old");
    // The suffixes 9 and 10 share one timestamp and must be compared as numbers: as text, "-10"
    // would sort before "-9" and the wrong one would be deleted. The -wal file belongs to 9 and
    // goes with it, without taking up a place among the three.
    for (const char* name :
         {"store.db.unreadable-20020101T000000Z-9", "store.db.unreadable-20020101T000000Z-9-wal",
          "store.db.unreadable-20020101T000000Z-10", "store.db.unreadable-20020102T000000Z"}) {
        writeFile(dir / name, name);
    }
    // Names this store never gives stay whatever they are.
    const std::vector<std::string> others = {"store.db.unreadable-notes.txt",
                                             "other.db.unreadable-20200101T000000Z",
                                             "store.db.unreadable-20200101T000000Z-x"};
    for (const std::string& name : others) {
        writeFile(dir / name, name);
    }

    writeFile(file, "not a database");
    auto store = open();
    ASSERT_TRUE(store->setAsidePath().has_value());
    const std::string latest = fs::path(*store->setAsidePath()).filename().string();
    store.reset();

    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.find(".unreadable-") != std::string::npos) {
            left.push_back(name);
        }
    }
    std::vector<std::string> expected = others;
    // With the file set aside just now there are five candidates. The 2001 folder and number 9 go,
    // leaving number 10, the one of 2 January and the latest.
    for (const char* name :
         {"store.db.unreadable-20020101T000000Z-10", "store.db.unreadable-20020102T000000Z"}) {
        expected.emplace_back(name);
    }
    expected.push_back(latest);
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(readFile(dir / latest), "not a database");
}

// The backend is given a function for posting answers back. Here it only queues them, and
// deliver() stands in for the event loop, so the test decides when a callback runs.
TEST_F(SqliteStoreTest, WritesLaterLandInOrderOnAThreadOfTheirOwn) {
    std::mutex mutex;
    std::vector<std::function<void()>> inbox;
    std::vector<std::thread::id> posters;
    // Called on the writer's thread while the test thread goes on, so both lists are changed under
    // the mutex.
    auto post = [&](std::function<void()> task) {
        std::lock_guard lock(mutex);
        posters.push_back(std::this_thread::get_id());
        inbox.push_back(std::move(task));
    };
    // Takes the queue under the lock but runs the tasks after releasing it; a task that posted
    // again would otherwise block on the mutex.
    auto deliver = [&] {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex);
            tasks.swap(inbox);
        }
        for (auto& task : tasks) {
            task();
        }
    };
    auto openPosting = [&] {
        return Store::open(std::make_shared<desktop::SqliteStoreBackend>(file.string(), post));
    };

    auto store = openPosting();
    // Four megabytes, so that the write is likely to be still under way when the next changes are
    // made.
    std::vector<std::uint8_t> samples(4 << 20);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint8_t>(i * 7);
    }
    store->set("07recordObj00", Value::object({{"recordByte", Value::bytes(samples)}}));
    std::vector<bool> answers;
    store->saveLater([&](bool written) { answers.push_back(written); });
    // A save made meanwhile lands after it.
    store->set("07recordObj00", Value::object({{"recordByte", Value::bytes({1})}}));
    store->set("hasClick", true);
    // The save must wait its turn behind the one queued before it. If it overtook, the old 4 MB
    // buffer would be written last and replace the single byte checked after reopening.
    ASSERT_TRUE(store->save());
    // The write is finished by now, but its answer sits in the inbox until deliver() runs it on
    // this thread.
    EXPECT_TRUE(answers.empty()) << "answered on the writer's thread";
    deliver();
    EXPECT_EQ(answers, std::vector<bool>{true});
    // One answer for the one saveLater() that asked for it, posted from a thread other than the
    // test's.
    ASSERT_EQ(posters.size(), 1u);
    EXPECT_NE(posters[0], std::this_thread::get_id());

    // One still on its way when the store goes is written before the file closes.
    store->set("07recordObj01", Value::object({{"recordByte", Value::bytes(samples)}}));
    store->saveLater();
    // Dropping the last handle has to wait for the queued write, or the 07recordObj01 checked
    // below would be missing.
    store.reset();
    // Discards anything posted while closing, so what is read next rests on the file alone and not
    // on a delivered answer.
    inbox.clear();
    store = open();
    EXPECT_EQ(store->get("07recordObj00").get("recordByte").asBytes()->bytes(),
              std::vector<std::uint8_t>{1});
    EXPECT_TRUE(store->has("hasClick"));
    auto later = store->get("07recordObj01").get("recordByte").asBytes();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->bytes(), samples);
}

// The second path goes through "/./" to the same file. Both handles must be one object; two stores
// on one file would each hold their own copy of the values and overwrite the other's saves.
TEST_F(SqliteStoreTest, OneStorePerFileWhateverTheSpelling) {
    auto a = open();
    auto b = Store::open(
        std::make_shared<desktop::SqliteStoreBackend>((dir / "." / "store.db").string()));
    EXPECT_EQ(a, b);
    a->set("x", 1);
    EXPECT_EQ(b->get("x").asInt(), 1);
}

TEST_F(SqliteStoreTest, OnlyTheChangedRowIsRewritten) {
    auto store = open();
    for (int i = 0; i < 100; ++i) {
        store->set("k" + std::to_string(i), Value::list({i}));
    }
    ASSERT_TRUE(store->save());
    // Every row records when it was last written: only the changed one moves.
    runSql(file,
           "CREATE TABLE log (key TEXT); CREATE TRIGGER t AFTER UPDATE ON store "
           "BEGIN INSERT INTO log VALUES (new.key); END;");
    // A change made in place inside one list, with no set() to point at the key.
    store->get("k42").asList()->push(1);
    ASSERT_TRUE(store->save());
    // The trigger logs each updated row, so a save that rewrote more would list more keys. It
    // fires on UPDATE only: deleting and inserting the row again would leave the log empty and
    // fail here too.
    EXPECT_EQ(querySql(file, "SELECT group_concat(key) FROM log"), "k42");
}

// Something that is not a file at all is handled like an unreadable one: the folder is moved
// whole, contents included, and its place is free for a new store.
TEST_F(SqliteStoreTest, AFolderInThePlaceOfTheFileIsSetAside) {
    fs::create_directory(file);
    writeFile(file / "inside", "kept");
    auto store = open();
    ASSERT_TRUE(store->setAsidePath().has_value());
    EXPECT_EQ(readFile(fs::path(*store->setAsidePath()) / "inside"), "kept");
    store->set("a", 1);
    ASSERT_TRUE(store->save());
    EXPECT_FALSE(store->saveFailing());
    store.reset();
    EXPECT_EQ(open()->get("a").asInt(), 1);
}

namespace {

// A small disk of its own (a tmpfs mounted in the test's folder), to fill, freeze and make
// read-only for real.
class SmallDiskTest : public SqliteStoreTest {
protected:
    static constexpr const char* kSize = "size=512k";

    // The namespace is set up once for the process, through the static. Marking the mounts private
    // matters because a new namespace can still pass its mounts on to the one it was copied from.
    void SetUp() override {
        SqliteStoreTest::SetUp();
        disk = dir / "disk";
        fs::create_directory(disk);
        // In a mount namespace of this process's own, when it can have one, so that no mount
        // outlives a test that crashed.
        static const bool ownNamespace =
            unshare(CLONE_NEWNS) == 0 &&
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        (void)ownNamespace;
        // Without the right to mount, the test is skipped with `mounted` still false, so TearDown
        // only removes the folder.
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, kSize) != 0) {
            GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
        }
        mounted = true;
        file = disk / "store.db";
    }
    // The order matters: an immutable file cannot be changed or deleted, and the folder cannot be
    // removed while the disk is mounted on it. MNT_DETACH takes the mount out of the tree even if
    // a file on it is still open.
    void TearDown() override {
        if (mounted) {
            setImmutable(false);
            umount2(disk.c_str(), MNT_DETACH);
        }
        SqliteStoreTest::TearDown();
    }

    // Writes until the disk refuses, first in pieces of 4096 bytes, then 2048, and so on down to
    // 1, so that the last gap too small for a large piece is also used up.
    void fill() {
        int fd = ::open((disk / "fill").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        std::vector<char> chunk(4096, 'x');
        for (std::size_t n = chunk.size(); n > 0; n /= 2) {
            while (::write(fd, chunk.data(), n) == static_cast<ssize_t>(n)) {
            }
        }
        ::close(fd);
    }
    void unfill() { fs::remove(disk / "fill"); }
    // Opens the file for reading only, since an immutable file refuses to be opened for writing,
    // and the flags can be changed through such a descriptor. Only the one flag is touched. A file
    // that does not exist is left alone, which lets TearDown call this at any point.
    void setImmutable(bool on) {
        int fd = ::open(file.c_str(), O_RDONLY);
        if (fd < 0) {
            return;
        }
        int flags = 0;
        ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
        ::close(fd);
    }
    // Remounting changes the mounted disk where it stands, so the files on it are kept.
    void setReadOnly(bool on) {
        ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT | (on ? MS_RDONLY : 0), kSize),
                  0)
            << std::strerror(errno);
    }

    fs::path disk;
    bool mounted = false;
};

}  // namespace

// Each case blocks writing in its own way, before or after the store is opened. The store must
// still read everything, report the failed saves, keep the changes in memory, and write them all
// once the obstacle is lifted.
TEST_F(SmallDiskTest, AStoreThatCannotBeWrittenIsReadAndItsChangesWaitForTheNextSave) {
    struct Case {
        const char* name;
        bool beforeOpening;  // or once the store is open
        bool inWal;          // the last save is only in the WAL file
        std::function<void()> apply;
        std::function<void()> lift;
    };
    const Case cases[] = {
        {"a full disk at start, no room for the WAL's index", true, false, [&] { fill(); },
         [&] { unfill(); }},
        {"a full disk at start, the last save only in the WAL", true, true,
         [&] {
             // Encodes the value as the store would and spells it as an SQL blob literal. Two
             // digits per byte are needed, so 10 becomes "0a" and not "a".
             auto bytes = *tk::ValueCodec::encode(Value("only in the wal"));
             std::string hex;
             for (std::uint8_t b : bytes) {
                 char two[3];
                 std::snprintf(two, sizeof two, "%02x", b);
                 hex += two;
             }
             runSql(file, "INSERT INTO store VALUES ('walOnly', x'" + hex + "')",
                    /*keepWal=*/true);
             // The -shm file is the index SQLite needs to read a WAL. With it gone and the disk
             // then filled, there is no room to build it again, yet the row in the WAL must still
             // be read.
             fs::remove(file.string() + "-shm");
             fill();
         },
         [&] { unfill(); }},
        {"a disk that fills while the store is open", false, false, [&] { fill(); },
         [&] { unfill(); }},
        {"an immutable file", true, false, [&] { setImmutable(true); },
         [&] { setImmutable(false); }},
        {"a read-only folder", true, false, [&] { setReadOnly(true); },
         [&] { setReadOnly(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        {
            auto store = open();
            store->set("likeAc", Value::list({"first"}));
            for (int i = 0; i < 40; ++i) {
                // The letter follows the number: k0 is all 'a', k1 all 'b', and k26 starts over at
                // 'a'. The check of k1 at the end relies on this.
                store->set("k" + std::to_string(i), Value(std::string(300, 'a' + i % 26)));
            }
            ASSERT_TRUE(store->save());
        }
        const bool inWal = c.inWal;
        if (c.beforeOpening) {
            c.apply();
        }
        auto store = open();
        // Being unable to write is no sign of damage, so the file must stay in its place and count
        // as read whole.
        EXPECT_FALSE(store->setAsidePath());
        EXPECT_TRUE(store->opening().readWhole);
        EXPECT_EQ(store->describeOpening(), "");
        EXPECT_EQ(store->get("likeAc"), Value::list({"first"}));
        // "likeAc" and the 40 numbered keys make 41; the row left in the WAL makes 42.
        EXPECT_EQ(store->keys().size(), inWal ? 42u : 41u);
        if (inWal) {
            EXPECT_EQ(store->get("walOnly").text(), "only in the wal");
        }
        if (!c.beforeOpening) {
            c.apply();
        }

        ASSERT_NE(store->get("likeAc").asList(), nullptr);
        store->get("likeAc").asList()->push("second");
        store->set("big", Value::bytes(std::vector<std::uint8_t>(64 * 1024, 9)));
        EXPECT_FALSE(store->save());
        EXPECT_TRUE(store->saveFailing());
        EXPECT_NE(store->lastError(), "");
        // A change made after a failed save must not be lost either; this value is looked for
        // after reopening.
        store->set("k0", "changed while failing");
        EXPECT_FALSE(store->save());

        c.lift();
        EXPECT_TRUE(store->save());
        EXPECT_FALSE(store->saveFailing());
        EXPECT_FALSE(store->hasUnsavedChanges());
        store.reset();

        store = open();
        EXPECT_EQ(store->get("likeAc"), Value::list({"first", "second"}));
        ASSERT_NE(store->get("big").asBytes(), nullptr);
        EXPECT_EQ(store->get("big").asBytes()->size(), 64u * 1024);
        EXPECT_EQ(store->get("k0").text(), "changed while failing");
        EXPECT_EQ(store->get("k1").text(), std::string(300, 'b'));
        // One more than before, for "big". The other changes went to keys that already existed.
        EXPECT_EQ(store->keys().size(), inWal ? 43u : 42u);
        EXPECT_TRUE(asideFiles().empty());
    }
}

TEST_F(SmallDiskTest, ANewStoreOnAFullDiskIsMadeAtTheFirstSaveThatFits) {
    fill();
    auto store = open();
    // The file cannot be created yet, but there was nothing to read, so opening does not count as
    // incomplete.
    EXPECT_TRUE(store->opening().readWhole);
    EXPECT_TRUE(store->keys().empty());
    store->set("hasClick", true);
    EXPECT_FALSE(store->save());
    unfill();
    EXPECT_TRUE(store->save());
    store.reset();
    EXPECT_EQ(open()->get("hasClick").asBool(), true);
}

namespace {

// A backend that counts the records read after opening.
class CountingBackend : public desktop::SqliteStoreBackend {
public:
    using SqliteStoreBackend::SqliteStoreBackend;
    // Counts the call and passes it on, so the store behaves as usual while a test sees how often
    // it went back to the file for a buffer.
    std::optional<std::vector<std::uint8_t>> read(const std::string& key) override {
        ++reads;
        return SqliteStoreBackend::read(key);
    }
    int reads = 0;
};

// 300 recordings of 80 KB, each its own bytes, and a lesson's list of lines.
constexpr int kRecordings = 300;
// Computed from the number alone, so a test can work out the expected bytes again instead of
// keeping them. Values wrap to a byte; for r = 17 they start 17, 48, 79.
std::vector<std::uint8_t> samplesOf(int r) {
    std::vector<std::uint8_t> bytes(80 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + static_cast<std::size_t>(r));
    }
    return bytes;
}
std::string recordingKey(int r) {
    return "07recordObj" + std::to_string(r);
}

}  // namespace

class LargeStoreTest : public SqliteStoreTest {
protected:
    // Saves about 24 MB of recordings and one key without a buffer, 301 keys in all. The store is
    // local, so the file is closed before the test opens it again.
    void SetUp() override {
        SqliteStoreTest::SetUp();
        auto store = open();
        for (int r = 0; r < kRecordings; ++r) {
            store->set(recordingKey(r),
                       Value::object({{"recordByte", Value::bytes(samplesOf(r))}, {"times", r}}));
        }
        store->set("236mp3UrlArray", Value::list({Value::list({Value::object({{"mp3", "a"}})})}));
        ASSERT_TRUE(store->save());
    }
    // Hands the backend out beside the store so that the test can read its counter. An earlier
    // store must be reset first, or that one is returned and the new backend is not the one in
    // use.
    std::shared_ptr<Store> reopen(std::shared_ptr<CountingBackend>& backend) {
        backend = std::make_shared<CountingBackend>(file.string());
        return Store::open(backend);
    }
};

TEST_F(LargeStoreTest, RecordingsAreReadWhenFirstUsedAndOnlyThen) {
    std::shared_ptr<CountingBackend> backend;
    auto store = reopen(backend);
    EXPECT_EQ(store->keys().size(), static_cast<std::size_t>(kRecordings) + 1);
    EXPECT_EQ(backend->reads, 0) << "opening read recordings";
    auto samples = store->get(recordingKey(17)).get("recordByte").asBytes();
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->size(), 80u * 1024) << "the size is known without reading";
    EXPECT_FALSE(samples->isLoaded());
    // Asking for the bytes is what loads them; until here only the size was known, and the counter
    // was at 0.
    EXPECT_EQ(samples->bytes(), samplesOf(17));
    EXPECT_EQ(backend->reads, 1);
    // A change of the key around it writes the key, not the samples again.
    store->get(recordingKey(17)).asObject()->set("times", 99);
    ASSERT_TRUE(store->save());
    // Unlike recording 17, this one has not been loaded. Saving its changed "times" must keep the
    // link to the stored samples without reading them, so the counter stays at 1.
    store->get(recordingKey(18)).asObject()->set("times", 98);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(backend->reads, 1);
    EXPECT_FALSE(store->get(recordingKey(18)).get("recordByte").asBytes()->isLoaded());
    store.reset();
    store = reopen(backend);
    EXPECT_EQ(store->get(recordingKey(18)).get("times").asInt(), 98);
    EXPECT_EQ(store->get(recordingKey(18)).get("recordByte").asBytes()->bytes(), samplesOf(18));
    EXPECT_EQ(store->get(recordingKey(17)).get("recordByte").asBytes()->bytes(), samplesOf(17));
}

// Buffers are kept in rows whose key starts with the character 2. One of them is cut to 100 bytes
// behind the open store's back, which shows only when that buffer is first used. The store must
// then tell its subscribers, set the file aside, drop the key concerned and write the rest to a
// new file.
TEST_F(LargeStoreTest, ARecordingFoundDamagedWhenFirstUsedIsHandledAsAtOpening) {
    std::shared_ptr<CountingBackend> backend;
    auto store = reopen(backend);
    ASSERT_FALSE(store->setAsidePath());
    // Once it is open, the samples of one recording lose their end on the device.
    runSql(file, "UPDATE store SET value = substr(value, 1, 100) WHERE key = char(2) || '6'");
    int told = 0;
    auto watch = store->damageFound().subscribe([&told](int) { ++told; });
    // Found by whichever recording held it: read them all, as a learner going through them.
    std::vector<std::uint8_t> empty;
    int damaged = -1;
    for (int r = 0; r < kRecordings; ++r) {
        auto bytes = store->get(recordingKey(r)).get("recordByte").asBytes();
        // A buffer that cannot be read back comes out empty rather than failing the call; every
        // intact recording has 81920 bytes.
        if (bytes && bytes->bytes().empty()) {
            damaged = r;
            break;
        }
    }
    ASSERT_GE(damaged, 0) << "no recording read back damaged";
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(store->setAsidePath()) << "the file was not set aside";
    EXPECT_EQ(store->opening().unreadable, std::vector<std::string>{recordingKey(damaged)});
    EXPECT_FALSE(store->has(recordingKey(damaged)));
    EXPECT_FALSE(store->describeOpening().empty());
    store.reset();
    // The new file holds all the rest, whole.
    store = reopen(backend);
    EXPECT_FALSE(store->setAsidePath());
    EXPECT_FALSE(store->has(recordingKey(damaged)));
    // 301 keys less the damaged one leaves 300.
    EXPECT_EQ(store->keys().size(), static_cast<std::size_t>(kRecordings));
    for (int r = 0; r < kRecordings; ++r) {
        if (r != damaged) {
            ASSERT_EQ(store->get(recordingKey(r)).get("recordByte").asBytes()->bytes(),
                      samplesOf(r))
                << r;
        }
    }
}

TEST_F(SqliteStoreTest, AStoreWrittenBeforeBuffersHadRecordsOfTheirOwnOpensAndIsWrittenAnew) {
    // As the previous version wrote it: one row per key, buffers inline.
    std::vector<std::uint8_t> samples = samplesOf(3);
    Value old = Value::object({{"recordByte", Value::bytes(samples)}, {"times", 4}});
    // Version 1, an object of two: "recordByte" the bytes, "times" the integer 4.
    std::vector<std::uint8_t> bytes = {tk::ValueCodec::kFirstVersion, 8, 2, 10};
    for (char c : std::string("recordByte")) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    // The length is stored seven bits at a time, lowest first: two groups of 0 and then 5, and 5
    // << 14 is 81920, the 80 * 1024 bytes of samplesOf().
    bytes.insert(bytes.end(), {10, 0x80, 0x80, 0x05});  // bytes, 81920 long
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    bytes.push_back(5);
    for (char c : std::string("times")) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    bytes.insert(bytes.end(), {3, 8});
    std::string hex;
    for (std::uint8_t b : bytes) {
        static const char* kHex = "0123456789abcdef";
        // The high half of the byte comes first, so 0x0a becomes "0a".
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    // Opening and closing creates the table and our marks, without which the row inserted next
    // would have nowhere to go.
    open().reset();  // an empty store of ours
    runSql(file, "INSERT INTO store VALUES ('07recordObj00', x'" + hex + "');");
    auto store = open();
    EXPECT_FALSE(store->setAsidePath());
    EXPECT_EQ(store->get("07recordObj00"), old);
    store.reset();
    // No save was asked for, so opening and closing alone must have moved the samples out; what
    // stays under the key is the small object that refers to them.
    EXPECT_EQ(querySql(file, "SELECT length(value) < 100 FROM store WHERE key = '07recordObj00'"),
              "1")
        << "the samples are still inline";
    // Exactly one buffer row: the samples were moved once and no second copy was left behind.
    EXPECT_EQ(querySql(file, "SELECT count(*) FROM store WHERE substr(key, 1, 1) = char(2)"), "1");
    // The first opening read the old form; this one shows that the rewritten form gives the same
    // value.
    store = open();
    EXPECT_EQ(store->get("07recordObj00"), old);
}
