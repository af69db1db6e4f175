/*
 * Keeps a store's records in a map and plays out the failures a test has armed. Both ways of
 * writing end in writeNow(): write() first empties the queue through wait(), so older batches land
 * before the new one, while writeLater() leaves its batch to a posted task or an earlier wait().
 */
#include "support/FakeStoreBackend.h"

#include "toolkit/Scheduler.h"

namespace {

int nextFakeId = 1;

}  // namespace

FakeStoreBackend::FakeStoreBackend() : location_("fake-store:" + std::to_string(nextFakeId++)) {}

std::vector<device::StoreBackend::Record> FakeStoreBackend::loadAll() {
    std::vector<Record> out;
    // Each load is a run of its own, as a new process with a backend of its own would be.
    asidePath_.reset();
    if (failLoad_) {
        failLoad_ = false;
        readWhole_ = false;
        error_ = location_ + ": cannot be read";
        return out;
    }
    if (damageLoad_) {
        damageLoad_ = false;
        setAside();
        return out;
    }
    for (const auto& [key, bytes] : records_) {
        // A deferred record is listed by key alone, without its bytes; read() gives them.
        if (!key.empty() && key[0] == kDeferredPrefix) {
            out.push_back({key, {}, true});
        } else {
            out.push_back({key, bytes});
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> FakeStoreBackend::read(const std::string& key) {
    reads_.push_back(key);
    auto it = records_.find(key);
    if (it == records_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool FakeStoreBackend::write(const Batch& batch) {
    wait();
    return writeNow(batch);
}

void FakeStoreBackend::writeLater(std::function<Batch()> make, std::function<void(bool)> done) {
    later_.push_back({std::move(make), std::move(done)});
    // The task may run after the backend is gone, so it checks this token before it touches
    // `this`.
    std::weak_ptr<int> life = life_;
    tk::Scheduler::current().post([this, life] {
        if (!life.expired()) {
            wait();
        }
    });
}

void FakeStoreBackend::wait() {
    while (!later_.empty()) {
        Job job = std::move(later_.front());
        later_.pop_front();
        // The batch is made only now, so it holds what is current when written; the answer is
        // posted, so `done` never runs inside wait().
        bool written = writeNow(job.make());
        tk::Scheduler::current().post([done = std::move(job.done), written] { done(written); });
    }
}

bool FakeStoreBackend::writeNow(const Batch& batch) {
    if (batch.upserts.empty() && batch.deletes.empty()) {
        return true;
    }
    if (!readWhole_ || failing_ != 0) {
        // A positive count runs down, so failWrites(2) fails two non-empty batches; -1 is never
        // counted down and goes on failing.
        if (failing_ > 0) {
            --failing_;
        }
        ++failedWrites_;
        if (readWhole_) {
            error_ = location_ + ": database or disk is full";
        }
        return false;
    }
    Write w;
    for (const Record& r : batch.upserts) {
        records_[r.key] = r.value;
        w.upserted.push_back(r.key);
    }
    for (const std::string& key : batch.deletes) {
        records_.erase(key);
        w.deleted.push_back(key);
    }
    writes_.push_back(std::move(w));
    return true;
}

bool FakeStoreBackend::setAside() {
    aside_ = std::move(records_);
    records_.clear();
    asidePath_ = location_ + ".unreadable";
    return true;
}

void FakeStoreBackend::putRaw(const std::string& key, std::vector<std::uint8_t> bytes) {
    records_[key] = std::move(bytes);
}
