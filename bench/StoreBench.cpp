// The cost of a save against the size of the store, and against a bare SQLite write.
//
// Two stores are built in temporary directories, a large one (~200 MB: 20,000 small keys and
// large byte buffers) and a small one (~2 MB). The figure that matters is one save after one small
// change made in place (a number inside a list inside a key): it must cost the same in both, and
// not much more than SQLite upserting the same encoded bytes by itself.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MedianReporter.h"
#include "desktop/store/SqliteStoreBackend.h"
#include "toolkit/BytesData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"
#include "toolkit/ValueCodec.h"

namespace fs = std::filesystem;
using tk::Value;

namespace {

// Builds a large and a small store on disk, then times one in-place change plus save on each, and
// a plain upsert of the changed key's encoded bytes on a copy of the large file. main drives it in
// a fixed order: build both stores, encode the target key, construct the bare database from the
// large one, register the three benchmarks, run them, and turn their medians into two ratios. The
// stores and the bare connection are shared with the registered lambdas, so they have to outlive
// the run. Setup failures throw, and a failed save ends its benchmark early.
const char* const kTarget = "236mp3UrlArray";

// Sizes that build() turns into a store: smallKeys small objects plus buffers blobs of bufferBytes
// each. The target key comes on top, so the large shape gives 20000 + 48 + 1 = 20049 keys.
struct Shape {
    const char* name;
    int smallKeys;
    int buffers;
    std::size_t bufferBytes;
};

// A store on disk, built once, then reopened as after a restart.
struct BuiltStore {
    fs::path dir;
    std::shared_ptr<tk::Store> store;
    double buildSeconds = 0;
    double openSeconds = 0;
    std::uintmax_t fileBytes = 0;
    // Raised before each write, so every change stores a number different from the last one.
    std::int64_t counter = 0;

    // The measured change: one number inside a list inside a list under one key.
    void change() { store->get(kTarget).at(0).asList()->set(0, ++counter); }
};

// mkdtemp overwrites the XXXXXX in place, so the template has to be a writable string, and that
// same string then holds the final path.
fs::path makeTempDir(const char* name) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("no temporary directory");
    }
    return tmpl;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Value smallValue(int i) {
    return Value::object({{"mp3", "app-storage:/lessons/" + std::to_string(i) + ".mp3"},
                          {"eSub", "How are you today?"},
                          {"cSub", "你今天好吗？"},
                          {"point", i},
                          {"hasAdd", i % 2 == 0}});
}

// Element 0 is the short number list that change() edits; element 1 holds eight objects, so the
// encoded value is more than the one number that changes.
Value targetValue() {
    Value lines = Value::list();
    for (int i = 0; i < 8; ++i) {
        lines.asList()->push(smallValue(i));
    }
    return Value::list({Value::list({0, 1, 2}), lines});
}

// Fills a store, saves it once, lets go of it, then opens the same file through a new backend. The
// returned store has therefore been read from disk and is not the one that wrote it.
BuiltStore build(const Shape& shape) {
    BuiltStore b;
    b.dir = makeTempDir("store-bench");
    std::string file = (b.dir / "store.db").string();
    auto start = std::chrono::steady_clock::now();
    {
        // This handle lives only in the inner block, so it is dropped before the file is measured
        // and opened again.
        auto store = tk::Store::open(std::make_shared<desktop::SqliteStoreBackend>(file));
        for (int i = 0; i < shape.smallKeys; ++i) {
            store->set("key" + std::to_string(i), smallValue(i));
        }
        for (int i = 0; i < shape.buffers; ++i) {
            std::vector<std::uint8_t> bytes(shape.bufferBytes);
            // Writes every 64th byte and leaves the rest zero. The value wraps at 256, so buffer 3
            // starts 3, 67, 131, 195 and then repeats; with 48 buffers no two are alike.
            for (std::size_t j = 0; j < bytes.size(); j += 64) {
                bytes[j] = static_cast<std::uint8_t>(i + j);
            }
            store->set("07recordObj" + std::to_string(i), Value::bytes(std::move(bytes)));
        }
        store->set(kTarget, targetValue());
        if (!store->save()) {
            throw std::runtime_error("building the store failed");
        }
    }
    b.buildSeconds = secondsSince(start);
    b.fileBytes = fs::file_size(file);
    start = std::chrono::steady_clock::now();
    b.store = tk::Store::open(std::make_shared<desktop::SqliteStoreBackend>(file));
    b.openSeconds = secondsSince(start);
    // Small keys, buffers and the target key have distinct names, so a key lost or added in the
    // round trip shows up as a wrong count: the small shape must give 2000 + 1 + 1 = 2002.
    if (b.store->keys().size() != static_cast<std::size_t>(shape.smallKeys + shape.buffers + 1)) {
        throw std::runtime_error("the store did not come back whole");
    }
    return b;
}

// SQLite on its own: the same upsert of bytes of the same size, on a copy of the large store's
// file, with the same journal and synchronous settings, in a transaction of its own.
class BareSqlite {
public:
    BareSqlite(const fs::path& source, std::vector<std::uint8_t> bytes)
        : dir_(makeTempDir("store-bench-bare")), bytes_(std::move(bytes)) {
        fs::path file = dir_ / "bare.db";
        fs::copy_file(source, file);
        check(sqlite3_open(file.c_str(), &db_));
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        check(sqlite3_prepare_v2(db_, "BEGIN IMMEDIATE", -1, &begin_, nullptr));
        check(sqlite3_prepare_v2(db_, "COMMIT", -1, &commit_, nullptr));
        check(sqlite3_prepare_v2(db_,
                                 "INSERT INTO store (key, value) VALUES (?1, ?2) "
                                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                                 -1, &upsert_, nullptr));
    }
    ~BareSqlite() {
        // Statements go before the connection, because sqlite3_close refuses with SQLITE_BUSY
        // while one is still open. The directory is removed last, once the file is closed.
        sqlite3_finalize(begin_);
        sqlite3_finalize(commit_);
        sqlite3_finalize(upsert_);
        sqlite3_close(db_);
        fs::remove_all(dir_);
    }

    // One whole transaction per call. bytes_ must not be empty, as its middle byte is changed;
    // that byte wraps after 255 but still differs from the previous call.
    void upsert() {
        // Other bytes each time, as a real save writes: SQLite skips rewriting identical content.
        ++bytes_[bytes_.size() / 2];
        step(begin_);
        // SQLITE_STATIC makes SQLite read the caller's memory without copying it, which works
        // because kTarget and bytes_ both stay in place until the step is over.
        sqlite3_bind_text(upsert_, 1, kTarget, -1, SQLITE_STATIC);
        sqlite3_bind_blob64(upsert_, 2, bytes_.data(), bytes_.size(), SQLITE_STATIC);
        step(upsert_);
        step(commit_);
    }

private:
    // sqlite3_errstr needs only the result code, so this also works when opening the database is
    // what failed.
    void check(int rc) {
        if (rc != SQLITE_OK) {
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errstr(rc));
        }
    }
    void exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
    void step(sqlite3_stmt* s) {
        // Resets before looking at the result, so the statement can run again whatever happened.
        // These statements return no rows, so anything but SQLITE_DONE is an error.
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) {
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errstr(rc));
        }
    }

    fs::path dir_;
    std::vector<std::uint8_t> bytes_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);

    const Shape large{"large", 20000, 48, 4u << 20};
    const Shape small{"small", 2000, 1, 1700u << 10};
    // Index 0 is the large store and 1 the small one in all the code below.
    BuiltStore stores[] = {build(large), build(small)};
    for (std::size_t i = 0; i < 2; ++i) {
        const Shape& shape = i == 0 ? large : small;
        std::printf("%s store: %zu keys, file %.1f MB, built in %.2f s, reopened in %.3f s\n",
                    shape.name, stores[i].store->keys().size(),
                    static_cast<double>(stores[i].fileBytes) / 1e6, stores[i].buildSeconds,
                    stores[i].openSeconds);
    }
    // Encoded before any benchmark runs, so the bare upsert starts from the value as it was built.
    auto encoded = tk::ValueCodec::encode(stores[0].store->get(kTarget));
    BareSqlite bare(stores[0].dir / "store.db", *encoded);
    std::printf("changed key: %zu encoded bytes\n", encoded->size());

    for (std::size_t i = 0; i < 2; ++i) {
        // The lambda runs later, inside RunSpecifiedBenchmarks, so it captures a pointer to the
        // array element and not the loop variable.
        BuiltStore* s = &stores[i];
        std::string name = std::string("save_after_one_change/") + (i == 0 ? "large" : "small");
        // The medians are read back under these same names. Wall-clock time is used because CPU
        // time would miss waiting on the disk; the fixed count gives each repetition 2000 saves.
        benchmark::RegisterBenchmark(name.c_str(),
                                     [s](benchmark::State& state) {
                                         for (auto _ : state) {
                                             s->change();
                                             if (!s->store->save()) {
                                                 // SkipWithError does not leave a range-based loop by
                                                 // itself, hence the break.
                                                 state.SkipWithError("save failed");
                                                 break;
                                             }
                                         }
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(2000)
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("bare_sqlite_upsert",
                                 [&bare](benchmark::State& state) {
                                     for (auto _ : state) {
                                         bare.upsert();
                                     }
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(2000)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double largeSave = reporter.medians["save_after_one_change/large"];
    double smallSave = reporter.medians["save_after_one_change/small"];
    double bareUpsert = reporter.medians["bare_sqlite_upsert"];
    // Each store is released before its directory is deleted from under it.
    for (BuiltStore& s : stores) {
        s.store.reset();
        fs::remove_all(s.dir);
    }
    // All three figures are needed as divisors or dividends, so one that is zero or less gives n/a
    // and a failing exit code.
    if (largeSave <= 0 || smallSave <= 0 || bareUpsert <= 0) {
        std::printf("store save ratio large/small: n/a, vs bare sqlite: n/a\n");
        return 1;
    }
    std::printf("median save: large %.1f us, small %.1f us; bare upsert %.1f us\n", largeSave,
                smallSave, bareUpsert);
    // With medians of 120 us large, 100 us small and 80 us bare, this prints 1.20 and 1.50. A
    // first ratio near 1 means the size of the store does not matter.
    std::printf("store save ratio large/small: %.2f, vs bare sqlite: %.2f\n", largeSave / smallSave,
                largeSave / bareUpsert);
    return 0;
}
