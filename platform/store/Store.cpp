/*
 * Keeps one SQLite connection per store handle. Each configured class maps to a table, and each
 * list property to a table of its own. Prepared statements are cached by their SQL text. Opening
 * runs buildClassInfo, then prepareFile (a read-only look, the version check, a dry schema run,
 * then migration inside BEGIN IMMEDIATE), then switches to WAL. Reads stamp records with the
 * generation held by the StoreFile; every write needs an open write transaction and bumps that
 * generation so live results fetch again. Each thread can also hold a cached default handle, and
 * closeDefaultStores closes these all at once when the application ends.
 */
#include "platform/store/Store.h"

#include "platform/store/Migration.h"
#include "platform/store/SqliteStatement.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreFile.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

namespace {

// Writers on other threads or processes hold the lock for short transactions;
// waiting this long means something is stuck, and the caller gets an Error.
constexpr int BusyTimeoutMilliseconds = 10000;
// Checking a settings-sized file takes milliseconds; this bounds a launch
// with a large file on a slow disk.
constexpr auto IntegrityCheckTimeLimit = std::chrono::seconds(2);

// Doubling each embedded quote lets any class or property name serve as an SQL identifier: a"b
// becomes "a""b".
std::string quote(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Floats, doubles and dates get no declared type: a column with REAL or
// NUMERIC affinity may keep a whole-valued double as an integer, which would
// turn -0.0 into 0.  Without affinity a double is stored exactly as bound.
const char* columnType(PropertyType type)
{
    // Links are stored as the target's integer identity, so they share the integer column type.
    switch (type) {
    case PropertyType::Integer:
    case PropertyType::Bool:
    case PropertyType::Link:
        return " INTEGER";
    case PropertyType::String:
        return " TEXT";
    default:
        return "";
    }
}

bool isUniqueViolation(int rc)
{
    // Only extended codes can be told apart here; openDatabase turns extended result codes on, and
    // without that step would report plain SQLITE_CONSTRAINT.
    return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY;
}

} // namespace

std::string Store::ClassInfo::listTable(size_t property) const
{
    // The dot sits inside the quotes, so the name is one identifier: class Person with list dogs
    // gives "Person.dogs", the same name applySchema looks for in sqlite_schema.
    return quote(schema->className() + "." + schema->property(property).name);
}

std::string Store::ClassInfo::columnName(size_t property) const
{
    return quote(schema->property(property).name);
}

// Holds the state of one add call. identities maps each unmanaged record reached so far to its
// row; the 0 entry for a record still being written is what stops cycles. The pending vectors
// defer link and list rows until every record of the graph has a row.
struct Store::AddContext {
    bool update = false;
    // 0 while the record's own row is not written yet.
    std::unordered_map<const StoredObject*, std::int64_t> identities;
    // Every record written or found by key, to be stamped as managed once the whole add succeeds.
    std::vector<std::pair<std::shared_ptr<StoredObject>, const ClassInfo*>> added;
    // Only rows newly inserted; undoAdd deletes these when a plain add fails.
    std::vector<std::pair<const ClassInfo*, std::int64_t>> inserted;
    struct PendingLink {
        const ClassInfo* info;
        std::int64_t owner;
        size_t property;
        const StoredObject* target;
    };
    // Links to records of a cycle that were not written yet when the row was.
    std::vector<PendingLink> pendingLinks;
    struct PendingList {
        const ClassInfo* info;
        std::int64_t owner;
        size_t property;
        std::vector<std::shared_ptr<StoredObject>> members;
    };
    std::vector<PendingList> pendingLists;

    // Managed records answer with their own identity; an unmanaged one answers 0 both while its
    // row is unwritten and when it was never reached.
    std::int64_t identityOf(const StoredObject& object) const
    {
        if (object.isManaged())
            return object.identity();
        auto it = identities.find(&object);
        return it == identities.end() ? 0 : it->second;
    }
};

// MARK: Opening

Store::Store(StoreConfiguration configuration, std::shared_ptr<StoreFile> file)
    : m_configuration(std::move(configuration))
    , m_file(std::move(file))
{
}

Store::~Store()
{
    close();
}

void Store::close()
{
    if (!m_db)
        return;
    // The rollback runs through the statement cache, so it must come before the cache is cleared.
    if (m_inWriteTransaction)
        cancelWriteTransaction();
    // Destroying the cached statements finalizes them; sqlite3_close fails while any statement of
    // the connection is still alive.
    m_statements.clear();
    // Only a connection closed outright lets the last one fold the log into
    // the file and remove it; a statement prepared elsewhere would keep it.
    if (sqlite3_close(m_db) != SQLITE_OK) {
        logStoreError(storeError(StoreErrorCode::WriteFailed,
            "The store file stays open until its last statement is finalized: " + m_configuration.filePath));
        // sqlite3_close_v2 leaves the connection to close itself once its last statement is
        // finalized.
        sqlite3_close_v2(m_db);
    }
    // Every later statement call on this handle now fails with "closed" instead of using a stale
    // connection.
    m_db = nullptr;
}

namespace {

// One thread's default handle.  The owning thread reads and replaces it; the
// ending takes it away, on the same thread, through the queue it serves.
struct DefaultHandle {
    // Replaced whenever the default configuration's generation changes.
    std::shared_ptr<Store> store;
    std::uint64_t generation = 0;
    // The serial queue the thread served when the handle was made; closeDefaultStores posts the
    // close there.
    std::weak_ptr<DispatchQueue> queue;
    std::thread::id thread;

    // Answers the file of the store it closed, or nothing.
    std::optional<std::string> close()
    {
        auto closing = std::move(store);
        store.reset();
        if (!closing)
            return std::nullopt;
        // This closes the connection even while results or records still hold the Store; those
        // holders then get "closed" errors from it.
        closing->close();
        return closing->configuration().filePath;
    }
};

// Connections closing at once on several threads each see the others still
// open, so none of them folds the log into the file.  One connection opened
// alone afterwards, reading and closing, does.
void foldLogIntoFile(const std::string& path)
{
    // Without a log file there is nothing to fold.
    if (!FileManager::exists(path + "-wal"))
        return;
    sqlite3* db = nullptr;
    // Opened without CREATE, so a file removed meanwhile is not made again.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, BusyTimeoutMilliseconds);
        // Reading opens the log; a connection that never read leaves it alone.
        sqlite3_exec(db, "PRAGMA user_version", nullptr, nullptr, nullptr);
    }
    // Closing also runs when the open failed, since sqlite3_open_v2 may still return a connection
    // to release; a null one closes as a no-op.
    if (sqlite3_close(db) != SQLITE_OK)
        sqlite3_close_v2(db);
    // A log still present is only logged; the caller carries on.
    if (FileManager::exists(path + "-wal"))
        logStoreError(storeError(StoreErrorCode::WriteFailed, "The store's log stays beside it: " + path));
}

// Guards s_defaultHandles, which the closing thread reads while other threads register.
std::mutex s_defaultHandlesMutex;
// Weak, so a handle whose thread ended drops out of the list by itself.
std::vector<std::weak_ptr<DefaultHandle>> s_defaultHandles;
// The default configuration generation whose handles the ending closed.
std::atomic<std::uint64_t> s_closedGeneration { 0 };

// Lives as long as its thread, so that a thread that ends closes its handle.
struct ThreadDefaultHandle {
    std::shared_ptr<DefaultHandle> handle;

    DefaultHandle& get()
    {
        // Created on the thread's first request; the thread id and current queue recorded here
        // decide later how closeDefaultStores reaches it.
        if (!handle) {
            handle = std::make_shared<DefaultHandle>();
            handle->thread = std::this_thread::get_id();
            handle->queue = DispatchQueue::current();
            std::lock_guard lock(s_defaultHandlesMutex);
            // Pruned on each registration, so threads that come and go do not grow the list.
            std::erase_if(s_defaultHandles, [](const auto& weak) { return weak.expired(); });
            s_defaultHandles.push_back(handle);
        }
        return *handle;
    }

    // Runs as the thread ends, closing its default connection there.
    ~ThreadDefaultHandle()
    {
        if (handle)
            handle->close();
    }
};

} // namespace

ErrorOr<std::shared_ptr<Store>> Store::defaultStore()
{
    // thread_local gives each thread its own cache, destroyed when that thread ends.
    thread_local ThreadDefaultHandle threadHandle;
    auto& cached = threadHandle.get();
    auto generation = StoreConfiguration::defaultConfigurationGeneration();
    // Once closeDefaultStores has marked this default configuration closed, no thread opens it
    // again; a newer default configuration has another generation and opens normally.
    if (s_closedGeneration.load() == generation)
        return storeError(StoreErrorCode::CannotOpen, "The store is closed: the application is ending.");
    // A cached handle from an older default configuration is not reused; the new one replaces it
    // below.
    if (cached.store && cached.generation == generation)
        return cached.store;
    auto store = open(StoreConfiguration::defaultConfiguration());
    if (store.isError())
        return store.error();
    cached.store = store.value();
    cached.generation = generation;
    return store;
}

void Store::closeDefaultStores(double waitSeconds)
{
    // One deadline covers both passes and every queue together, not each queue on its own.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    // Shared with the closing tasks, which may outlive the wait.
    struct ClosedFiles {
        std::mutex mutex;
        std::set<std::string> paths;
        void add(std::optional<std::string> path)
        {
            std::lock_guard lock(mutex);
            if (path)
                paths.insert(std::move(*path));
        }
    };
    auto closedFiles = std::make_shared<ClosedFiles>();
    auto closeEach = [&] {
        // Handles are copied out under the lock and closed after it is released, so closing never
        // runs while other threads are blocked registering.
        std::vector<std::shared_ptr<DefaultHandle>> handles;
        {
            std::lock_guard lock(s_defaultHandlesMutex);
            for (const auto& weak : s_defaultHandles)
                if (auto handle = weak.lock())
                    handles.push_back(std::move(handle));
        }
        std::vector<std::future<void>> pending;
        for (const auto& handle : handles) {
            // The calling thread's own handle is closed directly; posting it to this thread's own
            // queue could not run while this thread waits.
            if (handle->thread == std::this_thread::get_id()) {
                closedFiles->add(handle->close());
                continue;
            }
            // A thread that serves no serial queue closes its handle when it ends.
            auto queue = handle->queue.lock();
            // A thread with no serial queue cannot be reached; its handle closes when the thread
            // ends.
            if (!queue)
                continue;
            auto closed = std::make_shared<std::promise<void>>();
            pending.push_back(closed->get_future());
            // Posted, not waited for one by one: a queue stuck behind the main
            // thread must not keep the others' handles open.
            queue->async([handle, closed, closedFiles] {
                closedFiles->add(handle->close());
                closed->set_value();
            });
        }
        bool inTime = true;
        for (auto& closed : pending)
            inTime = closed.wait_until(deadline) == std::future_status::ready && inTime;
        return inTime;
    };
    // Work posted before the ending runs first, and may still write.
    bool inTime = closeEach();
    // From here defaultStore refuses the current configuration on every thread, so the second pass
    // finds only handles opened before this point.
    s_closedGeneration.store(StoreConfiguration::defaultConfigurationGeneration());
    // A handle opened meanwhile.
    inTime = closeEach() && inTime;
    // Folding is skipped when any task is late, since a task still running may yet close its
    // connection or add a path.
    if (!inTime) {
        logStoreError(storeError(StoreErrorCode::WriteFailed,
            "A queue did not close its store handle in time; the store's log may stay beside it."));
        return;
    }
    // Every task has run: the list is no longer written.
    for (const auto& file : closedFiles->paths)
        foldLogIntoFile(file);
}

ErrorOr<std::shared_ptr<Store>> Store::open(const StoreConfiguration& configuration)
{
    if (configuration.filePath.empty())
        return storeError(StoreErrorCode::CannotOpen, "No file is configured for the store.");
    // SQLite keeps user_version as a signed 32-bit integer, so larger versions could not be
    // recorded.
    if (configuration.schemaVersion > static_cast<std::uint64_t>(INT32_MAX))
        return storeError(StoreErrorCode::InvalidSchema, "The schema version is too large.");

    std::error_code ec;
    // The non-throwing overload is used; when canonicalizing fails the configured path is used as
    // written. The StoreFile from this path provides the generation, preparation lock,
    // checked-file record and notification blocks used below.
    auto canonical = std::filesystem::weakly_canonical(configuration.filePath, ec);
    auto file = StoreFile::forPath(ec ? configuration.filePath : canonical.string());

    auto store = std::shared_ptr<Store>(new Store(configuration, std::move(file)));
    if (auto built = store->buildClassInfo(); built.isError())
        return built.error();
    if (auto prepared = store->prepareFile(); prepared.isError())
        return prepared.error();
    // After preparing, so that a refused or failed migration leaves a file in
    // another journal mode untouched.
    if (auto wal = store->execute("PRAGMA journal_mode=WAL", StoreErrorCode::CannotOpen); wal.isError())
        return wal.error();
    return store;
}

ErrorOr<void> Store::buildClassInfo()
{
    const auto& classes = m_configuration.objectClasses;
    m_classes.reserve(classes.size());
    for (const ObjectSchema* schema : classes) {
        // A null entry in the configured class list.
        if (!schema)
            return storeError(StoreErrorCode::InvalidSchema, "The configuration lists an empty class.");
        if (auto valid = schema->validate(); valid.isError())
            return valid.error();
        // Checked against the classes built so far, so the second of two same-named classes is the
        // one refused.
        if (classInfo(schema->className()))
            return storeError(
                StoreErrorCode::InvalidSchema, "The class \"" + schema->className() + "\" is configured twice.");
        // One record is made up front; objectFromRow relies on makeObject giving records of this
        // very schema.
        auto probe = schema->makeObject();
        if (!probe || &probe->objectSchema() != schema)
            return storeError(StoreErrorCode::InvalidSchema,
                "The class \"" + schema->className() + "\" makes records of another schema.");

        ClassInfo info;
        info.schema = schema;
        info.table = quote(schema->className());
        std::string names, parameters, assignments;
        // The identity is column 0, so objectFromRow reads properties from column 1 on, in the
        // order of `columns`.
        info.selectSql = "SELECT t._id";
        for (size_t p = 0; p < schema->properties().size(); ++p) {
            if (schema->property(p).type == PropertyType::List)
                continue;
            info.columns.push_back(p);
            auto column = info.columnName(p);
            // Parameters count non-list properties only: for name (String), dogs (List), age
            // (Integer) the insert binds ?1 and ?2, and the update uses ?3 for _id.
            auto parameter = "?" + std::to_string(info.columns.size());
            info.selectSql += ", t." + column;
            names += (names.empty() ? "" : ", ") + column;
            parameters += (parameters.empty() ? "" : ", ") + parameter;
            assignments += (assignments.empty() ? "" : ", ") + column + " = " + parameter;
        }
        info.selectSql += " FROM " + info.table + " AS t";
        // A class with only lists gets no updateSql; addRecursive reads that empty string as
        // "nothing to rewrite" for a row that already exists.
        if (info.columns.empty()) {
            info.insertSql = "INSERT INTO " + info.table + " DEFAULT VALUES";
        } else {
            info.insertSql = "INSERT INTO " + info.table + " (" + names + ") VALUES (" + parameters + ")";
            info.updateSql = "UPDATE " + info.table + " SET " + assignments + " WHERE _id = ?"
                + std::to_string(info.columns.size() + 1);
        }
        m_classes.push_back(std::move(info));
    }
    // A second pass, because a link may name a class listed after its own. The reserve above means
    // the pointers stored here into m_classes never move.
    for (auto& info : m_classes) {
        for (size_t p = 0; p < info.schema->properties().size(); ++p) {
            const auto& property = info.schema->property(p);
            if (!property.isRelationship())
                continue;
            // classInfo hands out const pointers, but the entry lives in m_classes, which this
            // method owns and may change.
            auto target = const_cast<ClassInfo*>(classInfo(property.targetClass));
            if (!target)
                return storeError(StoreErrorCode::InvalidSchema,
                    "The property \"" + property.name + "\" of \"" + info.schema->className() + "\" links to \""
                        + property.targetClass + "\", which is not configured.");
            // deleteObject walks these (source class, property) pairs to clear links and list
            // entries that point at a deleted row.
            auto& incoming = property.type == PropertyType::Link ? target->incomingLinks : target->incomingLists;
            incoming.emplace_back(&info, p);
        }
    }
    return {};
}

ErrorOr<void> Store::openDatabase()
{
    // CREATE makes a missing file; NOMUTEX leaves the connection without SQLite's internal
    // locking, matching the one-thread-per-handle use.
    int rc = sqlite3_open_v2(m_configuration.filePath.c_str(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        auto failure = SqliteStatement::error(m_db, StoreErrorCode::CannotOpen, "The store file cannot be opened");
        // sqlite3_open_v2 can hand back a connection even when it fails; it is released, and m_db
        // cleared so close sees no connection.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return failure;
    }
    // The unique-violation check and damage classification both depend on extended codes.
    sqlite3_extended_result_codes(m_db, 1);
    // Waits up to ten seconds on another writer's lock before failing with busy.
    sqlite3_busy_timeout(m_db, BusyTimeoutMilliseconds);
    return {};
}

ErrorOr<std::int64_t> Store::userVersion()
{
    auto pragma = statement("PRAGMA user_version");
    if (pragma.isError())
        return storeError(StoreErrorCode::CannotOpen,
            "The store file cannot be read: " + pragma.error().localizedDescription, pragma.error().userInfo);
    auto& row = *pragma.value();
    if (row.step() != SqliteStatement::Row) {
        auto failure = SqliteStatement::error(m_db, StoreErrorCode::CannotOpen, "The store file cannot be read");
        // Resetting matters: a cached statement left mid-step keeps a read transaction open on the
        // connection.
        row.reset();
        return failure;
    }
    auto version = row.columnInteger(0);
    row.reset();
    return version;
}

ErrorOr<void> Store::prepareFile()
{
    // A migration block opening the same file on this thread would lock prepareMutex a second time
    // and deadlock; it is refused instead.
    if (m_file->preparingThread().load() == std::this_thread::get_id())
        return storeError(StoreErrorCode::CannotOpen, "The store cannot be opened from inside its own migration.");
    // Serializes preparation among handles of this file in one process; BEGIN IMMEDIATE below does
    // the same against other processes.
    std::lock_guard lock(m_file->prepareMutex());
    m_file->preparingThread().store(std::this_thread::get_id());
    // Declared after the lock, so it is destroyed first and clears the thread mark on every return
    // before the mutex is released.
    struct ClearPreparing {
        StoreFile& file;
        ~ClearPreparing() { file.preparingThread().store(std::thread::id()); }
    } clearPreparing { *m_file };

    auto target = static_cast<std::int64_t>(m_configuration.schemaVersion);
    auto checkVersion = [&]() -> ErrorOr<std::int64_t> {
        auto version = userVersion();
        if (version.isError())
            return version.error();
        if (*version > target)
            return storeError(StoreErrorCode::SchemaVersionNewer,
                "The store file has schema version " + std::to_string(*version) + ", newer than the version "
                    + std::to_string(target) + " this application knows.");
        return version;
    };

    // The read-only look comes first, so a newer or damaged file is refused before the read-write
    // open can change anything beside it.
    if (auto inspected = inspectFile(); inspected.isError())
        return inspected.error();
    if (auto opened = openDatabase(); opened.isError())
        return opened.error();
    // Most opens find the file as it should be and take no write lock.
    auto version = checkVersion();
    if (version.isError())
        return version.error();
    bool isNewFile = false;
    // With apply false nothing is written; the pass only reports whether tables, columns or
    // indexes are missing.
    auto needsChanges = applySchema(isNewFile, false);
    if (needsChanges.isError())
        return needsChanges.error();
    if (!*needsChanges && *version == target)
        return {};

    // Rolls back, bumps the generation so readers drop rows read during the attempt, and wraps the
    // error; a newer version is passed through unwrapped so callers can tell it apart.
    auto failed = [&](const Error& error) -> Error {
        static_cast<void>(execute("ROLLBACK", StoreErrorCode::MigrationFailed));
        bumpGeneration();
        if (error.code == static_cast<long long>(StoreErrorCode::SchemaVersionNewer))
            return error;
        return storeError(StoreErrorCode::MigrationFailed,
            "The store file could not be brought up to schema version " + std::to_string(target)
                + "; it was left as it was: " + error.localizedDescription,
            error.userInfo);
    };
    // IMMEDIATE takes the write lock at once, waiting up to the busy timeout, so no other writer
    // can change the file mid-migration.
    if (auto began = execute("BEGIN IMMEDIATE", StoreErrorCode::CannotOpen); began.isError())
        return began.error();
    // Another process may have prepared the file while this one waited.
    version = checkVersion();
    if (version.isError())
        return failed(version.error());
    // Runs again for real, and resets isNewFile from the file as it now stands.
    auto applied = applySchema(isNewFile, true);
    if (applied.isError())
        return failed(applied.error());
    // Only an existing file older than the target runs the block; a new file just gets its tables
    // and the version number.
    if (!isNewFile && *version < target && m_configuration.migrationBlock) {
        Migration migration(*this, static_cast<std::uint64_t>(*version));
        auto migrated = m_configuration.migrationBlock(migration, static_cast<std::uint64_t>(*version));
        if (migrated.isError())
            return failed(migrated.error());
        // The block can record an error on the Migration object while still returning success;
        // either way the migration fails.
        if (migration.error())
            return failed(*migration.error());
    }
    if (*version != target) {
        // A pragma takes no parameters; the number is ours, checked above.
        auto set = execute("PRAGMA user_version = " + std::to_string(target), StoreErrorCode::MigrationFailed);
        if (set.isError())
            return failed(set.error());
    }
    if (auto committed = execute("COMMIT", StoreErrorCode::MigrationFailed); committed.isError())
        return failed(committed.error());
    // Bumped after the commit so readers in this process fetch the migrated rows.
    bumpGeneration();
    return {};
}

ErrorOr<void> Store::inspectFile()
{
    const auto& path = m_configuration.filePath;
    struct stat st { };
    // A missing file is made by the read-write open, and whatever else
    // stands in its place is told by it.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // Remembered so that only an index made by the look below is removed afterwards.
    bool hadIndex = FileManager::exists(path + "-shm");
    auto look = [&](const std::string& name, int flags) -> ErrorOr<void> {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | flags, nullptr)
            != SQLITE_OK) {
            auto failure = SqliteStatement::error(db, StoreErrorCode::CannotOpen, "The store file cannot be opened");
            sqlite3_close_v2(db);
            return failure;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, BusyTimeoutMilliseconds);
        // Closing the last connection would otherwise fold the log into the file.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        auto verdict = [&]() -> ErrorOr<void> {
            std::int64_t version = 0;
            {
                auto pragma = SqliteStatement::prepare(db, "PRAGMA user_version");
                if (pragma.isError())
                    return storeError(StoreErrorCode::CannotOpen,
                        "The store file cannot be read: " + pragma.error().localizedDescription,
                        pragma.error().userInfo);
                auto& row = *pragma.value();
                if (row.step() != SqliteStatement::Row)
                    return SqliteStatement::error(db, StoreErrorCode::CannotOpen, "The store file cannot be read");
                version = row.columnInteger(0);
            }
            auto target = static_cast<std::int64_t>(m_configuration.schemaVersion);
            if (version > target)
                return storeError(StoreErrorCode::SchemaVersionNewer,
                    "The store file has schema version " + std::to_string(version) + ", newer than the version "
                        + std::to_string(target) + " this application knows.");
            // Reached only when the version is not newer, so a newer file is never walked page by
            // page.
            return checkIntegrity(db);
        }();
        sqlite3_close_v2(db);
        return verdict;
    };
    // Only these two findings stop the open here; every other failure of the look is left to the
    // read-write open.
    auto isVerdict = [](const Error& error) {
        return error.domain == StoreErrorDomain
            && (error.code == static_cast<long long>(StoreErrorCode::SchemaVersionNewer)
                || storeFaultOf(error) == StoreFault::Damaged);
    };

    // Without a log or journal beside it the file alone is the whole store,
    // and it is read as if on read-only media: a plain look at a file in
    // log mode would leave an empty log beside it (a newer version's file
    // stays as it is, and a damaged one is moved aside with what lies beside
    // it), and a folder that is not writable refuses the index a log needs.
    bool alone = !FileManager::exists(path + "-wal") && !FileManager::exists(path + "-journal");
    // immutable=1 tells SQLite the file cannot change, so it takes no locks and opens no log or
    // index beside it.
    auto verdict
        = alone ? look(URL::fileURLWithPath(path).absoluteString() + "?immutable=1", SQLITE_OPEN_URI) : look(path, 0);
    // The shared-memory index the look made: no connection had one, and
    // the next one rebuilds it from the log.
    if (!hadIndex) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing; a missing index is no
        // problem.
        std::filesystem::remove(path + "-shm", ec);
    }
    // What the read-only look could not tell (a log it may not read, a
    // locked file), the read-write open tells as before.
    if (verdict.isError() && isVerdict(verdict.error()))
        return verdict.error();
    return {};
}

// A file damaged past its first page opens and reads its version; only
// walking its pages tells.  A file too large to walk in the time allowed is
// taken as whole.
ErrorOr<void> Store::checkIntegrity(sqlite3* db)
{
    struct stat st { };
    // A file that cannot be examined is not checked; the open that follows reports what is wrong.
    if (::stat(m_configuration.filePath.c_str(), &st) != 0)
        return {};
    // A file changed since (by another process, or by hand) is checked again.
    FileIdentity identity { static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
    // The same unchanged file already passed once, so it is not walked again.
    if (m_file->checkedFile() == identity)
        return {};

    auto deadline = std::chrono::steady_clock::now() + IntegrityCheckTimeLimit;
    // SQLite calls the handler every 1000 virtual-machine steps, and a nonzero return interrupts
    // the check. The handler points at the local deadline, so every path below removes it before
    // returning.
    sqlite3_progress_handler(
        db, 1000,
        [](void* context) -> int {
            return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(context);
        },
        &deadline);
    std::vector<std::string> problems;
    int rc = SQLITE_OK;
    {
        // quick_check skips matching index contents against their tables, and the argument stops
        // it after ten problems.
        auto check = SqliteStatement::prepare(db, "PRAGMA quick_check(10)");
        if (check.isError()) {
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
            return storeError(StoreErrorCode::CannotOpen,
                "The store file cannot be read: " + check.error().localizedDescription, check.error().userInfo);
        }
        auto& row = *check.value();
        while ((rc = row.step()) == SqliteStatement::Row)
            problems.push_back(row.columnText(0));
        // An interrupt is the time limit, not a failure; every other code except done is.
        if (rc != SqliteStatement::Done && rc != SQLITE_INTERRUPT) {
            auto failure = SqliteStatement::error(db, StoreErrorCode::CannotOpen, "The store file cannot be read");
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
            return failure;
        }
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    // A clean file answers a single "ok" row; an interrupted check is taken as whole and
    // remembered too.
    if (rc == SQLITE_INTERRUPT || (problems.size() == 1 && problems.front() == "ok")) {
        m_file->checkedFile() = identity;
        return {};
    }
    std::string message;
    for (const auto& problem : problems)
        message += (message.empty() ? "" : "; ") + problem;
    ValueDictionary info;
    // userInfo carries the same keys SqliteStatement::error uses: sqliteCode, sqliteMessage and
    // path.
    info["sqliteCode"] = Value(SQLITE_CORRUPT);
    info["sqliteMessage"] = Value(message);
    info["path"] = Value(m_configuration.filePath);
    auto failure = storeError(StoreErrorCode::CannotOpen,
        "The store file is damaged: " + info["sqliteMessage"].toString(), Value(std::move(info)));
    // Reported here because this Error is built directly and not through SqliteStatement::error.
    reportStoreDamage(m_configuration.filePath, failure);
    return failure;
}

bool Store::isReadOnly() const
{
    // sqlite3_db_readonly answers 1 for read-only, 0 for writable and -1 for no such database;
    // only 1 counts, and a closed handle is not read-only.
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

ErrorOr<std::string> Store::resetDamagedFile(const StoreConfiguration& configuration)
{
    const auto& path = configuration.filePath;
    // The copy is made before anything is changed; its path is what this returns on success.
    auto aside = FileManager::copyAsideAsDamaged(path);
    if (aside.isError())
        return aside.error();
    // Committed pages not yet written back live in the log; the copy needs them.
    if (FileManager::exists(path + "-wal")) {
        std::error_code ec;
        std::filesystem::copy_file(path + "-wal", aside.value() + "-wal", ec);
        if (ec)
            return FileManager::errorFromErrno(ec.value(), "copy", path + "-wal");
    }

    sqlite3* db = nullptr;
    // Opened without CREATE: a file that vanished meanwhile fails here rather than being made
    // empty.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, BusyTimeoutMilliseconds);
        // Forgetting every table leaves the damaged pages unreferenced, and
        // VACUUM then writes a file without them.  Neither needs the
        // exclusive lock that the handles of other threads keep it from.
        rc = sqlite3_exec(db,
            "BEGIN IMMEDIATE; PRAGMA writable_schema = ON; DELETE FROM sqlite_schema; "
            "PRAGMA writable_schema = OFF; PRAGMA user_version = 0; COMMIT",
            nullptr, nullptr, nullptr);
        // Rolled back only while the transaction is still open, which sqlite3_get_autocommit
        // tells.
        if (rc != SQLITE_OK && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        // VACUUM runs after the commit, since SQLite refuses it inside a transaction.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        auto failure
            = SqliteStatement::error(db, StoreErrorCode::CannotOpen, "The damaged store file cannot be emptied");
        sqlite3_close_v2(db);
        return failure;
    }
    sqlite3_close_v2(db);
    // Reopening through open creates the configured tables in the emptied file; the handle is
    // released when this returns.
    auto fresh = open(configuration);
    if (fresh.isError())
        return fresh.error();
    return aside;
}

// Compares the file's tables, columns and indexes with the configured
// classes; with `apply`, creates what is missing.  Returns whether anything
// was (or would be) missing.  Columns the classes no longer declare stay.
ErrorOr<bool> Store::applySchema(bool& isNewFile, bool apply)
{
    // std::less<> lets the sets be searched with a string_view as well as a string.
    std::set<std::string, std::less<>> tables, indexes;
    {
        auto list = statement("SELECT type, name FROM sqlite_schema WHERE type IN ('table', 'index')");
        if (list.isError())
            return list.error();
        auto& row = *list.value();
        int rc;
        while ((rc = row.step()) == SqliteStatement::Row)
            (row.columnText(0) == "table" ? tables : indexes).insert(row.columnText(1));
        row.reset();
        // Any ending other than done, such as a file that is not a database, is reported as "not a
        // store".
        if (rc != SqliteStatement::Done)
            return SqliteStatement::error(m_db, StoreErrorCode::CannotOpen, "The file is not a store");
    }
    // New unless some configured class already has a table; a file holding only unrelated tables
    // counts as new, so no migration block runs for it.
    isNewFile = true;
    for (const auto& info : m_classes) {
        if (tables.contains(info.schema->className()))
            isNewFile = false;
    }

    bool changes = false;
    // Each statement marks a change before checking `apply`, which is how the dry pass answers
    // without writing.
    auto run = [&](const std::string& sql) -> ErrorOr<void> {
        changes = true;
        if (!apply)
            return {};
        return execute(sql, StoreErrorCode::MigrationFailed);
    };
    auto ensureIndex = [&](const std::string& name, bool unique, const std::string& table,
                           const std::string& columns) -> ErrorOr<void> {
        // An index is matched only by name; an existing one of that name is kept whatever columns
        // it covers.
        if (indexes.contains(name))
            return {};
        return run(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + quote(name) + " ON " + table + " ("
            + columns + ")");
    };

    for (const auto& info : m_classes) {
        const auto& schema = *info.schema;
        const auto& className = schema.className();
        if (!tables.contains(className)) {
            // AUTOINCREMENT keeps SQLite from reusing the identity of a deleted row, which links
            // and list rows still hold as plain integers.
            std::string sql = "CREATE TABLE " + info.table + " (_id INTEGER PRIMARY KEY AUTOINCREMENT";
            for (size_t p : info.columns)
                sql += ", " + info.columnName(p) + columnType(schema.property(p).type);
            if (auto created = run(sql + ")"); created.isError())
                return created.error();
        } else {
            std::set<std::string, std::less<>> columns;
            auto list = statement("SELECT name FROM pragma_table_info(?1)");
            if (list.isError())
                return list.error();
            auto& row = *list.value();
            row.bindText(1, className);
            while (row.step() == SqliteStatement::Row)
                columns.insert(row.columnText(0));
            row.reset();
            for (size_t p : info.columns) {
                const auto& property = schema.property(p);
                if (columns.contains(property.name))
                    continue;
                auto column = info.columnName(p);
                if (auto added = run("ALTER TABLE " + info.table + " ADD COLUMN " + column + columnType(property.type));
                    added.isError())
                    return added.error();
                // Defaults are bound like every other value, not written into
                // the table's definition.
                auto defaultField = property.defaultField();
                // Nothing to fill in the dry pass or for a property without a default; optional
                // properties stay NULL in older rows.
                if (!apply || std::holds_alternative<std::monostate>(defaultField))
                    continue;
                // ALTER TABLE leaves the new column NULL in every existing row, so each row gets
                // the default here.
                auto fill = statement("UPDATE " + info.table + " SET " + column + " = ?1");
                if (fill.isError())
                    return fill.error();
                fill.value()->bindField(1, defaultField);
                if (auto filled = fill.value()->run(StoreErrorCode::MigrationFailed, "Filling a new column failed");
                    filled.isError())
                    return filled.error();
            }
        }
        if (auto key = schema.primaryKeyIndex()) {
            // A unique index named Class:primaryKey; its violation is what addRecursive turns into
            // PrimaryKeyExists.
            auto made = ensureIndex(className + ":primaryKey", true, info.table, info.columnName(*key));
            if (made.isError())
                return made.error();
        }
        for (size_t p = 0; p < schema.properties().size(); ++p) {
            const auto& property = schema.property(p);
            auto name = className + "." + property.name;
            if (property.type == PropertyType::Link) {
                // Indexes the link column so that deleteObject's NULL-ing by target finds rows
                // without a full scan.
                if (auto made = ensureIndex(name + ":link", false, info.table, info.columnName(p)); made.isError())
                    return made.error();
            } else if (property.type == PropertyType::List) {
                if (!tables.contains(name)) {
                    // One row per list member: the owner's identity, an ordering position and the
                    // member's identity.
                    auto created = run("CREATE TABLE " + info.listTable(p)
                        + " (_id INTEGER PRIMARY KEY, owner INTEGER NOT NULL, position INTEGER NOT NULL,"
                          " target INTEGER NOT NULL)");
                    if (created.isError())
                        return created.error();
                }
                // owner, position serves reading a list in order and shifting positions on insert;
                // the target index serves deleteObject.
                if (auto made = ensureIndex(name + ":owner", false, info.listTable(p), "owner, position");
                    made.isError())
                    return made.error();
                if (auto made = ensureIndex(name + ":target", false, info.listTable(p), "target"); made.isError())
                    return made.error();
            }
        }
    }
    return changes;
}

// MARK: Statements and transactions

ErrorOr<SqliteStatement*> Store::statement(const std::string& sql)
{
    if (!m_db)
        return storeError(StoreErrorCode::CannotOpen, "The store handle is closed.");
    // Keyed by the full SQL text, so each distinct text, such as each combination of filters,
    // keeps its own statement.
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->second.get();
    auto prepared = SqliteStatement::prepare(m_db, sql);
    if (prepared.isError())
        return prepared.error();
    auto raw = prepared.value().get();
    // The cache owns the statement; the raw pointer stays valid until close clears the cache.
    // Callers sharing one SQL text share one statement, so each must reset it before another use.
    m_statements.emplace(sql, prepared.releaseValue());
    return raw;
}

ErrorOr<void> Store::execute(const std::string& sql, StoreErrorCode failureCode)
{
    auto prepared = statement(sql);
    // A failed prepare is relabeled with the caller's code, keeping its message and userInfo.
    if (prepared.isError())
        return storeError(failureCode, prepared.error().localizedDescription, prepared.error().userInfo);
    return prepared.value()->run(failureCode, "A store statement failed");
}

ErrorOr<void> Store::requireWriteTransaction() const
{
    if (!m_inWriteTransaction)
        return storeError(
            StoreErrorCode::NotInWriteTransaction, "Stored records change only inside a write transaction.");
    return {};
}

Error Store::failTransaction(Error error)
{
    // Only the first failure is kept; commit then rolls the whole transaction back. Outside a
    // transaction the error just passes through.
    if (m_inWriteTransaction && !m_transactionError)
        m_transactionError = error;
    return error;
}

std::uint64_t Store::generation() const
{
    return m_file->generation();
}

void Store::bumpGeneration()
{
    m_file->bumpGeneration();
}

ErrorOr<void> Store::beginWriteTransaction()
{
    if (m_inWriteTransaction)
        return storeError(StoreErrorCode::AlreadyInWriteTransaction, "A write transaction is already open.");
    // IMMEDIATE takes the write lock up front, so later writes in the transaction do not fail with
    // busy partway through.
    if (auto began = execute("BEGIN IMMEDIATE", StoreErrorCode::WriteFailed); began.isError())
        return began.error();
    m_inWriteTransaction = true;
    // Drops any error left from an earlier transaction.
    m_transactionError.reset();
    return {};
}

ErrorOr<void> Store::commitWriteTransaction()
{
    if (auto inWrite = requireWriteTransaction(); inWrite.isError())
        return inWrite.error();
    // A write failed earlier, so nothing is committed: the transaction is rolled back and reported
    // as CommitFailed.
    if (m_transactionError) {
        auto failure = *m_transactionError;
        cancelWriteTransaction();
        return storeError(StoreErrorCode::CommitFailed,
            "The transaction was rolled back because a write failed: " + failure.localizedDescription,
            failure.userInfo);
    }
    auto committed = execute("COMMIT", StoreErrorCode::CommitFailed);
    if (committed.isError()) {
        // A failed COMMIT, a busy one for instance, can leave the transaction open; it is rolled
        // back only when still inside one.
        if (m_db && !sqlite3_get_autocommit(m_db))
            static_cast<void>(execute("ROLLBACK", StoreErrorCode::CommitFailed));
        m_inWriteTransaction = false;
        // Readers may have seen rows that are now rolled back; the bump makes them fetch again.
        bumpGeneration();
        return committed.error();
    }
    m_inWriteTransaction = false;
    // Readers that refreshed between our writes and the commit saw the old
    // rows; bumping again makes them read the committed ones.
    bumpGeneration();
    m_file->didCommit();
    return {};
}

void Store::cancelWriteTransaction()
{
    if (!m_inWriteTransaction)
        return;
    // A failed rollback is only logged; the handle still leaves transaction state so that a new
    // transaction can begin.
    if (auto rolledBack = execute("ROLLBACK", StoreErrorCode::WriteFailed); rolledBack.isError())
        logStoreError(rolledBack.error());
    m_inWriteTransaction = false;
    m_transactionError.reset();
    bumpGeneration();
}

ErrorOr<void> Store::transactionWithBlock(const std::function<ErrorOr<void>()>& block)
{
    if (auto began = beginWriteTransaction(); began.isError())
        return began.error();
    // A failing block cancels everything it wrote; write errors that it ignored still make commit
    // fail through m_transactionError.
    if (auto result = block(); result.isError()) {
        cancelWriteTransaction();
        return result.error();
    }
    return commitWriteTransaction();
}

// MARK: Reading

const Store::ClassInfo* Store::classInfo(const ObjectSchema& schema) const
{
    auto info = classInfo(schema.className());
    // Both name and schema object must match, so another schema object under a configured name is
    // not accepted.
    return info && info->schema == &schema ? info : nullptr;
}

const Store::ClassInfo* Store::classInfo(std::string_view className) const
{
    for (const auto& info : m_classes) {
        // A linear scan over the configured classes.
        if (info.schema->className() == className)
            return &info;
    }
    return nullptr;
}

std::shared_ptr<StoredObject> Store::objectFromRow(
    const ClassInfo& info, SqliteStatement& row, std::uint64_t generation, const std::shared_ptr<Store>& self)
{
    // Column 0 is the identity; properties follow from column 1 in the order of `columns`.
    auto object = info.schema->makeObject();
    object->m_store = self;
    object->m_identity = row.columnInteger(0);
    int column = 1;
    for (size_t p : info.columns)
        object->m_fields[p] = row.columnField(column++, info.schema->property(p).type);
    // List fields stay empty; members are read on demand through listMembers.
    for (size_t p : info.lists)
        object->m_fields[p] = std::monostate {};
    object->m_generation = generation;
    return object;
}

std::shared_ptr<StoredObject> Store::objectWithIdentity(const ClassInfo& info, std::int64_t identity)
{
    // One cached statement per class, because the text is the same for every identity.
    auto select = statement(info.selectSql + " WHERE t._id = ?1");
    if (select.isError()) {
        logStoreError(select.error());
        return nullptr;
    }
    auto& row = *select.value();
    // Read before the row, as in reloadObject. No row, or a failing step, gives null.
    auto generation = this->generation();
    row.bindInteger(1, identity);
    std::shared_ptr<StoredObject> object;
    if (row.step() == SqliteStatement::Row)
        object = objectFromRow(info, row, generation, shared_from_this());
    row.reset();
    return object;
}

void Store::reloadObject(const StoredObject& object)
{
    // The record's class must be configured; the record was read or added by this store.
    auto info = classInfo(*object.m_schema);
    auto select = statement(info->selectSql + " WHERE t._id = ?1");
    if (select.isError()) {
        logStoreError(select.error());
        return;
    }
    auto& row = *select.value();
    // Read before the row, so a commit landing in between is seen next time.
    auto generation = this->generation();
    row.bindInteger(1, object.m_identity);
    int rc = row.step();
    if (rc == SqliteStatement::Row) {
        int column = 1;
        for (size_t p : info->columns)
            object.m_fields[p] = row.columnField(column++, info->schema->property(p).type);
        object.m_invalidated = false;
        object.m_generation = generation;
    } else if (rc == SqliteStatement::Done) {
        for (size_t p = 0; p < object.m_fields.size(); ++p) {
            const auto& property = info->schema->property(p);
            object.m_fields[p] = property.type == PropertyType::List ? FieldValue {} : info->schema->defaultFields()[p];
        }
        object.m_invalidated = true;
        object.m_generation = generation;
    } else {
        // Any other code leaves the record as it was and is only logged.
        logStoreError(SqliteStatement::error(m_db, StoreErrorCode::WriteFailed, "Reading a stored record failed"));
    }
    row.reset();
}

std::shared_ptr<StoredObject> Store::objectForPrimaryKey(const ObjectSchema& schema, const Value& key)
{
    auto info = classInfo(schema);
    // Null when the class is not configured here or has no primary key.
    if (!info || !schema.primaryKeyIndex())
        return nullptr;
    // A key that cannot be converted to the key property's kind matches no record.
    auto field = schema.property(*schema.primaryKeyIndex()).fieldFromValue(key);
    if (field.isError())
        return nullptr;
    // IS instead of = lets a null key match a row whose key is NULL.
    auto select = statement(info->selectSql + " WHERE t." + info->columnName(*schema.primaryKeyIndex()) + " IS ?1");
    if (select.isError()) {
        logStoreError(select.error());
        return nullptr;
    }
    auto& row = *select.value();
    auto generation = this->generation();
    row.bindField(1, field.value());
    std::shared_ptr<StoredObject> object;
    if (row.step() == SqliteStatement::Row)
        object = objectFromRow(*info, row, generation, shared_from_this());
    row.reset();
    return object;
}

ResultsBase Store::allObjects(const ObjectSchema& schema)
{
    // An unconfigured class gives results that carry the error and always count zero.
    if (!classInfo(schema))
        return ResultsBase(shared_from_this(), &schema,
            storeError(StoreErrorCode::InvalidObject,
                "The class \"" + schema.className() + "\" is not in this store's configuration."));
    return ResultsBase(shared_from_this(), &schema);
}

ErrorOr<std::vector<std::shared_ptr<StoredObject>>> Store::query(const ResultsBase& results)
{
    // Filters age = 3 and nickname = null, sorted by name descending, give WHERE t."age" = ?1 AND
    // t."nickname" IS NULL ORDER BY t."name" DESC, t._id.
    auto info = classInfo(*results.m_schema);
    std::string sql = info->selectSql;
    int parameter = 1;
    bool first = true;
    for (const auto& filter : results.m_filters) {
        sql += (first ? " WHERE t." : " AND t.") + info->columnName(filter.property);
        first = false;
        // A null filter takes no parameter, so parameter numbers skip it; the binding loop below
        // skips the same filters in the same order.
        if (std::holds_alternative<std::monostate>(filter.value)) {
            sql += " IS NULL";
        } else {
            sql += " = ?" + std::to_string(parameter);
            ++parameter;
        }
    }
    sql += " ORDER BY ";
    if (results.m_sort)
        sql += "t." + info->columnName(results.m_sort->property) + (results.m_sort->ascending ? " ASC, " : " DESC, ");
    // _id always comes last, so rows that tie on the sort key keep insertion order and unsorted
    // results come in insertion order.
    sql += "t._id";
    auto select = statement(sql);
    if (select.isError())
        return select.error();
    auto& row = *select.value();
    parameter = 1;
    for (const auto& filter : results.m_filters) {
        if (!std::holds_alternative<std::monostate>(filter.value))
            row.bindField(parameter++, filter.value);
    }
    // Read before stepping, so a commit landing while rows are read is seen on the next snapshot.
    auto generation = this->generation();
    auto self = shared_from_this();
    std::vector<std::shared_ptr<StoredObject>> objects;
    int rc;
    while ((rc = row.step()) == SqliteStatement::Row)
        objects.push_back(objectFromRow(*info, row, generation, self));
    row.reset();
    if (rc != SqliteStatement::Done)
        return SqliteStatement::error(m_db, StoreErrorCode::WriteFailed, "A query failed");
    return objects;
}

ErrorOr<std::vector<std::shared_ptr<StoredObject>>> Store::listMembers(const StoredObject& owner, size_t property)
{
    auto info = classInfo(*owner.m_schema);
    auto target = classInfo(owner.m_schema->property(property).targetClass);
    // The inner join drops any list entry whose member row no longer exists; members come back in
    // position order.
    auto select = statement(target->selectSql + " JOIN " + info->listTable(property)
        + " AS l ON l.target = t._id WHERE l.owner = ?1 ORDER BY l.position");
    if (select.isError())
        return select.error();
    auto& row = *select.value();
    row.bindInteger(1, owner.m_identity);
    auto generation = this->generation();
    auto self = shared_from_this();
    std::vector<std::shared_ptr<StoredObject>> objects;
    int rc;
    while ((rc = row.step()) == SqliteStatement::Row)
        objects.push_back(objectFromRow(*target, row, generation, self));
    row.reset();
    if (rc != SqliteStatement::Done)
        return SqliteStatement::error(m_db, StoreErrorCode::WriteFailed, "Reading a list failed");
    return objects;
}

// MARK: Writing

ErrorOr<void> Store::addObject(const std::shared_ptr<StoredObject>& object)
{
    return add(object, false);
}

ErrorOr<void> Store::addOrUpdateObject(const std::shared_ptr<StoredObject>& object)
{
    return add(object, true);
}

ErrorOr<void> Store::add(const std::shared_ptr<StoredObject>& object, bool update)
{
    if (auto inWrite = requireWriteTransaction(); inWrite.isError())
        return inWrite.error();
    if (!object)
        return storeError(StoreErrorCode::InvalidObject, "No record was given to add.");
    // A record already stored by this handle needs no writing; one from another handle or already
    // deleted is refused.
    if (object->isManaged()) {
        if (object->m_store.get() != this || object->isInvalidated())
            return storeError(
                StoreErrorCode::InvalidObject, "The record belongs to another store handle or was deleted.");
        return {};
    }

    // An update may overwrite rows that existed before, which only a
    // savepoint can restore; a plain add only inserts, and undoing it means
    // deleting what it inserted, which costs nothing when nothing fails.
    if (update) {
        if (auto saved = execute("SAVEPOINT addOrUpdate", StoreErrorCode::WriteFailed); saved.isError())
            return failTransaction(saved.error());
    }
    AddContext context;
    context.update = update;
    ErrorOr<void> result;
    // Writes every row, recursing through links and lists. A link to a record still being written
    // is left NULL and queued in pendingLinks.
    if (auto added = addRecursive(object, context); added.isError())
        result = added.error();
    // Every row of the graph exists now. For A linking B linking A, B was written first with its
    // link NULL; with B = 7 and A = 8, this sets B's link to 8 where _id = 7.
    for (size_t i = 0; !result.isError() && i < context.pendingLinks.size(); ++i) {
        const auto& link = context.pendingLinks[i];
        auto set = statement(
            "UPDATE " + link.info->table + " SET " + link.info->columnName(link.property) + " = ?1 WHERE _id = ?2");
        if (set.isError()) {
            result = set.error();
            break;
        }
        set.value()->bindInteger(1, context.identityOf(*link.target));
        set.value()->bindInteger(2, link.owner);
        if (auto ran = set.value()->run(StoreErrorCode::WriteFailed, "Writing a link failed"); ran.isError())
            result = ran.error();
    }
    // Members get positions 0, 1, 2 and so on in their vector order.
    for (size_t i = 0; !result.isError() && i < context.pendingLists.size(); ++i) {
        const auto& list = context.pendingLists[i];
        auto insert = statement(
            "INSERT INTO " + list.info->listTable(list.property) + " (owner, position, target) VALUES (?1, ?2, ?3)");
        if (insert.isError()) {
            result = insert.error();
            break;
        }
        for (size_t position = 0; position < list.members.size(); ++position) {
            insert.value()->bindInteger(1, list.owner);
            insert.value()->bindInteger(2, static_cast<std::int64_t>(position));
            insert.value()->bindInteger(3, context.identityOf(*list.members[position]));
            if (auto ran = insert.value()->run(StoreErrorCode::WriteFailed, "Writing a list failed"); ran.isError()) {
                result = ran.error();
                break;
            }
        }
    }

    if (result.isError()) {
        // An update restores every row it may have changed from the savepoint; a plain add deletes
        // the rows it inserted.
        if (update) {
            auto restored = execute("ROLLBACK TO addOrUpdate", StoreErrorCode::WriteFailed);
            if (restored.isError())
                failTransaction(restored.error());
        } else {
            undoAdd(context);
        }
    }
    // ROLLBACK TO leaves the savepoint in place, so RELEASE runs after success and failure alike.
    if (update) {
        if (auto released = execute("RELEASE addOrUpdate", StoreErrorCode::WriteFailed); released.isError())
            failTransaction(released.error());
    }
    // Bumped even on failure, since rows may have been written and undone meanwhile.
    bumpGeneration();
    if (result.isError())
        return result.error();

    auto generation = this->generation();
    auto self = shared_from_this();
    // Only after success do the in-memory records change. List fields are emptied because they are
    // read back from their tables, and link pointers become identities, or NULL when no record was
    // linked.
    for (auto& [added, info] : context.added) {
        for (size_t p = 0; p < added->m_fields.size(); ++p) {
            auto type = info->schema->property(p).type;
            if (type == PropertyType::List) {
                added->m_fields[p] = std::monostate {};
            } else if (type == PropertyType::Link) {
                auto target = std::get_if<std::shared_ptr<StoredObject>>(&added->m_fields[p]);
                if (target && *target)
                    added->m_fields[p] = context.identityOf(**target);
                else if (target)
                    added->m_fields[p] = std::monostate {};
            }
        }
        added->m_store = self;
        // Every record in `added` has an entry in `identities`, so this lookup never inserts one.
        added->m_identity = context.identities[added.get()];
        added->m_generation = generation;
        added->m_invalidated = false;
    }
    return {};
}

ErrorOr<std::int64_t> Store::addRecursive(const std::shared_ptr<StoredObject>& object, AddContext& context)
{
    // A stored record is linked by its identity and not written again.
    if (object->isManaged()) {
        if (object->m_store.get() != this)
            return storeError(StoreErrorCode::InvalidObject, "The record belongs to another store handle.");
        if (object->isInvalidated())
            return storeError(StoreErrorCode::InvalidObject, "The record was deleted.");
        return object->m_identity;
    }
    // Already reached in this add: its identity, or 0 while its row is still unwritten, which ends
    // a cycle.
    if (auto it = context.identities.find(object.get()); it != context.identities.end())
        return it->second;
    const ObjectSchema& schema = object->objectSchema();
    auto info = classInfo(schema);
    if (!info)
        return storeError(StoreErrorCode::InvalidObject,
            "The class \"" + schema.className() + "\" is not in this store's configuration.");
    // Marked before recursing, so a cycle back to this record stops at the lookup above.
    context.identities[object.get()] = 0;

    auto checkClass = [&](const StoredObject& member, size_t p) -> ErrorOr<void> {
        if (member.objectSchema().className() != schema.property(p).targetClass)
            return storeError(StoreErrorCode::InvalidProperty,
                "The property \"" + schema.property(p).name + "\" holds a \"" + member.objectSchema().className()
                    + "\" record instead of \"" + schema.property(p).targetClass + "\".");
        return {};
    };
    // Linked records first, so that this row can be written with their identities.
    for (size_t p : info->columns) {
        if (schema.property(p).type != PropertyType::Link)
            continue;
        auto target = std::get_if<std::shared_ptr<StoredObject>>(&object->m_fields[p]);
        if (!target || !*target)
            continue;
        if (auto checked = checkClass(**target, p); checked.isError())
            return checked.error();
        // Written first, so this row can be inserted with their identities already known.
        if (auto added = addRecursive(*target, context); added.isError())
            return added.error();
    }

    std::int64_t existing = 0;
    // An update looks up the existing row by primary key, with IS so that a NULL key can match.
    if (context.update && schema.primaryKeyIndex()) {
        auto key = *schema.primaryKeyIndex();
        auto find = statement("SELECT _id FROM " + info->table + " WHERE " + info->columnName(key) + " IS ?1");
        if (find.isError())
            return find.error();
        find.value()->bindField(1, object->m_fields[key]);
        if (find.value()->step() == SqliteStatement::Row)
            existing = find.value()->columnInteger(0);
        find.value()->reset();
    }

    std::int64_t identity = existing;
    // Written when new, or when existing and the class has columns to rewrite; an existing class
    // with only lists keeps its row as it is.
    if (!existing || !info->updateSql.empty()) {
        auto write = statement(existing ? info->updateSql : info->insertSql);
        if (write.isError())
            return write.error();
        auto& row = *write.value();
        // Only links this row queues get its identity as their owner.
        auto firstPendingLink = context.pendingLinks.size();
        int parameter = 1;
        for (size_t p : info->columns) {
            const auto& field = object->m_fields[p];
            if (auto target = std::get_if<std::shared_ptr<StoredObject>>(&field)) {
                auto targetIdentity = *target ? context.identityOf(**target) : 0;
                if (targetIdentity)
                    row.bindInteger(parameter, targetIdentity);
                else
                    row.bindNull(parameter);
                // A target whose row is still unwritten goes NULL now and is written once every
                // row exists.
                if (*target && !targetIdentity)
                    context.pendingLinks.push_back({ info, 0, p, target->get() });
            } else {
                row.bindField(parameter, field);
            }
            ++parameter;
        }
        if (existing)
            row.bindInteger(parameter, existing);
        int rc = row.step();
        if (rc != SqliteStatement::Done) {
            // A unique violation can only come from the primary key index, so it is reported with
            // the key's value.
            auto failure = isUniqueViolation(rc)
                ? storeError(StoreErrorCode::PrimaryKeyExists,
                    "A \"" + schema.className() + "\" record with the primary key "
                        + schema.property(*schema.primaryKeyIndex())
                              .valueFromField(object->m_fields[*schema.primaryKeyIndex()])
                              .description()
                        + " is already stored.")
                : SqliteStatement::error(m_db, StoreErrorCode::WriteFailed, "Writing a record failed");
            row.reset();
            return failure;
        }
        row.reset();
        if (!existing) {
            // The new row's identity, taken before any other insert on this connection.
            identity = sqlite3_last_insert_rowid(m_db);
            context.inserted.emplace_back(info, identity);
        }
        for (auto i = firstPendingLink; i < context.pendingLinks.size(); ++i)
            context.pendingLinks[i].owner = identity;
    }
    context.identities[object.get()] = identity;
    context.added.emplace_back(object, info);

    for (size_t p = 0; p < schema.properties().size(); ++p) {
        if (schema.property(p).type != PropertyType::List)
            continue;
        // An existing row's list rows are cleared, then rebuilt from the record's vector.
        if (existing) {
            auto clear = statement("DELETE FROM " + info->listTable(p) + " WHERE owner = ?1");
            if (clear.isError())
                return clear.error();
            clear.value()->bindInteger(1, existing);
            if (auto ran = clear.value()->run(StoreErrorCode::WriteFailed, "Clearing a list failed"); ran.isError())
                return ran.error();
        }
        auto members = std::get_if<std::vector<std::shared_ptr<StoredObject>>>(&object->m_fields[p]);
        if (!members || members->empty())
            continue;
        for (auto& member : *members) {
            if (!member)
                return storeError(StoreErrorCode::InvalidObject, "A list holds no record.");
            if (auto checked = checkClass(*member, p); checked.isError())
                return checked.error();
            if (auto added = addRecursive(member, context); added.isError())
                return added.error();
        }
        // The list rows are queued, since members inside a cycle may not have identities yet.
        context.pendingLists.push_back({ info, identity, p, *members });
    }
    return identity;
}

void Store::undoAdd(AddContext& context)
{
    // Rows go in reverse order of insertion. A failing deletion is recorded on the transaction and
    // the rest still run.
    for (auto it = context.inserted.rbegin(); it != context.inserted.rend(); ++it) {
        auto [info, identity] = *it;
        std::vector<std::string> deletions { "DELETE FROM " + info->table + " WHERE _id = ?1" };
        for (size_t p = 0; p < info->schema->properties().size(); ++p) {
            if (info->schema->property(p).type == PropertyType::List)
                deletions.push_back("DELETE FROM " + info->listTable(p) + " WHERE owner = ?1");
        }
        for (const auto& sql : deletions) {
            auto deletion = statement(sql);
            if (deletion.isError()) {
                failTransaction(deletion.error());
                continue;
            }
            deletion.value()->bindInteger(1, identity);
            if (auto ran = deletion.value()->run(StoreErrorCode::WriteFailed, "Undoing an add failed"); ran.isError())
                failTransaction(ran.error());
        }
    }
}

ErrorOr<std::int64_t> Store::identityForLink(const std::shared_ptr<StoredObject>& object)
{
    if (!object->isManaged()) {
        // An unstored target is added as a plain add inside the same transaction.
        if (auto added = add(object, false); added.isError())
            return added.error();
    } else if (object->m_store.get() != this || object->isInvalidated()) {
        return storeError(StoreErrorCode::InvalidObject, "The record belongs to another store handle or was deleted.");
    }
    return object->m_identity;
}

ErrorOr<void> Store::updateField(StoredObject& object, size_t property, FieldValue value)
{
    if (auto inWrite = requireWriteTransaction(); inWrite.isError())
        return inWrite.error();
    const auto& schema = *object.m_schema;
    auto info = classInfo(schema);
    const auto& declared = schema.property(property);
    if (declared.type == PropertyType::List)
        return storeError(StoreErrorCode::InvalidProperty, "A list is changed through its own operations.");
    // Setting the key to its current value is accepted as a no-op; any other value is refused.
    if (schema.primaryKeyIndex() == property) {
        if (value == object.field(property))
            return {};
        return storeError(StoreErrorCode::InvalidProperty,
            "The primary key \"" + declared.name + "\" of a stored record cannot change.");
    }
    if (auto target = std::get_if<std::shared_ptr<StoredObject>>(&value)) {
        // A null pointer clears the link; a record is first checked for its class, then stored if
        // needed, and linked by identity.
        if (!*target) {
            value = std::monostate {};
        } else {
            if ((*target)->objectSchema().className() != declared.targetClass)
                return storeError(StoreErrorCode::InvalidProperty,
                    "The property \"" + declared.name + "\" links to \"" + declared.targetClass + "\" records.");
            auto identity = identityForLink(*target);
            if (identity.isError())
                return identity.error();
            value = *identity;
        }
    }
    auto write = statement("UPDATE " + info->table + " SET " + info->columnName(property) + " = ?1 WHERE _id = ?2");
    if (write.isError())
        return failTransaction(write.error());
    write.value()->bindField(1, value);
    write.value()->bindInteger(2, object.m_identity);
    if (auto ran = write.value()->run(StoreErrorCode::WriteFailed, "Writing a property failed"); ran.isError())
        return failTransaction(ran.error());
    // The in-memory field changes only after the row was written.
    object.m_fields[property] = std::move(value);
    bumpGeneration();
    return {};
}

ErrorOr<void> Store::deleteObject(const std::shared_ptr<StoredObject>& object, DeleteRule rule)
{
    if (auto inWrite = requireWriteTransaction(); inWrite.isError())
        return inWrite.error();
    if (!object || object->m_store.get() != this)
        return storeError(StoreErrorCode::InvalidObject, "The record is not stored by this handle.");
    if (object->isInvalidated())
        return storeError(StoreErrorCode::InvalidObject, "The record was already deleted.");

    auto run = [&](const std::string& sql, std::int64_t identity) -> ErrorOr<void> {
        auto prepared = statement(sql);
        if (prepared.isError())
            return prepared.error();
        prepared.value()->bindInteger(1, identity);
        return prepared.value()->run(StoreErrorCode::WriteFailed, "Deleting a record failed");
    };

    // Victims start with the record itself. With DeleteListMembers the walk adds list members
    // breadth-first, and `seen` stops cycles: A listing B and C, with B listing A, gives A, B, C.
    std::vector<std::pair<const ClassInfo*, std::int64_t>> victims { { classInfo(*object->m_schema),
        object->m_identity } };
    std::set<std::pair<const ClassInfo*, std::int64_t>> seen(victims.begin(), victims.end());
    for (size_t i = 0; rule == DeleteRule::DeleteListMembers && i < victims.size(); ++i) {
        auto [info, identity] = victims[i];
        for (size_t p = 0; p < info->schema->properties().size(); ++p) {
            const auto& property = info->schema->property(p);
            if (property.type != PropertyType::List)
                continue;
            auto members = statement("SELECT target FROM " + info->listTable(p) + " WHERE owner = ?1");
            if (members.isError())
                return failTransaction(members.error());
            auto& row = *members.value();
            row.bindInteger(1, identity);
            auto target = classInfo(property.targetClass);
            while (row.step() == SqliteStatement::Row) {
                std::pair<const ClassInfo*, std::int64_t> member { target, row.columnInteger(0) };
                if (seen.insert(member).second)
                    victims.push_back(member);
            }
            row.reset();
        }
    }

    // For each victim, the row and its own list rows go, links pointing at it become NULL, and
    // list entries naming it elsewhere are removed.
    for (auto [info, identity] : victims) {
        std::vector<std::string> statements { "DELETE FROM " + info->table + " WHERE _id = ?1" };
        for (size_t p = 0; p < info->schema->properties().size(); ++p) {
            if (info->schema->property(p).type == PropertyType::List)
                statements.push_back("DELETE FROM " + info->listTable(p) + " WHERE owner = ?1");
        }
        for (auto [source, p] : info->incomingLinks)
            statements.push_back("UPDATE " + source->table + " SET " + source->columnName(p) + " = NULL WHERE "
                + source->columnName(p) + " = ?1");
        for (auto [source, p] : info->incomingLists)
            statements.push_back("DELETE FROM " + source->listTable(p) + " WHERE target = ?1");
        for (const auto& sql : statements) {
            if (auto ran = run(sql, identity); ran.isError()) {
                // Bumped before returning, since earlier statements already changed rows.
                bumpGeneration();
                return failTransaction(ran.error());
            }
        }
    }
    bumpGeneration();
    return {};
}

ErrorOr<void> Store::listInsert(
    StoredObject& owner, size_t property, const std::shared_ptr<StoredObject>& member, size_t index)
{
    if (auto inWrite = requireWriteTransaction(); inWrite.isError())
        return inWrite.error();
    auto info = classInfo(*owner.m_schema);
    const auto& declared = owner.m_schema->property(property);
    // A null member is refused along with a member of the wrong class.
    if (!member || member->objectSchema().className() != declared.targetClass)
        return storeError(StoreErrorCode::InvalidProperty,
            "The list \"" + declared.name + "\" holds \"" + declared.targetClass + "\" records.");
    auto table = info->listTable(property);

    std::vector<std::int64_t> positions;
    {
        auto select = statement("SELECT position FROM " + table + " WHERE owner = ?1 ORDER BY position");
        if (select.isError())
            return select.error();
        select.value()->bindInteger(1, owner.m_identity);
        while (select.value()->step() == SqliteStatement::Row)
            positions.push_back(select.value()->columnInteger(0));
        select.value()->reset();
    }
    // size_t(-1) means append; an index equal to the count also appends.
    if (index != static_cast<size_t>(-1) && index > positions.size())
        return storeError(StoreErrorCode::InvalidProperty, "The list index is out of range.");
    // The identity is taken after the range check, so an out-of-range call adds no record.
    auto identity = identityForLink(member);
    if (identity.isError())
        return identity.error();

    std::int64_t position;
    // Positions can have gaps after removals: with [0, 2], an append uses 3. With [0, 1, 2] and
    // index 1, rows from position 1 shift to 2 and 3, and the new entry takes 1.
    if (index == static_cast<size_t>(-1) || index == positions.size()) {
        position = positions.empty() ? 0 : positions.back() + 1;
    } else {
        position = positions[index];
        auto shift = statement("UPDATE " + table + " SET position = position + 1 WHERE owner = ?1 AND position >= ?2");
        if (shift.isError())
            return failTransaction(shift.error());
        shift.value()->bindInteger(1, owner.m_identity);
        shift.value()->bindInteger(2, position);
        if (auto ran = shift.value()->run(StoreErrorCode::WriteFailed, "Writing a list failed"); ran.isError())
            return failTransaction(ran.error());
    }
    auto insert = statement("INSERT INTO " + table + " (owner, position, target) VALUES (?1, ?2, ?3)");
    if (insert.isError())
        return failTransaction(insert.error());
    insert.value()->bindInteger(1, owner.m_identity);
    insert.value()->bindInteger(2, position);
    insert.value()->bindInteger(3, *identity);
    auto ran = insert.value()->run(StoreErrorCode::WriteFailed, "Writing a list failed");
    // Bumped even on failure, since the shift may already have changed rows.
    bumpGeneration();
    if (ran.isError())
        return failTransaction(ran.error());
    return {};
}

ErrorOr<void> Store::listRemove(StoredObject& owner, size_t property, std::optional<size_t> index)
{
    if (auto inWrite = requireWriteTransaction(); inWrite.isError())
        return inWrite.error();
    auto table = classInfo(*owner.m_schema)->listTable(property);
    std::string sql = "DELETE FROM " + table + " WHERE owner = ?1";
    std::int64_t row = 0;
    // With an index, the entry at that ordinal is found by OFFSET and deleted by its _id; without
    // one, the whole list is cleared. Positions are not renumbered, and order still follows them.
    if (index) {
        auto select = statement("SELECT _id FROM " + table + " WHERE owner = ?1 ORDER BY position LIMIT 1 OFFSET ?2");
        if (select.isError())
            return select.error();
        select.value()->bindInteger(1, owner.m_identity);
        select.value()->bindInteger(2, static_cast<std::int64_t>(*index));
        bool found = select.value()->step() == SqliteStatement::Row;
        if (found)
            row = select.value()->columnInteger(0);
        select.value()->reset();
        if (!found)
            return storeError(StoreErrorCode::InvalidProperty, "The list index is out of range.");
        sql = "DELETE FROM " + table + " WHERE _id = ?1";
    }
    auto deletion = statement(sql);
    if (deletion.isError())
        return failTransaction(deletion.error());
    deletion.value()->bindInteger(1, index ? row : owner.m_identity);
    auto ran = deletion.value()->run(StoreErrorCode::WriteFailed, "Writing a list failed");
    bumpGeneration();
    if (ran.isError())
        return failTransaction(ran.error());
    return {};
}

NotificationToken Store::addNotificationBlock(std::function<void()> block, std::shared_ptr<DispatchQueue> queue)
{
    // Passed to the StoreFile this handle shares by path.
    return m_file->addNotificationBlock(std::move(block), std::move(queue));
}
