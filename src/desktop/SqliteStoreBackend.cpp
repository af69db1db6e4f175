/*
 * Keeps key and value records in one SQLite table, opened on first use by loadAll() or write()
 * through ensureOpen(). openFile() creates the table in an empty file or checks that an existing
 * file is ours, then prepares the statements the other methods reuse. A file whose content cannot
 * be used is renamed, with its companions, and a new one takes its place; other failures leave the
 * file where it is and set failed_, which refuses further work until setAside() clears it. db_ is
 * non-null just while the store is open.
 */
#include "desktop/SqliteStoreBackend.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <system_error>

namespace desktop {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE store (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)";

// Codes that say the file's content is not a store we can use; anything else (busy, I/O, memory,
// rights) says nothing about the file and must not get it set aside.
bool isUnreadable(int rc) {
    // Extended codes carry the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xff is
    // 11, SQLITE_CORRUPT.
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

}  // namespace

SqliteStoreBackend::SqliteStoreBackend(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    // The weak form also resolves a path whose last parts do not exist yet, as before the first
    // open.
    auto canonical = std::filesystem::weakly_canonical(path_, ec);
    location_ = ec ? path_ : canonical.string();
}

SqliteStoreBackend::~SqliteStoreBackend() {
    close(true);
}

void SqliteStoreBackend::close(bool checkpoint) {
    // Statements go before the connection: sqlite3_close_v2() would otherwise keep the file open
    // until the last one is finalized. Finalizing null does nothing, so a half-prepared set can be
    // closed too.
    for (sqlite3_stmt** s : {&begin_, &commit_, &rollback_, &upsert_, &delete_, &selectAll_}) {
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
}

bool SqliteStoreBackend::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteStoreBackend::OpenResult SqliteStoreBackend::openFile() {
    int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // as well.
        close(false);
        return OpenResult::Failed;
    }
    sqlite3_extended_result_codes(db_, 1);
    // A lock held by another connection is waited for up to 5 s before a call reports busy.
    sqlite3_busy_timeout(db_, 5000);
    // Until the file is known to be ours, closing must not checkpoint anything into it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    OpenResult result = checkOrCreate();
    if (result == OpenResult::Ok && !prepare()) {
        result = OpenResult::Failed;
    }
    if (result != OpenResult::Ok) {
        close(false);
    }
    return result;
}

SqliteStoreBackend::OpenResult SqliteStoreBackend::checkOrCreate() {
    // Reads one integer; the code of the failure otherwise.
    auto queryInt = [this](const char* sql, std::int64_t& out) {
        sqlite3_stmt* s = nullptr;
        // A query that yields no row leaves SQLITE_DONE in rc, which the callers treat as a
        // failure.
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
    // Opening does not yet read the file; this first query does, so a file that is no database
    // shows up here as Unreadable.
    if (int rc = queryInt("PRAGMA application_id", appId); rc != SQLITE_OK) {
        return verdict(rc);
    }
    if (int rc = queryInt("SELECT count(*) FROM sqlite_schema", tables); rc != SQLITE_OK) {
        return verdict(rc);
    }

    // Both must be zero: a database with tables but no application id belongs to something else
    // and is refused below.
    if (appId == 0 && tables == 0) {
        // A new (or empty) file: make it ours.
        std::string create = "BEGIN; PRAGMA application_id = " + std::to_string(kApplicationId) +
                             "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + "; " +
                             kCreateTable + "; COMMIT;";
        // The journal mode cannot change to WAL inside a transaction, so it is set first. Id,
        // version and table are then committed together, and an interrupted creation leaves a file
        // that still counts as empty.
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
        // Older and newer versions are treated alike: there is no migration, and the file is set
        // aside.
        if (version != kSchemaVersion) {
            return OpenResult::Unreadable;
        }
        // Every page is read anyway when loading; this also finds damage in the key index,
        // which would otherwise only show as failing saves.
        sqlite3_stmt* check = nullptr;
        int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(check);
            if (rc == SQLITE_ROW) {
                auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
                // quick_check gives the single row "ok" or descriptions of damage, so the first
                // row decides; damage is turned into a code that verdict() maps to Unreadable.
                rc = text != nullptr && std::string(text) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
            }
        }
        sqlite3_finalize(check);
        if (rc != SQLITE_OK) {
            return verdict(rc);
        }
        if (!exec("PRAGMA journal_mode = WAL")) {
            return OpenResult::Failed;
        }
    }
    // In WAL mode this syncs at checkpoints rather than at each commit: a power cut may lose the
    // latest commits but does not corrupt the database.
    if (!exec("PRAGMA synchronous = NORMAL")) {
        return OpenResult::Failed;
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return OpenResult::Ok;
}

bool SqliteStoreBackend::prepare() {
    // BEGIN IMMEDIATE takes the write lock at once, so waiting for another writer happens before a
    // batch has changed anything. If one statement fails to prepare, openFile() closes the
    // connection and finalizes those already made.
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
        {&selectAll_, "SELECT key, value FROM store"},
    };
    for (auto& s : statements) {
        // A table of another shape than ours fails here.
        if (sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr) !=
            SQLITE_OK) {
            return false;
        }
    }
    return true;
}

bool SqliteStoreBackend::ensureOpen() {
    if (db_ != nullptr) {
        return true;
    }
    if (failed_) {
        return false;
    }
    switch (openFile()) {
        case OpenResult::Ok:
            return true;
        case OpenResult::Unreadable:
            // Tried once: if the replacement cannot be opened either, the store counts as failed.
            if (moveAside() && openFile() == OpenResult::Ok) {
                return true;
            }
            break;
        case OpenResult::Failed:
            break;
    }
    failed_ = true;
    return false;
}

bool SqliteStoreBackend::moveAside() {
    // Closed without a checkpoint before the renames, so the WAL moves along with its contents.
    close(false);
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string base = path_ + ".unreadable-" + utcStamp();
    std::string aside = base;
    // Two files set aside within one second get different names: the second ends in "-2", the next
    // in "-3". The "-wal" name is tested too, so that a leftover log is not joined to another
    // database.
    for (int n = 2; fs::exists(aside, ec) || fs::exists(aside + "-wal", ec); ++n) {
        aside = base + "-" + std::to_string(n);
    }
    if (fs::exists(path_, ec)) {
        // The main file moves first; if that fails, its companions have not been touched and still
        // belong to it.
        fs::rename(path_, aside, ec);
        if (ec) {
            return false;
        }
    }
    // SQLite finds a database's companions by these suffixes, so the set-aside file still opens
    // with its last transactions.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (fs::exists(path_ + suffix, ec)) {
            fs::rename(path_ + suffix, aside + suffix, ec);
        }
    }
    asidePath_ = aside;
    return true;
}

bool SqliteStoreBackend::setAside() {
    // Cleared so that ensureOpen() works again once the new file is open.
    failed_ = false;
    if (moveAside() && openFile() == OpenResult::Ok) {
        return true;
    }
    failed_ = true;
    return false;
}

// Returns all records or none. An empty result can mean an empty store, a failed open or a read
// that broke off; after a break the store is either a new file or marked failed, so later writes
// do not go to the file that could not be read.
std::vector<device::StoreBackend::Record> SqliteStoreBackend::loadAll() {
    std::vector<Record> records;
    if (!ensureOpen()) {
        return records;
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(selectAll_)) == SQLITE_ROW) {
        Record r;
        auto* key = reinterpret_cast<const char*>(sqlite3_column_text(selectAll_, 0));
        // The length comes from SQLite, so a key with embedded zero bytes stays whole.
        r.key.assign(key != nullptr ? key : "",
                     static_cast<std::size_t>(sqlite3_column_bytes(selectAll_, 0)));
        auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(selectAll_, 1));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(selectAll_, 1));
        // SQLite returns null for a zero-length blob; the record is kept with an empty value.
        if (blob != nullptr) {
            r.value.assign(blob, blob + size);
        }
        records.push_back(std::move(r));
    }
    // Ends the read transaction the finished or broken-off scan would otherwise hold.
    sqlite3_reset(selectAll_);
    if (rc == SQLITE_DONE) {
        return records;
    }
    records.clear();
    if (isUnreadable(rc)) {
        setAside();
    } else {
        close(false);
        failed_ = true;
    }
    return records;
}

// Applies the batch as one transaction, all or nothing. Deletes run after upserts, so a key in
// both ends up deleted.
bool SqliteStoreBackend::write(const Batch& batch) {
    if (!ensureOpen()) {
        return false;
    }
    auto run = [](sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        // Reset and cleared after a failure too, so the statement can be reused and keeps no
        // pointer into the batch.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return rc == SQLITE_DONE;
    };
    if (!run(begin_)) {
        return false;
    }
    bool ok = true;
    for (const Record& r : batch.upserts) {
        // Empty blobs still bind as blobs, never as NULL.
        static const std::uint8_t kNone = 0;
        // SQLITE_STATIC makes no copy; the batch outlives the step, and run() clears the bindings
        // right after it.
        sqlite3_bind_text64(upsert_, 1, r.key.data(), r.key.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_blob64(upsert_, 2, r.value.empty() ? &kNone : r.value.data(), r.value.size(),
                            SQLITE_STATIC);
        if (!run(upsert_)) {
            ok = false;
            break;
        }
    }
    for (std::size_t i = 0; ok && i < batch.deletes.size(); ++i) {
        const std::string& key = batch.deletes[i];
        sqlite3_bind_text64(delete_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
        ok = run(delete_);
    }
    if (ok && run(commit_)) {
        return true;
    }
    // Some errors, such as a full disk, can make SQLite roll back by itself; autocommit is then on
    // again and there is nothing left to roll back.
    if (sqlite3_get_autocommit(db_) == 0) {
        run(rollback_);
    }
    return false;
}

}  // namespace desktop
