#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/StoreBackend.h"

struct sqlite3;
struct sqlite3_stmt;

namespace desktop {

// The store's values in one SQLite file (one row per key).
//
// The file is opened at the first load. It runs in WAL mode with synchronous=NORMAL: a commit is
// complete once its frames are in the WAL file, written through the operating system before
// COMMIT returns, and only checkpoints wait for the disk. A killed process therefore never loses
// a finished save (the kernel still writes what it was given) and an unfinished one is not seen;
// only a power cut may lose the last saves, never corrupt the file.
//
// A file that is not SQLite, is damaged, belongs to another program (application id, schema) or
// is not a file at all is renamed beside itself, with its -wal and -shm, to
// "<name>.unreadable-<UTC time>", and an empty store starts in its place. Only the kKeptAside
// newest of the files set aside so are kept.
//
// writeLater() writes on a thread of its own, one batch after the other, and hands each answer
// to the thread that uses the store through `post`; without `post` it writes inside the call.
//
// A file is checked whole (quick_check) only when the last run that had it open did not end well
// (its in-use marker is still there); values read later find what else is damaged.
//
// With `post`, the WAL is folded into the file on the writer's thread, on a connection of its own,
// once it holds kCheckpointPages; saves never wait for it.
//
// A file that is fine but cannot be written (no room for the WAL's shared-memory file, an
// immutable file, a read-only folder) is still read, in the most capable way that works; writes
// then fail until the device lets them through again, and each write tries anew.
class SqliteStoreBackend : public device::StoreBackend {
public:
    static constexpr std::int32_t kApplicationId = 0x43455354;  // "CEST"
    static constexpr int kSchemaVersion = 1;
    static constexpr std::size_t kKeptAside = 3;
    static constexpr int kCheckpointPages = 1000;

    // Runs a task on the thread that uses the store, later.
    using Post = std::function<void(std::function<void()>)>;

    explicit SqliteStoreBackend(std::string path, Post post = {});
    ~SqliteStoreBackend() override;
    SqliteStoreBackend(const SqliteStoreBackend&) = delete;
    SqliteStoreBackend& operator=(const SqliteStoreBackend&) = delete;

    std::string location() const override { return location_; }
    std::vector<Record> loadAll() override;
    bool readWhole() const override { return readWhole_; }
    std::optional<std::vector<std::uint8_t>> read(const std::string& key) override;
    bool write(const Batch& batch) override;
    void writeLater(std::function<Batch()> make, std::function<void(bool)> done) override;
    void wait() override;
    bool setAside() override;
    std::optional<std::string> setAsidePath() const override { return asidePath_; }
    std::string lastError() const override;

private:
    enum class OpenResult { Ok, Unreadable, Failed };
    // Ways to open the file, from the most capable to the least.
    enum class Mode {
        Shared,     // read-write, the WAL's index in a shared-memory file beside it
        Exclusive,  // read-write for this process alone, the index in memory: needs no new file
        ReadOnly,
        Immutable,  // read-only without any lock or index: a read-only folder with no -wal
    };

    OpenResult openFile(Mode mode, bool verify);
    OpenResult openToRead();
    bool openToWrite();
    OpenResult checkOrCreate(bool verify);
    int prepare();
    void close(bool checkpoint);
    bool moveAside();
    bool holdsNothing() const;
    bool exec(const char* sql);
    void noteError(const std::string& what);
    bool writeNow(const Batch& batch);
    void work();
    // The file beside the store that says it is in use: found at opening, the last run did not
    // end well, and the whole file is checked.
    std::string inUseMarker() const { return path_ + "-inuse"; }
    static int walWritten(void* self, sqlite3* db, const char* name, int pages);
    void checkpoint();

    std::string path_;
    std::string location_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* selectAll_ = nullptr;
    sqlite3_stmt* selectOne_ = nullptr;
    // Held by whoever uses the connection: reads come from the caller's thread, writes from the
    // writer's.
    std::recursive_mutex dbMutex_;
    // The open connection can only read.
    bool readOnly_ = false;
    bool readWhole_ = true;
    // A new file may be made here: false once the place is known to hold data, so that a file
    // that went away is never replaced by one holding only the latest changes.
    bool mayCreate_ = true;
    std::optional<std::string> asidePath_;
    std::string error_;
    mutable std::mutex errorMutex_;

    struct Job {
        std::function<Batch()> make;
        std::function<void(bool)> done;
    };
    Post post_;
    std::thread worker_;
    std::mutex jobsMutex_;
    std::condition_variable jobAdded_;
    std::condition_variable jobsDone_;
    std::deque<Job> jobs_;
    bool working_ = false;
    bool stopping_ = false;
    // The WAL is folded into the file on the writer's thread, on a connection of its own, never
    // inside a save.
    bool checkpointWanted_ = false;
    sqlite3* checkpointer_ = nullptr;
    std::mutex checkpointMutex_;
    bool markerMade_ = false;
};

}  // namespace desktop
