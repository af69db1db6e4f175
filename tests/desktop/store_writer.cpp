// Changes the store in a loop, saving after each change, until it is killed. It prints "ready" on
// standard output once the store is open, then reads its large buffer (read when first used); after
// each save that completed it appends the saved counter to the report file, so the killer knows
// what must have survived.
//
//   store_writer DATA_DIR REPORT_FILE

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/store/SqliteStoreBackend.h"
#include "toolkit/BytesData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"

using tk::Value;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_writer DATA_DIR REPORT_FILE\n");
        return 1;
    }
    // Answers of writes made on the store's own thread wait here for the loop below.
    static std::mutex inboxMutex;
    static std::vector<std::function<void()>> inbox;
    auto post = [](std::function<void()> task) {
        std::lock_guard lock(inboxMutex);
        inbox.push_back(std::move(task));
    };
    auto store = tk::Store::open(
        std::make_shared<desktop::SqliteStoreBackend>(std::string(argv[1]) + "/store.db", post));
    if (store->setAsidePath()) {
        std::fprintf(stderr, "store_writer: store set aside: %s\n", store->setAsidePath()->c_str());
        return 3;
    }
    int report = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (report < 0) {
        std::perror("store_writer: report file");
        return 1;
    }

    if (!store->has("list")) {
        store->set("list", Value::list());
        store->set("bytes", Value::bytes({}));
        store->set("nested", Value::object({{"inner", Value::list({Value::object()})}}));
    }
    auto list = store->get("list").asList();
    auto bytes = store->get("bytes").asBytes();
    auto line = store->get("nested").get("inner").at(0).asObject();
    if (!list || !bytes || !line) {
        std::fprintf(stderr, "store_writer: the stored values are not what it wrote\n");
        return 4;
    }
    std::int64_t counter = store->get("counter").asInt().value_or(0);
    // Tells the killer that start-up is over and the saving begins.
    std::printf("ready %lld\n", static_cast<long long>(counter));
    std::fflush(stdout);
    // The large buffer is read from the device only now, so that kills also land in that read.
    if (auto data = store->get("blob").get("data").asBytes()) {
        const std::int64_t at = store->get("blob").get("c").asInt().value_or(-1);
        for (std::uint8_t b : data->bytes()) {
            if (b != at % 256) {
                std::fprintf(stderr, "store_writer: the large buffer did not come back\n");
                return 5;
            }
        }
        if (store->setAsidePath() || data->size() != 256 * 1024) {
            std::fprintf(stderr, "store_writer: the large buffer could not be read\n");
            return 5;
        }
    }
    for (;;) {
        ++counter;
        store->set("counter", counter);
        // Changes in place, without storing again.
        list->push(counter);
        std::uint8_t le[4];
        for (int b = 0; b < 4; ++b) {
            le[b] = static_cast<std::uint8_t>(counter >> (8 * b));
        }
        bytes->append(le);
        line->set("n", counter);
        line->set("half", static_cast<double>(counter) * 0.5);
        // Now and then a large value, so that kills also land inside long writes.
        if (counter % 10 == 0) {
            store->set("blob", Value::object({{"c", counter},
                                              {"data", Value::bytes(std::vector<std::uint8_t>(
                                                           256 * 1024, counter % 256))}}));
        }
        // Those rounds are written on the store's thread, as a recording is; the save after it
        // waits for it.
        bool writtenLater = true;
        if (counter % 10 == 0) {
            store->saveLater([&writtenLater](bool ok) { writtenLater = ok; });
        }
        const bool saved = store->save();
        std::vector<std::function<void()>> answers;
        {
            std::lock_guard lock(inboxMutex);
            answers.swap(inbox);
        }
        for (auto& answer : answers) {
            answer();
        }
        if (!saved || !writtenLater || (counter % 10 == 0 && answers.empty())) {
            std::fprintf(stderr, "store_writer: save failed at %lld\n",
                         static_cast<long long>(counter));
            return 2;
        }
        std::string text = std::to_string(counter) + "\n";
        if (::write(report, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return 1;
        }
    }
}
