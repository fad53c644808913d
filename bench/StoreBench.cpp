// The object store against the same work done with raw prepared SQLite
// statements on an identical table, in the same run: adding 100 records in
// one transaction, a primary-key lookup, and a filtered, sorted query over
// 1,000 records.  Both sides materialise what they read.  The files live on
// a memory file system when there is one, so that disk syncs (the same for
// both sides) do not hide what the layer itself costs.

#include "platform/store/Store.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Stored type whose properties match the columns the raw side writes and reads, so both sides of
// each benchmark move the same data.
class BenchPreset final : public StoredObject {
public:
    // Each enumerator is the position of a property in the list built by objectSchema, so
    // Identifier is 0 and IsShortcut is 6; reordering one list without the other makes the setters
    // and getters address the wrong property.
    enum : size_t { Identifier, Name, Group, Order, Zoom, FrameRate, IsShortcut };
    static const ObjectSchema& objectSchema()
    {
        // Built on the first call and shared after that by every instance and by configurationFor;
        // "identifier" is the primary key that objectForPrimaryKey searches.
        static const ObjectSchema schema = ObjectSchema::make<BenchPreset>("BenchPreset",
            {
                PropertySchema::string("identifier"),
                PropertySchema::string("name"),
                PropertySchema::int64("group"),
                PropertySchema::int64("order"),
                PropertySchema::float32("zoom"),
                PropertySchema::float64("frameRate"),
                PropertySchema::boolean("isShortcut"),
            },
            "identifier");
        return schema;
    }
    static std::shared_ptr<BenchPreset> create() { return std::shared_ptr<BenchPreset>(new BenchPreset); }

    // Derives every field from n exactly as RawDatabase::addRecords does, so both sides store
    // identical rows; for n = 13 that is "preset-13", group 3, order 102947 % 1000 = 947, zoom 1.5
    // + 1 = 2.5, isShortcut false.
    void fill(int n)
    {
        setString(Identifier, "preset-" + std::to_string(n));
        setString(Name, "Preset number " + std::to_string(n));
        setInteger(Group, n % 10);
        setInteger(Order, (n * 7919) % 1000);
        setFloat(Zoom, 1.5f + float(n % 4));
        setDouble(FrameRate, 29.97);
        setBool(IsShortcut, n % 2 == 0);
    }
    std::optional<std::string> name() const { return stringValue(Name); }
    std::int64_t order() const { return integerValue(Order); }
    float zoom() const { return floatValue(Zoom); }

private:
    // Private, so instances come only from create, already inside the shared_ptr that addToStore
    // hands to addObject.
    BenchPreset()
        : StoredObject(objectSchema())
    {
    }
};

// What the raw side reads a row into.
struct RawPreset {
    std::string identifier;
    std::string name;
    std::int64_t group = 0;
    std::int64_t order = 0;
    float zoom = 0;
    double frameRate = 0;
    bool isShortcut = false;
};

// Rows loaded before the lookup and query benchmarks; since group is n % 10, each group holds 100
// of them.
constexpr int QueryRecords = 1000;

std::filesystem::path benchFolder()
{
    // Made once per process on the first call, and removed by main after the run; mkdtemp rewrites
    // the XXXXXX inside pattern's own buffer, which is why the path is then built from pattern,
    // and a failure aborts because no benchmark can run without the folder.
    static const std::filesystem::path folder = [] {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/skelliper-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Google Benchmark runs each function several times; every run gets fresh files.
std::string freshName(const std::string& name)
{
    // One counter shared by every benchmark function, so names run "1-…", "2-…" and no two runs in
    // the process open the same file.
    static int runs = 0;
    return std::to_string(++runs) + "-" + name;
}

StoreConfiguration configurationFor(const std::string& name)
{
    // Version 1 with BenchPreset as its only class; RawDatabase also calls this only to learn the
    // path the store would open.
    StoreConfiguration configuration;
    configuration.filePath = (benchFolder() / name).string();
    configuration.schemaVersion = 1;
    configuration.objectClasses = { &BenchPreset::objectSchema() };
    return configuration;
}

std::shared_ptr<Store> openStore(const std::string& name)
{
    // Any failure prints the store's description to stderr and aborts, since a benchmark cannot go
    // on without its store.
    auto store = Store::open(configurationFor(name));
    if (store.isError()) {
        std::fprintf(stderr, "%s\n", store.error().description().c_str());
        std::abort();
    }
    return store.value();
}

// The raw side: its own connection to a file whose table the store created,
// so both sides write and read identical tables.
class RawDatabase {
public:
    explicit RawDatabase(const std::string& fileName)
    {
        // The store is opened first because the raw connection below opens the file read-write
        // without the create flag, so the file and its table must already exist; NOMUTEX fits the
        // single thread that uses this connection, and the busy timeout lets a statement wait up
        // to 10 s for a lock instead of failing.
        auto name = freshName(fileName);
        auto path = configurationFor(name).filePath;
        openStore(name); // creates the table, then closes
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_busy_timeout(m_db, 10000);
        exec("PRAGMA journal_mode=WAL");
        // "group" and "order" are quoted because both are SQL keywords; the parameters ?1 to ?7
        // follow RawPreset's field order, and _id after "order" breaks ties between equal order
        // values.
        m_insert = prepare("INSERT INTO BenchPreset (identifier, name, \"group\", \"order\", zoom, frameRate, "
                           "isShortcut) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        m_lookup = prepare("SELECT _id, identifier, name, \"group\", \"order\", zoom, frameRate, isShortcut FROM "
                           "BenchPreset WHERE identifier = ?1");
        m_query = prepare("SELECT _id, identifier, name, \"group\", \"order\", zoom, frameRate, isShortcut FROM "
                          "BenchPreset WHERE \"group\" = ?1 ORDER BY \"order\" ASC, _id");
        // IMMEDIATE takes the write lock at the start; like the other statements it is prepared
        // once, so a batch pays no parsing.
        m_begin = prepare("BEGIN IMMEDIATE");
        m_commit = prepare("COMMIT");
    }
    ~RawDatabase()
    {
        // Every statement is finalized before the connection is closed.
        for (auto s : { m_insert, m_lookup, m_query, m_begin, m_commit })
            sqlite3_finalize(s);
        sqlite3_close_v2(m_db);
    }

    void exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // Steps once, ignoring the result code, then resets so the statement can run again; bound
    // values stay until rebound.
    void run(sqlite3_stmt* s)
    {
        sqlite3_step(s);
        sqlite3_reset(s);
    }

    void addRecords(int first, int count)
    {
        // One transaction around the whole batch, as addToStore uses one write transaction;
        // SQLITE_TRANSIENT makes SQLite copy the text, because p is destroyed at the end of each
        // pass, and zoom is bound widened to double.
        run(m_begin);
        for (int n = first; n < first + count; ++n) {
            RawPreset p { "preset-" + std::to_string(n), "Preset number " + std::to_string(n), n % 10,
                (n * 7919) % 1000, 1.5f + float(n % 4), 29.97, n % 2 == 0 };
            sqlite3_bind_text(m_insert, 1, p.identifier.data(), int(p.identifier.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(m_insert, 2, p.name.data(), int(p.name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(m_insert, 3, p.group);
            sqlite3_bind_int64(m_insert, 4, p.order);
            sqlite3_bind_double(m_insert, 5, p.zoom);
            sqlite3_bind_double(m_insert, 6, p.frameRate);
            sqlite3_bind_int64(m_insert, 7, p.isShortcut);
            run(m_insert);
        }
        run(m_commit);
    }

    // Column 0 is _id, which RawPreset has no field for, so reading starts at column 1; each
    // string takes its length from sqlite3_column_bytes instead of searching for a terminator.
    static RawPreset read(sqlite3_stmt* s)
    {
        auto text = [&](int c) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
        };
        return { text(1), text(2), sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4),
            float(sqlite3_column_double(s, 5)), sqlite3_column_double(s, 6), sqlite3_column_int64(s, 7) != 0 };
    }

    // Returns an empty optional when no row matches; the reset after stepping lets the next call
    // bind again.
    std::optional<RawPreset> lookup(const std::string& identifier)
    {
        sqlite3_bind_text(m_lookup, 1, identifier.data(), int(identifier.size()), SQLITE_TRANSIENT);
        std::optional<RawPreset> found;
        if (sqlite3_step(m_lookup) == SQLITE_ROW)
            found = read(m_lookup);
        sqlite3_reset(m_lookup);
        return found;
    }

    // Returns the group's rows in the statement's order; with 1,000 records each group yields 100
    // rows.
    std::vector<RawPreset> query(std::int64_t group)
    {
        sqlite3_bind_int64(m_query, 1, group);
        std::vector<RawPreset> rows;
        while (sqlite3_step(m_query) == SQLITE_ROW)
            rows.push_back(read(m_query));
        sqlite3_reset(m_query);
        return rows;
    }

private:
    // Any failure aborts, so a column the store named differently stops the run instead of timing
    // a broken statement; PERSISTENT suits statements kept for the object's whole life.
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            std::abort();
        return s;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_lookup = nullptr;
    sqlite3_stmt* m_query = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
};

// Adds presets first to first + count - 1 inside one write transaction, aborting on any error from
// begin, add or commit.
void addToStore(Store& store, int first, int count)
{
    if (store.beginWriteTransaction().isError())
        std::abort();
    for (int n = first; n < first + count; ++n) {
        auto preset = BenchPreset::create();
        preset->fill(n);
        if (store.addObject(preset).isError())
            std::abort();
    }
    if (store.commitWriteTransaction().isError())
        std::abort();
}

void AddRecords_ours(benchmark::State& state)
{
    auto store = openStore(freshName("add-ours.store"));
    int next = 0;
    // next carries over between iterations, so iteration i adds preset-100i to preset-(100i + 99)
    // and no primary key repeats.
    for (auto _ : state) {
        addToStore(*store, next, 100);
        next += 100;
    }
    // Reports records rather than batches, so the rate reads as records per second.
    state.SetItemsProcessed(state.iterations() * 100);
}

void AddRecords_raw(benchmark::State& state)
{
    RawDatabase raw("add-raw.store");
    int next = 0;
    for (auto _ : state) {
        raw.addRecords(next, 100);
        next += 100;
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

void PrimaryKeyLookup_ours(benchmark::State& state)
{
    auto store = openStore(freshName("lookup-ours.store"));
    addToStore(*store, 0, QueryRecords);
    int n = 0;
    // n % QueryRecords walks only keys that were added, so every lookup finds its record; reading
    // name makes the object materialise, and DoNotOptimize keeps that read from being dropped.
    for (auto _ : state) {
        auto preset = store->objectForPrimaryKey<BenchPreset>("preset-" + std::to_string(n++ % QueryRecords));
        benchmark::DoNotOptimize(preset->name());
    }
}

void PrimaryKeyLookup_raw(benchmark::State& state)
{
    RawDatabase raw("lookup-raw.store");
    raw.addRecords(0, QueryRecords);
    int n = 0;
    for (auto _ : state) {
        // Same key sequence as the store side; preset is dereferenced without a check because
        // every key from 0 to 999 exists.
        auto preset = raw.lookup("preset-" + std::to_string(n++ % QueryRecords));
        benchmark::DoNotOptimize(preset->name);
    }
}

void FilteredSortedQuery_ours(benchmark::State& state)
{
    auto store = openStore(freshName("query-ours.store"));
    addToStore(*store, 0, QueryRecords);
    std::int64_t group = 0;
    for (auto _ : state) {
        // Made anew each time, as a screen rebuilding its list does, so the
        // query runs rather than answering from the results' cache.
        auto results = store->objectsWhere<BenchPreset>("group", group++ % 10).sortedResultsUsingKeyPath("order", true);
        std::int64_t sum = 0;
        // Reading order and the name's length touches two properties of every result, matching
        // what the raw side sums.
        for (auto preset : results)
            sum += preset->order() + static_cast<std::int64_t>(preset->name()->size());
        benchmark::DoNotOptimize(sum);
    }
}

void FilteredSortedQuery_raw(benchmark::State& state)
{
    RawDatabase raw("query-raw.store");
    raw.addRecords(0, QueryRecords);
    std::int64_t group = 0;
    for (auto _ : state) {
        // The same group sequence and sum as the store side, read through the prepared query.
        auto rows = raw.query(group++ % 10);
        std::int64_t sum = 0;
        for (const auto& row : rows)
            sum += row.order + static_cast<std::int64_t>(row.name.size());
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

// Names share a prefix per task so each ours/raw pair lists side by side.
BENCHMARK(AddRecords_ours)->Name("AddRecords/ours");
BENCHMARK(AddRecords_raw)->Name("AddRecords/raw");
BENCHMARK(PrimaryKeyLookup_ours)->Name("PrimaryKeyLookup/ours");
BENCHMARK(PrimaryKeyLookup_raw)->Name("PrimaryKeyLookup/raw");
BENCHMARK(FilteredSortedQuery_ours)->Name("FilteredSortedQuery/ours");
BENCHMARK(FilteredSortedQuery_raw)->Name("FilteredSortedQuery/raw");

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing after the benchmarks have
    // finished.
    std::filesystem::remove_all(benchFolder(), ec);
    return 0;
}
