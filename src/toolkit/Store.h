#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/StoreBackend.h"
#include "toolkit/LifeToken.h"
#include "toolkit/Observable.h"
#include "toolkit/Value.h"
#include "toolkit/ValueCodec.h"

namespace tk {

// The persistent key-value store: one per place on the device, shared by every handle to it.
//
// Values are live: get() returns the stored container itself, set() stores the container given,
// and a change made in place anywhere inside a stored value (a flag of an object inside a list
// inside a list) is written by the next save. A save writes only the keys set or changed in place
// since the last successful save, in one batch; what was not saved is lost when the process ends.
//
// A stored null reads exactly like a missing key, and is removed from the device at the next save.
class Store {
public:
    // Told which keys could not be read back, drops whatever no longer holds together without
    // them (with set(key, null) or by changing values in place); returns what it did, in words,
    // for the log (empty when nothing).
    using Salvage =
        std::function<std::string(Store& store, const std::vector<std::string>& unreadable)>;

    // What opening found, for the log.
    struct Opening {
        // False when the place could not be read at all: the store starts empty and saves fail.
        bool readWhole = true;
        std::optional<std::string> setAsidePath;
        // Keys read back, after the salvage.
        std::size_t kept = 0;
        std::vector<std::string> unreadable;
        // Keys the salvage dropped, and its own words.
        std::vector<std::string> dropped;
        std::string salvage;
        // The values read back could not be written to a new place yet: the next save does.
        bool rewritePending = false;
        std::string error;
    };

    // The store on `backend`'s place: the one already open there, or a new one loaded from it.
    static std::shared_ptr<Store> open(std::shared_ptr<device::StoreBackend> backend,
                                       const Salvage& salvage = {});

    // The installation's store, for code that opens a handle for itself.
    static void setShared(std::shared_ptr<Store> store);
    static std::shared_ptr<Store> shared();

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    Value get(const std::string& key) const;
    void set(const std::string& key, Value value);
    bool has(const std::string& key) const;
    std::vector<std::string> keys() const;

    // Writes what changed since the last successful save. False when the device refused it (or a
    // value nests too deep to be written); what was not written stays to be written by the next.
    bool save();
    // As save(), without waiting for the device: what changed is noted at once (a large byte
    // buffer is held, not copied) and written away from this thread; `done` is told later
    // whether the device took it. A save() made meanwhile first waits for it, so that writes land
    // in the order they were made. Until then a killed process loses it, as an unsaved change.
    void saveLater(std::function<void(bool)> done = {});
    bool hasUnsavedChanges() const { return !dirty_.empty(); }

    // True from a save that the device refused until one that it took.
    Observable<bool>& saveFailing() { return saveFailing_; }
    // Why the device refused, for the log.
    std::string lastError() const { return backend_->lastError(); }

    // Where an unreadable store file was put aside when this store was opened.
    std::optional<std::string> setAsidePath() const { return backend_->setAsidePath(); }
    const Opening& opening() const { return opening_; }
    // One line for the log about what opening found that the user should know; empty when all
    // was read and can be written.
    std::string describeOpening() const;

    // Byte buffers are read when first used. One found damaged then is handled as at opening:
    // the keys that held it are dropped with what no longer holds together (the salvage), the
    // file is set aside and what is kept is written anew; opening() then tells it, and this
    // counts the times it happened.
    Observable<int>& damageFound() { return damageFound_; }

private:
    struct Slot;
    class Records;
    struct Prepared;

    explicit Store(std::shared_ptr<device::StoreBackend> backend);
    void load();
    // Whether the device took the batch of marked keys; nothing when there was none to write.
    std::optional<bool> writeDirty();
    Prepared prepare();
    void kept(const Prepared& prepared);
    Slot& slot(const std::string& key);
    void markDirty(Slot& slot);
    // A byte buffer's record could not be read.
    void foundDamaged(std::uint64_t record);
    std::vector<std::string> handleUnreadable(std::vector<std::string> unreadable);

    std::shared_ptr<device::StoreBackend> backend_;
    std::string location_;
    // Slots never move, so containers can point back at them.
    std::unordered_map<std::string, std::unique_ptr<Slot>> slots_;
    std::vector<Slot*> dirty_;
    Observable<bool> saveFailing_{false};
    Observable<int> damageFound_{0};
    Opening opening_;
    Salvage salvage_;
    // Byte buffers kept in records of their own: the next record's number, the buffers read
    // back (to read what is left before the file is set aside) and the keys that held them.
    std::uint64_t nextRecord_ = 1;
    // Lists whose items are records of their own: the next list's number.
    std::uint64_t nextList_ = 1;
    std::uint64_t prepared_ = 0;
    // The epoch after this store's last save: while it stands, the marks tell every change.
    std::uint64_t savedEpoch_ = 0;
    std::unordered_map<std::uint64_t, std::weak_ptr<BytesData>> records_;
    std::unordered_map<std::uint64_t, std::vector<std::string>> recordKeys_;
    // Marks the buffers on this store's device; a new one after the file is set aside.
    std::uint64_t deviceMark_ = 0;
    std::vector<std::string> garbage_;
    bool salvaging_ = false;
    std::vector<std::string> foundLate_;
    // Batches given to saveLater() whose answer has not come yet.
    int writing_ = 0;
    // Tells answers that arrive after the store is gone.
    LifeToken life_;
};

// What the application holds to reach the store.
using StoreHandle = std::shared_ptr<Store>;

}  // namespace tk
