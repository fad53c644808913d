#pragma once
// Store: one handle on a store file (an SQLite database in WAL mode).  Each
// thread or serial queue works through its own handle: `defaultStore()`
// gives the calling thread's handle on the default configuration, opening it
// on first use.  Opening creates the file when missing and brings an older
// one up to the configured schema in one transaction (see
// StoreConfiguration); a file of a newer schema version is refused, and so is
// one that SQLite's quick integrity check finds damaged (checked once per file
// and process, within a bounded time).  Opening,
// migrating, writing and committing report failures as Errors.
//
// Writes happen between `beginWriteTransaction` and `commitWriteTransaction`
// (or `cancelWriteTransaction`); handles on other threads wait for the write
// lock (up to a busy timeout).  Every value reaches SQLite as a bound
// parameter.  A primary-key clash is an Error and leaves nothing of the
// failed add behind.
//
// A file the handle would not use (a newer schema version, damage) is
// judged through a read-only connection first, so that refusing it leaves
// the file and its write-ahead log byte for byte as they were.
//
// Threading: a handle and the records, results and lists read through it
// belong to the thread that opened it.  Change blocks run on the main run
// loop, or on the serial queue given when registering.  `closeDefaultStores`
// closes each thread's default handle on that thread, between its tasks.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/store/NotificationToken.h"
#include "platform/store/Results.h"
#include "platform/store/StoreConfiguration.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoredObject.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
class DispatchQueue;
class Migration;
class SqliteStatement;
class StoreFile;

enum class DeleteRule {
    KeepListMembers,
    // The records in the deleted record's lists are deleted too, and theirs.
    DeleteListMembers,
};

class Store : public std::enable_shared_from_this<Store> {
public:
    // The calling thread's handle on the default configuration; reopened when
    // the default configuration changed since.
    static ErrorOr<std::shared_ptr<Store>> defaultStore();
    // A new handle of its own.
    static ErrorOr<std::shared_ptr<Store>> open(const StoreConfiguration& configuration);
    // For the app's ending: closes the default handle of every thread — on the
    // main thread at once, on a serial queue's worker as its next task, so
    // that work already posted there (a pending save) runs first — then
    // folds the write-ahead log into the file and removes it (handles closing
    // at once on several queues each leave that to another).  A queue that
    // does not get to it within `waitSeconds` keeps its handle, and the log.
    // Until a default configuration is installed again, `defaultStore()`
    // answers an Error.  Main thread.
    static void closeDefaultStores(double waitSeconds = 5);

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Puts a copy of a damaged file (with its write-ahead log) beside it as
    // "<file>.damaged-<date>" and empties the file in place, so that handles
    // other threads hold stay on the same file, then makes the schema
    // afresh.  Fails when even the file's list of tables is damaged.
    // Returns where the copy went.
    static ErrorOr<std::string> resetDamagedFile(const StoreConfiguration& configuration);

    const StoreConfiguration& configuration() const { return m_configuration; }
    // Finalizes the statements and closes the connection now, even while
    // records or results still refer to the handle; every later use of it
    // answers an Error.  The handle's own thread only.
    void close();
    // Whether SQLite could only open the file for reading (a write-protected
    // file); every write then fails.
    bool isReadOnly() const;

    ErrorOr<void> beginWriteTransaction();
    // Fails (and rolls back) when SQLite cannot commit or a write inside the
    // transaction failed.
    ErrorOr<void> commitWriteTransaction();
    void cancelWriteTransaction();
    bool isInWriteTransaction() const { return m_inWriteTransaction; }
    // Begins, runs the block, commits; an Error from the block cancels.
    ErrorOr<void> transactionWithBlock(const std::function<ErrorOr<void>()>& block);

    // Stores a new record with the records it links to and lists that are not
    // stored yet.  Adding a record already stored by this handle does nothing.
    ErrorOr<void> addObject(const std::shared_ptr<StoredObject>& object);
    // Like addObject, but a record whose primary key is already stored
    // replaces that row's values (and lists) and becomes that row.
    ErrorOr<void> addOrUpdateObject(const std::shared_ptr<StoredObject>& object);
    // Links to a deleted record read as empty afterwards, and it leaves every
    // list it was in.
    ErrorOr<void> deleteObject(
        const std::shared_ptr<StoredObject>& object, DeleteRule rule = DeleteRule::KeepListMembers);

    // Null when no record has that key (or the class has no primary key).
    template <typename T> std::shared_ptr<T> objectForPrimaryKey(const Value& key)
    {
        return std::static_pointer_cast<T>(objectForPrimaryKey(T::objectSchema(), key));
    }
    std::shared_ptr<StoredObject> objectForPrimaryKey(const ObjectSchema& schema, const Value& key);

    // Every record of a class, in the order they were added.
    template <typename T> Results<T> allObjects() { return Results<T>(allObjects(T::objectSchema())); }
    ResultsBase allObjects(const ObjectSchema& schema);
    template <typename T> Results<T> objectsWhere(std::string_view property, const Value& value)
    {
        return allObjects<T>().objectsWhere(property, value);
    }

    // Runs `block` after every commit to this file by any handle of the
    // process; on `queue` when given, else on the main run loop.
    NotificationToken addNotificationBlock(std::function<void()> block, std::shared_ptr<DispatchQueue> queue = {});

private:
    friend class StoredObject;
    friend class StoredListBase;
    friend class ResultsBase;
    friend class Migration;

    struct ClassInfo {
        const ObjectSchema* schema = nullptr;
        std::string table; // quoted
        std::vector<size_t> columns; // the properties that are columns (all but lists)
        std::vector<size_t> lists;
        std::string selectSql; // "SELECT t._id, t.<columns> FROM <table> AS t"
        std::string insertSql;
        std::string updateSql; // all columns, by identity
        std::vector<std::pair<const ClassInfo*, size_t>> incomingLinks;
        std::vector<std::pair<const ClassInfo*, size_t>> incomingLists;
        std::string listTable(size_t property) const; // quoted
        std::string columnName(size_t property) const; // quoted
    };
    struct AddContext;

    Store(StoreConfiguration configuration, std::shared_ptr<StoreFile> file);
    ErrorOr<void> buildClassInfo();
    ErrorOr<void> openDatabase();
    ErrorOr<void> prepareFile();
    ErrorOr<bool> applySchema(bool& isNewFile, bool apply);
    ErrorOr<std::int64_t> userVersion();
    // Reads the version and checks the pages through a read-only
    // connection that never writes to the file or its log.
    ErrorOr<void> inspectFile();
    ErrorOr<void> checkIntegrity(sqlite3* db);

    ErrorOr<SqliteStatement*> statement(const std::string& sql);
    ErrorOr<void> execute(const std::string& sql, StoreErrorCode failureCode);
    ErrorOr<void> requireWriteTransaction() const;
    // Records a failed write: the transaction can then only roll back.
    Error failTransaction(Error error);

    const ClassInfo* classInfo(const ObjectSchema& schema) const;
    const ClassInfo* classInfo(std::string_view className) const;
    std::uint64_t generation() const;
    void bumpGeneration();

    std::shared_ptr<StoredObject> objectFromRow(
        const ClassInfo& info, SqliteStatement& row, std::uint64_t generation, const std::shared_ptr<Store>& self);
    std::shared_ptr<StoredObject> objectWithIdentity(const ClassInfo& info, std::int64_t identity);
    void reloadObject(const StoredObject& object);
    ErrorOr<std::vector<std::shared_ptr<StoredObject>>> query(const ResultsBase& results);

    ErrorOr<void> add(const std::shared_ptr<StoredObject>& object, bool update);
    ErrorOr<std::int64_t> addRecursive(const std::shared_ptr<StoredObject>& object, AddContext& context);
    ErrorOr<std::int64_t> identityForLink(const std::shared_ptr<StoredObject>& object);
    void undoAdd(AddContext& context);
    ErrorOr<void> updateField(StoredObject& object, size_t property, FieldValue value);

    ErrorOr<std::vector<std::shared_ptr<StoredObject>>> listMembers(const StoredObject& owner, size_t property);
    ErrorOr<void> listInsert(
        StoredObject& owner, size_t property, const std::shared_ptr<StoredObject>& member, size_t index);
    ErrorOr<void> listRemove(StoredObject& owner, size_t property, std::optional<size_t> index);

    StoreConfiguration m_configuration;
    std::shared_ptr<StoreFile> m_file;
    sqlite3* m_db = nullptr;
    std::vector<ClassInfo> m_classes;
    std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> m_statements;
    bool m_inWriteTransaction = false;
    std::optional<Error> m_transactionError;
};
