#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "desktop/store/SqliteStoreBackend.h"
#include "toolkit/BytesData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"

namespace fs = std::filesystem;

namespace {

// The last counter the writer reported as saved (0 before the first).
std::int64_t lastReported(const fs::path& report) {
    std::ifstream in(report);
    std::int64_t last = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = std::stoll(line);
        }
    }
    return last;
}

// Checks that the store holds one consistent state: the one of a completed save.
void expectConsistent(tk::Store& store, std::int64_t counter) {
    if (counter == 0) {
        EXPECT_FALSE(store.has("list"));
        return;
    }
    auto list = store.get("list").asList();
    auto bytes = store.get("bytes").asBytes();
    auto line = store.get("nested").get("inner").at(0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(list->size(), static_cast<std::size_t>(counter));
    ASSERT_EQ(bytes->size(), static_cast<std::size_t>(counter) * 4);
    for (std::int64_t i = 0; i < counter; ++i) {
        ASSERT_EQ(list->at(static_cast<std::size_t>(i)).asInt(), i + 1) << "item " << i;
        std::int64_t fromBytes = 0;
        for (int b = 0; b < 4; ++b) {
            fromBytes |= static_cast<std::int64_t>(bytes->data()[i * 4 + b]) << (8 * b);
        }
        ASSERT_EQ(fromBytes, (i + 1) & 0xffffffff) << "bytes of item " << i;
    }
    EXPECT_EQ(line.get("n").asInt(), counter);
    EXPECT_EQ(line.get("half").kind(), tk::ValueKind::Double);
    EXPECT_EQ(line.get("half").asNumber(), static_cast<double>(counter) * 0.5);
    if (counter >= 10) {
        std::int64_t blobAt = store.get("blob").get("c").asInt().value_or(-1);
        EXPECT_EQ(blobAt, counter - counter % 10);
        auto data = store.get("blob").get("data").asBytes();
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->size(), 256u * 1024);
        for (std::uint8_t b : data->bytes()) {
            ASSERT_EQ(b, blobAt % 256);
        }
    }
}

}  // namespace

TEST(StoreKill, AKillAtAnyMomentKeepsTheLastCompletedSave) {
    std::uint32_t seed = std::random_device{}();
    if (const char* fixed = std::getenv("CE_KILL_SEED")) {
        seed = static_cast<std::uint32_t>(std::stoul(fixed));
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set CE_KILL_SEED to repeat)");
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayMs(0, 50);

    std::string tmpl = (fs::temp_directory_path() / "store-kill-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const fs::path report = dir / "saved.txt";

    std::int64_t previous = 0;
    int savesSeen = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(STORE_WRITER, STORE_WRITER, dir.c_str(), report.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        // Even rounds count from the start, so kills also land while the store opens; odd rounds
        // count from the end of start-up, so that a slow start (sanitizers) still leaves kills
        // inside the saves.
        bool ready = true;
        if (round % 2 == 1) {
            pollfd p{out[0], POLLIN, 0};
            char c = 0;
            ready = poll(&p, 1, 20000) == 1 && read(out[0], &c, 1) == 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
        kill(pid, SIGKILL);
        close(out[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, code "
                                         << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        ASSERT_TRUE(ready) << "the writer never got through its start-up";

        std::int64_t reported = lastReported(report);
        auto store = tk::Store::open(
            std::make_shared<desktop::SqliteStoreBackend>((dir / "store.db").string()));
        ASSERT_FALSE(store->setAsidePath()) << "the store was set aside after a kill";
        std::int64_t counter = store->get("counter").asInt().value_or(0);
        // A save may complete just before the kill and not be reported; no more than one since
        // the last state known for sure (reported by the writer, or read back after the previous
        // kill, which may itself have been an unreported save).
        EXPECT_GE(counter, reported);
        EXPECT_LE(counter, std::max(reported, previous) + 1);
        EXPECT_GE(counter, previous);
        expectConsistent(*store, counter);
        if (HasFatalFailure()) {
            break;
        }
        savesSeen += counter > previous ? 1 : 0;
        previous = counter;
    }
    std::cout << savesSeen << " of 40 rounds saved, last counter " << previous << "\n";
    // Most rounds that waited for start-up should have saved something.
    EXPECT_GT(savesSeen, 10) << "the writer hardly ever saved: the kills test nothing";
    if (!HasFailure()) {
        fs::remove_all(dir);
    } else {
        std::cerr << "data kept in " << dir << "\n";
    }
}
