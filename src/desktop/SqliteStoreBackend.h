#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/StoreBackend.h"

struct sqlite3;
struct sqlite3_stmt;

namespace desktop {

// The store's values in one SQLite file (one row per key).
//
// The file is opened at the first load or write. It runs in WAL mode with synchronous=NORMAL: a
// commit is complete once its frames are in the WAL file, written through the operating system
// before COMMIT returns, and only checkpoints wait for the disk. A killed process therefore never
// loses a finished save (the kernel still writes what it was given) and an unfinished one is not
// seen; only a power cut may lose the last saves, never corrupt the file.
//
// A file that is not SQLite, is damaged, or belongs to another program (application id, schema)
// is renamed beside itself, with its -wal and -shm, to "<name>.unreadable-<UTC time>", and an
// empty store starts in its place: nothing is deleted.
class SqliteStoreBackend : public device::StoreBackend {
public:
    static constexpr std::int32_t kApplicationId = 0x43455354;  // "CEST"
    static constexpr int kSchemaVersion = 1;

    explicit SqliteStoreBackend(std::string path);
    ~SqliteStoreBackend() override;
    SqliteStoreBackend(const SqliteStoreBackend&) = delete;
    SqliteStoreBackend& operator=(const SqliteStoreBackend&) = delete;

    std::string location() const override { return location_; }
    std::vector<Record> loadAll() override;
    bool write(const Batch& batch) override;
    bool setAside() override;
    std::optional<std::string> setAsidePath() const override { return asidePath_; }

private:
    enum class OpenResult { Ok, Unreadable, Failed };

    bool ensureOpen();
    OpenResult openFile();
    OpenResult checkOrCreate();
    bool prepare();
    void close(bool checkpoint);
    bool moveAside();
    bool exec(const char* sql);

    std::string path_;
    std::string location_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* selectAll_ = nullptr;
    // The file could not be opened for a reason other than its content (rights, locks, I/O):
    // nothing is written, so that a store read as empty never overwrites the real one.
    bool failed_ = false;
    std::optional<std::string> asidePath_;
};

}  // namespace desktop
