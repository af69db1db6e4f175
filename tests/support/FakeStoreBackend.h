#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/StoreBackend.h"

// A store backend in memory that a test can inspect, damage and make fail. Reopening the store on
// the same backend (after the store is gone) is a restart: the records stay.
class FakeStoreBackend : public device::StoreBackend {
public:
    using Records = std::map<std::string, std::vector<std::uint8_t>>;

    FakeStoreBackend();

    std::string location() const override { return location_; }
    std::vector<Record> loadAll() override;
    bool readWhole() const override { return readWhole_; }
    std::optional<std::vector<std::uint8_t>> read(const std::string& key) override;
    bool write(const Batch& batch) override;
    // Written when the scheduler next runs its posted tasks (or at the next write() or wait()),
    // answered in a task after that.
    void writeLater(std::function<Batch()> make, std::function<void(bool)> done) override;
    void wait() override;
    bool setAside() override;
    std::optional<std::string> setAsidePath() const override { return asidePath_; }
    std::string lastError() const override { return error_; }

    const Records& records() const { return records_; }
    // Puts bytes under a key as if someone else had written them.
    void putRaw(const std::string& key, std::vector<std::uint8_t> bytes);
    // Takes a record away as if the device lost it.
    void dropRaw(const std::string& key) { records_.erase(key); }
    // Keys given to read(), in order.
    const std::vector<std::string>& reads() const { return reads_; }

    // Keys upserted and deleted by each successful write, in order.
    struct Write {
        std::vector<std::string> upserted;
        std::vector<std::string> deleted;
    };
    const std::vector<Write>& writes() const { return writes_; }
    // The next `count` writes fail and change nothing (-1: until told otherwise).
    void failWrites(int count) { failing_ = count; }
    int failedWrites() const { return failedWrites_; }

    // The next load cannot read the place, as a file without the rights to it: it reads nothing
    // and refuses every write from then on.
    void failNextLoad() { failLoad_ = true; }
    // The next load finds a place that is not a store at all: it sets everything aside and reads
    // nothing, as a damaged or foreign file.
    void damageNextLoad() { damageLoad_ = true; }

    // What setAside() moved away.
    const Records& asideRecords() const { return aside_; }
    // Batches given to writeLater() not written yet.
    std::size_t waitingWrites() const { return later_.size(); }

private:
    struct Job {
        std::function<Batch()> make;
        std::function<void(bool)> done;
    };
    bool writeNow(const Batch& batch);

    std::string location_;
    std::deque<Job> later_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    Records records_;
    Records aside_;
    std::vector<Write> writes_;
    std::vector<std::string> reads_;
    int failing_ = 0;
    bool failLoad_ = false;
    bool damageLoad_ = false;
    bool readWhole_ = true;
    std::string error_;
    int failedWrites_ = 0;
    std::optional<std::string> asidePath_;
};
