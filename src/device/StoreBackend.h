#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace device {

// Where the key-value store keeps its encoded values on the device. The store decides what the
// bytes mean; the backend only keeps them, and writes each batch whole or not at all.
class StoreBackend {
public:
    // Records whose key starts with this are read when asked for (read()), not by loadAll():
    // large byte buffers, so that opening costs the same whatever they weigh.
    static constexpr char kDeferredPrefix = '\x02';

    struct Record {
        std::string key;
        std::vector<std::uint8_t> value;
        // Named by loadAll(), not read: `value` is empty.
        bool deferred = false;
    };
    struct Batch {
        std::vector<Record> upserts;
        std::vector<std::string> deletes;
    };

    virtual ~StoreBackend() = default;

    // Names the place the data lives (a file path): two backends with the same location are the
    // same store.
    virtual std::string location() const = 0;

    // Every stored key with its bytes (deferred ones without). A place whose content
    // is not a store is set aside first and read as empty.
    virtual std::vector<Record> loadAll() = 0;

    // The bytes of one record as last written, on the caller's thread; nothing when they cannot
    // be read (gone, damaged, the device failing).
    virtual std::optional<std::vector<std::uint8_t>> read(const std::string& key) = 0;

    // False when loadAll() could not read the place for a reason other than its content (rights,
    // I/O): it returned nothing, and nothing is ever written there, so that a store read as empty
    // never overwrites the real one.
    virtual bool readWhole() const = 0;

    // Writes the batch atomically: after a crash at any moment the place holds either all of it
    // or none of it. False when nothing was written; a later write may succeed (space was freed).
    // Batches given to writeLater() before are written first.
    virtual bool write(const Batch& batch) = 0;

    // As write(), away from the caller's thread: `make` builds the batch there and `done` is told
    // later, on the caller's thread, whether it was written. Batches are written in the order
    // they were given. This one does it all at once, inside the call.
    virtual void writeLater(std::function<Batch()> make, std::function<void(bool)> done) {
        done(write(make()));
    }
    // Returns once every batch given to writeLater() is written (its `done` may be still to come).
    virtual void wait() {}

    // The store could not understand what was loaded: keep it aside, untouched, and start empty.
    // False when it could not be moved: then nothing is written either.
    virtual bool setAside() = 0;

    // Where the unreadable data was put, when that happened since this backend was made.
    virtual std::optional<std::string> setAsidePath() const = 0;

    // Why the last load or write that failed did, for the log.
    virtual std::string lastError() const = 0;
};

}  // namespace device
