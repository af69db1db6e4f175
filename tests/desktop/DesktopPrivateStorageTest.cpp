/*
 * Exercises the private storage against a real temporary directory: path rules, links,
 * replacement, failed writes, a full disk and a killed writer. Files land in an "app-storage"
 * folder under the data directory, so the tests compare what the storage answers with what is on
 * disk. Where a test builds a second storage object on the same directory, it shows that the
 * content lives on disk and not in the object. The full-disk tests mount a small file system over
 * the data directory before they build the storage, and it is unmounted before the directory is
 * removed.
 */
#include "desktop/store/DesktopPrivateStorage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// Gives each test a new directory of its own. The storage gets only dataDir, so a sibling such as
// dir / "outside" is beyond its root but is still removed with dir.
class DesktopPrivateStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ce-storage-XXXXXX").string();
        // mkdtemp() writes the real name over the X's in place, so pattern must be a writable
        // buffer and holds the created path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        dataDir = dir / "data";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Every file and folder under `root`, relative.
    static std::vector<std::string> listing(const fs::path& root) {
        std::vector<std::string> out;
        // The iterator would throw on a missing root; a missing folder counts as an empty one.
        if (!fs::exists(root)) {
            return out;
        }
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            out.push_back(fs::relative(e.path(), root).string());
        }
        // Directory order is unspecified. Sorted, a folder comes before its contents, as "f"
        // before "f/data.bin", which is the order the expected lists use.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
    fs::path dataDir;
};

TEST_F(DesktopPrivateStorageTest, AnAddressNamesTheSameFileInEveryRun) {
    const std::string address = "app-storage:/VozidaDivezod/01/line 1.mp3";
    auto rel = device::PrivateStorage::relativePathOf(address);
    ASSERT_TRUE(rel);
    {
        // The scope ends the first object before the second is built, as two runs of the program
        // would.
        desktop::DesktopPrivateStorage first(dataDir.string());
        ASSERT_TRUE(first.writeFile(*rel, bytesOf("first run")));
    }
    desktop::DesktopPrivateStorage second(dataDir.string());
    EXPECT_EQ(second.readFile(*rel), bytesOf("first run"));
    const auto local = second.localPath(*rel);
    ASSERT_TRUE(local);
    EXPECT_EQ(fs::path(*local),
              fs::absolute(dataDir / "app-storage" / "VozidaDivezod" / "01" / "line 1.mp3"));
    std::ifstream onDisk(*local, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(onDisk), {}), "first run");
    EXPECT_TRUE(second.exists("VozidaDivezod/01"));
    EXPECT_TRUE(second.exists(*rel));
}

TEST_F(DesktopPrivateStorageTest, PathsThatCouldLeaveTheFolderAreRefused) {
    desktop::DesktopPrivateStorage storage(dataDir.string());
    fs::create_directories(dir / "outside");
    std::ofstream(dir / "outside" / "secret") << "keep";
    // Gives "./inside" an existing target, so its refusal below cannot come from a missing file.
    ASSERT_TRUE(storage.writeFile("inside", bytesOf("x")));

    const std::string relativeToRoot = "../outside/secret";
    const std::string absolute = (dir / "outside" / "secret").string();
    // What is refused is the spelling, not only where a path leads: an empty, "." or ".." segment,
    // a leading slash or a backslash is enough. "a/" fails because its last segment is empty, and
    // "./inside" fails although it would stay in the folder.
    const std::vector<std::string> bad = {relativeToRoot,
                                          "a/../../outside/secret",
                                          absolute,
                                          "..\\outside\\secret",
                                          "a\\b",
                                          "",
                                          "a//b",
                                          "a/",
                                          "./inside",
                                          "a/./b",
                                          ".."};
    for (const auto& path : bad) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(storage.writeFile(path, bytesOf("overwritten")));
        EXPECT_FALSE(storage.readFile(path));
        EXPECT_FALSE(storage.exists(path));
        EXPECT_FALSE(storage.makeFolder(path));
        EXPECT_FALSE(storage.removeFile(path));
        EXPECT_FALSE(storage.localPath(path));
        EXPECT_FALSE(device::PrivateStorage::relativePathOf("app-storage:/" + path));
    }
    EXPECT_FALSE(device::PrivateStorage::relativePathOf("http://127.0.0.1/inside"));
    EXPECT_FALSE(device::PrivateStorage::relativePathOf("inside"));
    std::ifstream secret(dir / "outside" / "secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "keep");
    EXPECT_EQ(listing(dir / "outside"), (std::vector<std::string>{"secret"}));
    // Only "inside" is there: a refusal has to come before parent folders are made, or "a//b"
    // would leave an "a" behind.
    EXPECT_EQ(listing(dataDir), (std::vector<std::string>{"app-storage", "app-storage/inside"}));
}

TEST_F(DesktopPrivateStorageTest, ALinkInsideTheFolderDoesNotLeadOut) {
    desktop::DesktopPrivateStorage storage(dataDir.string());
    // Also creates "app-storage" on disk, which the links below need as their parent.
    ASSERT_TRUE(storage.makeFolder("real"));
    fs::create_directories(dir / "outside");
    std::ofstream(dir / "outside" / "secret") << "keep";
    // The links are made behind the storage's back: "link" points outside the root, "ok" to a
    // folder within it.
    fs::create_directory_symlink(dir / "outside", dataDir / "app-storage" / "link");
    fs::create_directory_symlink(dataDir / "app-storage" / "real", dataDir / "app-storage" / "ok");

    // A new file has nothing of its own to resolve yet, so the refusal must come from where its
    // parent folder leads.
    EXPECT_FALSE(storage.writeFile("link/new", bytesOf("x")));
    EXPECT_FALSE(storage.writeFile("link/secret", bytesOf("x")));
    EXPECT_FALSE(storage.readFile("link/secret"));
    EXPECT_FALSE(storage.removeFile("link/secret"));
    EXPECT_EQ(listing(dir / "outside"), (std::vector<std::string>{"secret"}));
    // A link that stays inside is fine.
    EXPECT_TRUE(storage.writeFile("ok/file", bytesOf("y")));
    EXPECT_EQ(storage.readFile("real/file"), bytesOf("y"));
}

TEST_F(DesktopPrivateStorageTest, ReplacesWholeAndLeavesNoTemporaryFiles) {
    desktop::DesktopPrivateStorage storage(dataDir.string());
    const std::vector<std::uint8_t> big(3 * 1024 * 1024, 0xAB);
    ASSERT_TRUE(storage.writeFile("f/data.bin", big));
    EXPECT_EQ(storage.readFile("f/data.bin"), big);
    // Five bytes over three megabytes: a write in place that did not shorten the file would leave
    // the old tail.
    ASSERT_TRUE(storage.writeFile("f/data.bin", bytesOf("short")));
    EXPECT_EQ(storage.readFile("f/data.bin"), bytesOf("short"));
    ASSERT_TRUE(storage.writeFile("f/empty", {}));
    // An empty file reads as a present but empty vector, which differs from the empty optional of
    // a failed read.
    EXPECT_EQ(storage.readFile("f/empty"), std::vector<std::uint8_t>{});
    EXPECT_EQ(listing(dataDir / "app-storage"),
              (std::vector<std::string>{"f", "f/data.bin", "f/empty"}));
}

TEST_F(DesktopPrivateStorageTest, FailedWritesReturnFalseAndLeaveWhatWasThere) {
    desktop::DesktopPrivateStorage storage(dataDir.string());
    ASSERT_TRUE(storage.writeFile("file", bytesOf("old")));
    ASSERT_TRUE(storage.writeFile("folder/inner", bytesOf("inner")));

    using Status = device::PrivateStorage::WriteResult::Status;
    // A write result tests as true or false, and status() tells why it failed. "file" is a regular
    // file and cannot be a parent folder, which is Failed and not NoSpace.
    EXPECT_EQ(storage.writeFile("file/under", bytesOf("x")).status(), Status::Failed)
        << "a path under a file";
    EXPECT_FALSE(storage.makeFolder("file/sub"));
    EXPECT_EQ(storage.writeFile("folder", bytesOf("x")).status(), Status::Failed)
        << "a folder is not replaced";
    EXPECT_EQ(storage.readFile("file"), bytesOf("old"));
    EXPECT_EQ(storage.readFile("folder/inner"), bytesOf("inner"));
    EXPECT_FALSE(storage.readFile("folder")) << "a folder does not read as a file";
    EXPECT_FALSE(storage.removeFile("folder"));
    // Removing what is not there is reported as a failure, not as done.
    EXPECT_FALSE(storage.removeFile("missing"));
    EXPECT_TRUE(storage.removeFile("file"));
    EXPECT_FALSE(storage.exists("file"));
    EXPECT_EQ(listing(dataDir / "app-storage"),
              (std::vector<std::string>{"folder", "folder/inner"}));
}

TEST_F(DesktopPrivateStorageTest, ReadOnlyFolderRefusesWrites) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    desktop::DesktopPrivateStorage storage(dataDir.string());
    ASSERT_TRUE(storage.writeFile("ro/file", bytesOf("old")));
    // Only the folder loses its write permission, not the file in it. Overwriting "ro/file" is
    // refused all the same, because a replacement needs a new entry in the folder.
    fs::permissions(dataDir / "app-storage" / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(storage.writeFile("ro/file", bytesOf("new")));
    EXPECT_FALSE(storage.writeFile("ro/other", bytesOf("new")));
    EXPECT_EQ(storage.readFile("ro/file"), bytesOf("old"));
    // Without write permission on the folder, TearDown could not delete its file. The checks above
    // are EXPECT and not ASSERT, so this line is reached even when one fails.
    fs::permissions(dataDir / "app-storage" / "ro", fs::perms::owner_all);
}

// A file system of a few kilobytes mounted for the test over the data folder: a disk that is full
// for real. Mounting needs root (or a user namespace); without it the tests are skipped.
class FullDisk : public DesktopPrivateStorageTest {
protected:
    // A skip here returns from this helper only and not from the test that called it, so the
    // caller must look at mounted and return by itself.
    void mountSmall(const std::string& options) {
        fs::create_directories(dataDir);
        if (::mount("tmpfs", dataDir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                         << "): the full-disk path is left to the fakes";
        }
        mounted = true;
    }
    void TearDown() override {
        // The mount has to go first: remove_all() cannot remove a directory that is a mount point.
        // MNT_DETACH takes it out of the tree even if something still holds it open.
        if (mounted) {
            ::umount2(dataDir.c_str(), MNT_DETACH);
        }
        DesktopPrivateStorageTest::TearDown();
    }
    bool mounted = false;
};

using Status = device::PrivateStorage::WriteResult::Status;

TEST_F(FullDisk, NoRoomForTheBytesIsNoSpaceAndLeavesNoPartOfTheFile) {
    mountSmall("size=64k");
    if (!mounted) {
        return;
    }
    desktop::DesktopPrivateStorage storage(dataDir.string());
    // One block of 40 KiB fits in the 64 KiB, two need 80 and do not. Replacing "first" therefore
    // fails too, since the old and new bytes must exist side by side for a while.
    const std::vector<std::uint8_t> old(40 * 1024, 1), next(40 * 1024, 2);
    ASSERT_TRUE(storage.writeFile("lesson/first", old));

    EXPECT_EQ(storage.writeFile("lesson/second", next).status(), Status::NoSpace);
    EXPECT_EQ(storage.writeFile("lesson/first", next).status(), Status::NoSpace)
        << "the new file is built beside the old one";
    EXPECT_EQ(storage.writeFile("lesson/first/under", {}).status(), Status::Failed)
        << "only a lack of space is told as such";
    EXPECT_EQ(storage.readFile("lesson/first"), old);
    EXPECT_FALSE(storage.exists("lesson/second"));
    EXPECT_EQ(listing(dataDir / "app-storage"),
              (std::vector<std::string>{"lesson", "lesson/first"}));

    // Room again: the same write goes through.
    ASSERT_TRUE(storage.removeFile("lesson/first"));
    // With "first" gone the 64 KiB are free again, and the 40 KiB fit.
    EXPECT_EQ(storage.writeFile("lesson/second", next).status(), Status::Written);
    EXPECT_EQ(storage.readFile("lesson/second"), next);
}

TEST_F(FullDisk, NoFileEntryLeftIsNoSpaceForAFileAndForAFolder) {
    // The root, "app-storage", "lesson" and one file.
    mountSmall("size=1m,nr_inodes=4");
    if (!mounted) {
        return;
    }
    desktop::DesktopPrivateStorage storage(dataDir.string());
    ASSERT_TRUE(storage.writeFile("lesson/first", bytesOf("a")));
    EXPECT_EQ(storage.writeFile("lesson/second", bytesOf("b")).status(), Status::NoSpace);
    // Here the folder "other" already lacks an entry, before any file is tried; that must count as
    // NoSpace too.
    EXPECT_EQ(storage.writeFile("other/file", bytesOf("c")).status(), Status::NoSpace);
    EXPECT_EQ(listing(dataDir / "app-storage"),
              (std::vector<std::string>{"lesson", "lesson/first"}));
    // This frees one entry, which is enough for the next write.
    ASSERT_TRUE(storage.removeFile("lesson/first"));
    EXPECT_TRUE(storage.writeFile("lesson/second", bytesOf("b")));
}

// A process killed in the middle of writes leaves, under the file's name, one complete version:
// each version is `size(g)` bytes all equal to g, so a torn or short file shows.
TEST_F(DesktopPrivateStorageTest, AKillLeavesTheOldOrTheNewFileNeverHalfOfOne) {
    // The remainder makes successive versions differ in length: g = 2 gives 2,097,152 + 200,006 =
    // 2,297,158 bytes, g = 4 gives 2,497,164. The size alone then shows a mix of two versions.
    auto sizeOf = [](unsigned g) { return std::size_t{2 * 1024 * 1024} + (g % 7) * 100'003; };
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    {
        desktop::DesktopPrivateStorage storage(dataDir.string());
        // Version 1 is in place before the first fork, so a child killed before it finishes a
        // write still leaves a complete file to read.
        ASSERT_TRUE(storage.writeFile("v/file", std::vector<std::uint8_t>(sizeOf(1), 1)));
    }
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);  // never outlive a parent that died
            desktop::DesktopPrivateStorage storage(dataDir.string());
            // g runs through the even numbers 2, 4, ... 250 and then starts at 2 again, so it fits
            // in a byte. The loop has no exit, which keeps the child from returning into the test
            // framework.
            for (unsigned g = 2;; g = g % 250 + 2) {
                storage.writeFile("v/file", std::vector<std::uint8_t>(sizeOf(g), std::uint8_t(g)));
            }
        }
        // A delay of 0 to 39,999 microseconds lets the kill fall at a different point of the
        // writing in each round.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40'000));
        kill(child, SIGKILL);
        int status = 0;
        // Waiting until the child is gone ensures that nobody is still writing when the file is
        // read.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        desktop::DesktopPrivateStorage storage(dataDir.string());
        auto bytes = storage.readFile("v/file");
        ASSERT_TRUE(bytes) << "round " << round;
        ASSERT_FALSE(bytes->empty()) << "round " << round;
        // The first byte names the version; the size and all other bytes must then agree with it.
        // A file starting with 2 must be 2,297,158 bytes, all of them 2.
        const std::uint8_t g = bytes->front();
        ASSERT_EQ(bytes->size(), sizeOf(g)) << "round " << round;
        ASSERT_EQ(std::count(bytes->begin(), bytes->end(), g),
                  static_cast<std::ptrdiff_t>(bytes->size()))
            << "round " << round;
    }
}

}  // namespace
