#include "desktop/store/SqliteStoreBackend.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <tuple>
#include <vector>

namespace desktop {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE store (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)";

// Codes that say the file's content is not a store we can use; anything else (busy, I/O, memory,
// rights) says nothing about the file and must not get it set aside.
bool isUnreadable(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// The file as an SQLite URI, so that every mode opens it the same way whatever its name holds.
std::string fileUri(const std::string& path, const char* query) {
    static const char* kHex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri + query;
}

std::uintmax_t sizeOrZero(const std::string& path) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

bool allDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// When a name that moveAside() gave was made: its stamp, then its number within that second (1
// without one). Nothing for a name it never gives.
std::optional<std::tuple<std::string, long>> asideOrder(const std::string& rest) {
    // "YYYYMMDDTHHMMSSZ", as utcStamp() writes it.
    constexpr std::size_t kStampLength = 16;
    if (rest.size() < kStampLength || rest[8] != 'T' || rest[kStampLength - 1] != 'Z' ||
        !allDigits(rest.substr(0, 8)) || !allDigits(rest.substr(9, 6))) {
        return std::nullopt;
    }
    std::string stamp = rest.substr(0, kStampLength);
    if (rest.size() == kStampLength) {
        return std::tuple{stamp, 1L};
    }
    std::string number = rest.substr(kStampLength + 1);
    if (rest[kStampLength] != '-' || !allDigits(number) || number.size() > 9) {
        return std::nullopt;
    }
    return std::tuple{stamp, std::stol(number)};
}

// Removes all but the `keep` newest copies set aside beside `path`, each with its companions, so
// that a store damaged again and again does not fill the disk. The one just made, `latest`, is
// kept whatever the clock said before.
void keepNewestAside(const std::string& path, const std::string& latest, std::size_t keep) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    const std::string prefix = file.filename().string() + ".unreadable-";
    std::map<std::tuple<std::string, long>, std::vector<fs::path>> copies;
    std::error_code ec;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        std::string name = entry.filename().string();
        if (!name.starts_with(prefix)) {
            continue;
        }
        std::string rest = name.substr(prefix.size());
        for (const char* companion : kCompanions) {
            if (rest.ends_with(companion)) {
                rest.resize(rest.size() - std::char_traits<char>::length(companion));
                break;
            }
        }
        if (auto order = asideOrder(rest); order && prefix + rest != latest) {
            copies[*order].push_back(entry);
        }
    }
    std::size_t newer = copies.size() + 1;
    for (const auto& [order, paths] : copies) {
        if (newer-- <= keep) {
            break;
        }
        for (const fs::path& p : paths) {
            fs::remove_all(p, ec);
        }
    }
}

}  // namespace

SqliteStoreBackend::SqliteStoreBackend(std::string path, Post post)
    : path_(std::move(path)), post_(std::move(post)) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path_, ec);
    location_ = ec ? path_ : canonical.string();
}

SqliteStoreBackend::~SqliteStoreBackend() {
    // What was given to write is written before the file is closed.
    if (worker_.joinable()) {
        {
            std::lock_guard lock(jobsMutex_);
            stopping_ = true;
        }
        jobAdded_.notify_one();
        worker_.join();
    }
    if (checkpointer_ != nullptr) {
        sqlite3_close_v2(checkpointer_);
    }
    close(true);
    std::error_code ec;
    if (markerMade_) {
        std::filesystem::remove(inUseMarker(), ec);
    }
}

void SqliteStoreBackend::close(bool checkpoint) {
    for (sqlite3_stmt** s :
         {&begin_, &commit_, &rollback_, &upsert_, &delete_, &selectAll_, &selectOne_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (db_ != nullptr) {
        // A clean close folds the WAL into the file; a file we give up on is left exactly as it
        // was found.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, checkpoint ? 0 : 1, nullptr);
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    readOnly_ = false;
}

bool SqliteStoreBackend::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteStoreBackend::noteError(const std::string& what) {
    std::lock_guard lock(errorMutex_);
    error_ = path_ + ": " + what;
}

std::string SqliteStoreBackend::lastError() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

SqliteStoreBackend::OpenResult SqliteStoreBackend::openFile(Mode mode, bool verify) {
    int flags = SQLITE_OPEN_URI;
    const char* query = "";
    switch (mode) {
        case Mode::Shared:
        case Mode::Exclusive:
            flags |= SQLITE_OPEN_READWRITE | (mayCreate_ ? SQLITE_OPEN_CREATE : 0);
            break;
        case Mode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case Mode::Immutable:
            flags |= SQLITE_OPEN_READONLY;
            query = "?immutable=1";
            break;
    }
    int rc = sqlite3_open_v2(fileUri(path_, query).c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        noteError(db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        close(false);
        return OpenResult::Failed;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
    // Until the file is known to be ours, closing must not checkpoint anything into it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Before the first read: in exclusive mode the WAL's index never goes to a file.
    if (mode == Mode::Exclusive) {
        exec("PRAGMA locking_mode = EXCLUSIVE");
    }
    readOnly_ =
        mode == Mode::ReadOnly || mode == Mode::Immutable || sqlite3_db_readonly(db_, "main") == 1;
    OpenResult result = checkOrCreate(verify);
    if (result == OpenResult::Ok && prepare() != SQLITE_OK) {
        result = OpenResult::Failed;
    }
    if (result == OpenResult::Unreadable) {
        noteError("not a store of this application");
    } else if (result == OpenResult::Failed && sqlite3_errcode(db_) != SQLITE_OK) {
        noteError(sqlite3_errmsg(db_));
    }
    if (result != OpenResult::Ok) {
        close(false);
    } else if (post_ && mode == Mode::Shared && !readOnly_) {
        // In place of SQLite's own checkpoints, which run inside the commit that fills the WAL.
        sqlite3_wal_hook(db_, &SqliteStoreBackend::walWritten, this);
    }
    return result;
}

int SqliteStoreBackend::walWritten(void* self, sqlite3*, const char*, int pages) {
    auto* backend = static_cast<SqliteStoreBackend*>(self);
    if (pages >= kCheckpointPages) {
        {
            std::lock_guard lock(backend->jobsMutex_);
            backend->checkpointWanted_ = true;
        }
        if (!backend->worker_.joinable()) {
            backend->worker_ = std::thread([backend] { backend->work(); });
        }
        backend->jobAdded_.notify_one();
    }
    return SQLITE_OK;
}

void SqliteStoreBackend::checkpoint() {
    std::lock_guard lock(checkpointMutex_);
    if (checkpointer_ == nullptr) {
        if (sqlite3_open_v2(fileUri(path_, "").c_str(), &checkpointer_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(checkpointer_);
            checkpointer_ = nullptr;
            return;
        }
        sqlite3_db_config(checkpointer_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    // Passive: it copies what no reader needs and never makes a save wait.
    sqlite3_wal_checkpoint_v2(checkpointer_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

SqliteStoreBackend::OpenResult SqliteStoreBackend::checkOrCreate(bool verify) {
    // Reads one integer; the code of the failure otherwise.
    auto queryInt = [this](const char* sql, std::int64_t& out) {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                out = sqlite3_column_int64(s, 0);
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(s);
        return rc;
    };
    auto verdict = [](int rc) {
        return isUnreadable(rc) ? OpenResult::Unreadable : OpenResult::Failed;
    };

    std::int64_t appId = 0;
    std::int64_t tables = 0;
    std::int64_t version = 0;
    if (int rc = queryInt("PRAGMA application_id", appId); rc != SQLITE_OK) {
        return verdict(rc);
    }
    if (int rc = queryInt("SELECT count(*) FROM sqlite_schema", tables); rc != SQLITE_OK) {
        return verdict(rc);
    }

    if (appId == 0 && tables == 0) {
        if (readOnly_) {
            return OpenResult::Ok;  // an empty file that cannot be made ours: nothing to read
        }
        if (!mayCreate_) {
            // It held our data when it was read: it was replaced behind our back.
            noteError("was emptied since it was read");
            return OpenResult::Failed;
        }
        // A new (or empty) file: make it ours.
        std::string create = "BEGIN; PRAGMA application_id = " + std::to_string(kApplicationId) +
                             "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + "; " +
                             kCreateTable + "; COMMIT;";
        if (!exec("PRAGMA journal_mode = WAL") || !exec(create.c_str())) {
            return OpenResult::Failed;
        }
    } else {
        if (appId != kApplicationId) {
            return OpenResult::Unreadable;
        }
        if (int rc = queryInt("PRAGMA user_version", version); rc != SQLITE_OK) {
            return verdict(rc);
        }
        if (version != kSchemaVersion) {
            return OpenResult::Unreadable;
        }
        if (verify) {
            // Every page is read anyway when loading; this also finds damage in the key index,
            // which would otherwise only show as failing saves.
            sqlite3_stmt* check = nullptr;
            int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr);
            if (rc == SQLITE_OK) {
                rc = sqlite3_step(check);
                if (rc == SQLITE_ROW) {
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
                    rc = text != nullptr && std::string(text) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
                }
            }
            sqlite3_finalize(check);
            if (rc != SQLITE_OK) {
                return verdict(rc);
            }
        }
        // Our mark on a table that is not ours: found before anything is changed in the file.
        sqlite3_stmt* shape = nullptr;
        int rc = sqlite3_prepare_v2(db_, "SELECT key, value FROM store", -1, &shape, nullptr);
        sqlite3_finalize(shape);
        if (rc != SQLITE_OK) {
            return (rc & 0xff) == SQLITE_ERROR ? OpenResult::Unreadable : verdict(rc);
        }
        if (!readOnly_ && !exec("PRAGMA journal_mode = WAL")) {
            return OpenResult::Failed;
        }
    }
    if (!readOnly_ && !exec("PRAGMA synchronous = NORMAL")) {
        return OpenResult::Failed;
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return OpenResult::Ok;
}

int SqliteStoreBackend::prepare() {
    std::int64_t tables = 0;
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_schema", -1, &count, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
        tables = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
    if (tables == 0 && readOnly_) {
        return SQLITE_OK;  // an empty file read as it is: no statements, nothing in it
    }
    struct {
        sqlite3_stmt** stmt;
        const char* sql;
    } statements[] = {
        {&begin_, "BEGIN IMMEDIATE"},
        {&commit_, "COMMIT"},
        {&rollback_, "ROLLBACK"},
        {&upsert_,
         "INSERT INTO store (key, value) VALUES (?1, ?2) "
         "ON CONFLICT (key) DO UPDATE SET value = excluded.value"},
        {&delete_, "DELETE FROM store WHERE key = ?1"},
        // Records read when asked for are named only, from the key index: their pages, spread
        // over the file, are not touched.
        {&selectAll_,
         "SELECT key, value FROM store WHERE key < char(2) UNION ALL "
         "SELECT key, NULL FROM store WHERE key >= char(2) AND key < char(3) UNION ALL "
         "SELECT key, value FROM store WHERE key >= char(3)"},
        {&selectOne_, "SELECT value FROM store WHERE key = ?1"},
    };
    for (auto& s : statements) {
        // A table of another shape than ours fails here.
        int rc = sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    return SQLITE_OK;
}

SqliteStoreBackend::OpenResult SqliteStoreBackend::openToRead() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(path_, ec) && !fs::is_regular_file(path_, ec)) {
        noteError("not a file");
        return OpenResult::Unreadable;
    }
    // The last run that had it open ended without closing it: it may have been cut off anywhere.
    const bool verify = fs::exists(inUseMarker(), ec);
    for (Mode mode : {Mode::Shared, Mode::Exclusive, Mode::ReadOnly, Mode::Immutable}) {
        // Without locks or index the WAL is not read: only for a file that has none.
        if (mode == Mode::Immutable && sizeOrZero(path_ + "-wal") > 0) {
            continue;
        }
        OpenResult result = openFile(mode, verify);
        // Read without locks, a file being written by another process may look damaged: that
        // is no reason to set it aside.
        if (mode == Mode::Immutable && result == OpenResult::Unreadable) {
            close(false);
            return OpenResult::Failed;
        }
        if (result != OpenResult::Failed) {
            return result;
        }
    }
    return OpenResult::Failed;
}

bool SqliteStoreBackend::openToWrite() {
    if (db_ != nullptr && !readOnly_) {
        return true;
    }
    std::string readOnlyError;
    for (Mode mode : {Mode::Shared, Mode::Exclusive}) {
        close(false);
        // Checked when it was read; a save must not read the whole file again.
        if (openFile(mode, false) == OpenResult::Ok) {
            if (!readOnly_) {
                return true;
            }
            readOnlyError = "the file can only be read";
        }
    }
    close(false);
    if (!readOnlyError.empty()) {
        noteError(readOnlyError);
    }
    return false;
}

bool SqliteStoreBackend::holdsNothing() const {
    return sizeOrZero(path_) == 0 && sizeOrZero(path_ + "-wal") == 0;
}

bool SqliteStoreBackend::moveAside() {
    close(false);
    {
        std::lock_guard lock(checkpointMutex_);
        if (checkpointer_ != nullptr) {
            sqlite3_close_v2(checkpointer_);
            checkpointer_ = nullptr;
        }
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string base = path_ + ".unreadable-" + utcStamp();
    std::string aside = base;
    for (int n = 2; fs::exists(aside, ec) || fs::exists(aside + "-wal", ec); ++n) {
        aside = base + "-" + std::to_string(n);
    }
    if (fs::exists(fs::symlink_status(path_, ec))) {
        fs::rename(path_, aside, ec);
        if (ec) {
            noteError("cannot be set aside: " + ec.message());
            return false;
        }
    }
    // SQLite finds a database's companions by these suffixes, so the set-aside file still opens
    // with its last transactions.
    for (const char* suffix : kCompanions) {
        if (fs::exists(path_ + suffix, ec)) {
            fs::rename(path_ + suffix, aside + suffix, ec);
        }
    }
    asidePath_ = aside;
    keepNewestAside(path_, fs::path(aside).filename().string(), kKeptAside);
    mayCreate_ = true;
    return true;
}

bool SqliteStoreBackend::setAside() {
    wait();
    std::lock_guard lock(dbMutex_);
    if (!moveAside()) {
        readWhole_ = false;
        return false;
    }
    // An empty place is made; a device that cannot take the new file yet gets it at a write.
    openToWrite();
    return true;
}

std::vector<device::StoreBackend::Record> SqliteStoreBackend::loadAll() {
    std::lock_guard lock(dbMutex_);
    std::vector<Record> records;
    OpenResult opened = openToRead();
    if (opened == OpenResult::Unreadable) {
        opened = moveAside() ? openToRead() : OpenResult::Failed;
    }
    if (opened != OpenResult::Ok) {
        // Nothing read from a place that holds nothing loses nothing: writes may make it.
        readWhole_ = asidePath_ ? true : holdsNothing();
        if (!asidePath_ && !readWhole_ && lastError().empty()) {
            noteError("cannot be read");
        }
        return records;
    }
    if (selectAll_ == nullptr) {
        close(false);
        return records;
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(selectAll_)) == SQLITE_ROW) {
        Record r;
        auto* key = reinterpret_cast<const char*>(sqlite3_column_text(selectAll_, 0));
        r.key.assign(key != nullptr ? key : "",
                     static_cast<std::size_t>(sqlite3_column_bytes(selectAll_, 0)));
        if (!r.key.empty() && r.key[0] == kDeferredPrefix) {
            r.deferred = true;
        } else {
            auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(selectAll_, 1));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(selectAll_, 1));
            if (blob != nullptr) {
                r.value.assign(blob, blob + size);
            }
        }
        records.push_back(std::move(r));
    }
    sqlite3_reset(selectAll_);
    if (rc == SQLITE_DONE) {
        if (!records.empty()) {
            mayCreate_ = false;
        }
        if (readOnly_) {
            close(false);  // a write opens it again, when it can
        } else if (!markerMade_) {
            markerMade_ = static_cast<bool>(std::ofstream(inUseMarker()));
        }
        return records;
    }
    records.clear();
    noteError(sqlite3_errmsg(db_));
    if (!isUnreadable(rc) || !setAside()) {
        close(false);
        readWhole_ = false;
    }
    return records;
}

std::optional<std::vector<std::uint8_t>> SqliteStoreBackend::read(const std::string& key) {
    std::lock_guard lock(dbMutex_);
    if (db_ == nullptr) {
        for (Mode mode : {Mode::ReadOnly, Mode::Immutable}) {
            if (openFile(mode, false) == OpenResult::Ok) {
                break;
            }
        }
    }
    if (db_ == nullptr || selectOne_ == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> out;
    sqlite3_bind_text64(selectOne_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    int rc = sqlite3_step(selectOne_);
    if (rc == SQLITE_ROW) {
        auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(selectOne_, 0));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(selectOne_, 0));
        out.emplace(blob, blob + (blob != nullptr ? size : 0));
    } else if (rc != SQLITE_DONE) {
        noteError(sqlite3_errmsg(db_));
    }
    sqlite3_reset(selectOne_);
    sqlite3_clear_bindings(selectOne_);
    return out;
}

bool SqliteStoreBackend::write(const Batch& batch) {
    wait();
    return writeNow(batch);
}

void SqliteStoreBackend::writeLater(std::function<Batch()> make, std::function<void(bool)> done) {
    if (!post_) {
        done(write(make()));
        return;
    }
    {
        std::lock_guard lock(jobsMutex_);
        jobs_.push_back({std::move(make), std::move(done)});
    }
    if (!worker_.joinable()) {
        worker_ = std::thread([this] { work(); });
    }
    jobAdded_.notify_one();
}

void SqliteStoreBackend::wait() {
    std::unique_lock lock(jobsMutex_);
    jobsDone_.wait(lock, [this] { return jobs_.empty() && !working_; });
}

void SqliteStoreBackend::work() {
    std::unique_lock lock(jobsMutex_);
    for (;;) {
        jobAdded_.wait(lock, [this] { return stopping_ || !jobs_.empty() || checkpointWanted_; });
        if (jobs_.empty() && !stopping_) {
            checkpointWanted_ = false;
            lock.unlock();
            checkpoint();
            lock.lock();
            continue;
        }
        if (jobs_.empty()) {
            return;  // stopping, and all written (closing folds the WAL in)
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        working_ = true;
        lock.unlock();
        bool written = writeNow(job.make());
        job.make = nullptr;  // what it held goes here, not on the other thread
        post_([done = std::move(job.done), written] { done(written); });
        lock.lock();
        working_ = false;
        jobsDone_.notify_all();
    }
}

bool SqliteStoreBackend::writeNow(const Batch& batch) {
    if (batch.upserts.empty() && batch.deletes.empty()) {
        return true;
    }
    std::lock_guard lock(dbMutex_);
    if (!readWhole_ || !openToWrite()) {
        return false;
    }
    auto run = [](sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return rc == SQLITE_DONE;
    };
    bool ok = run(begin_);
    for (std::size_t i = 0; ok && i < batch.upserts.size(); ++i) {
        const Record& r = batch.upserts[i];
        // Empty blobs still bind as blobs, never as NULL.
        static const std::uint8_t kNone = 0;
        sqlite3_bind_text64(upsert_, 1, r.key.data(), r.key.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_blob64(upsert_, 2, r.value.empty() ? &kNone : r.value.data(), r.value.size(),
                            SQLITE_STATIC);
        ok = run(upsert_);
    }
    for (std::size_t i = 0; ok && i < batch.deletes.size(); ++i) {
        const std::string& key = batch.deletes[i];
        sqlite3_bind_text64(delete_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
        ok = run(delete_);
    }
    if (ok && run(commit_)) {
        if (!batch.upserts.empty()) {
            mayCreate_ = false;
        }
        return true;
    }
    noteError(sqlite3_errmsg(db_));
    if (sqlite3_get_autocommit(db_) == 0) {
        run(rollback_);
    }
    return false;
}

}  // namespace desktop
