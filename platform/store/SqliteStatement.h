#pragma once
// SqliteStatement: one prepared SQLite statement of a store handle.  Every
// value reaches SQLite through a bind call, never through the statement's
// text.  Doubles are stored as they are; a NaN, which SQLite would turn into
// NULL, is stored as the eight bytes of the double and read back as such.
//
// Threading: the thread of the handle that prepared it.

#include "platform/foundation/Error.h"
#include "platform/store/FieldValue.h"
#include "platform/store/PropertySchema.h"
#include "platform/store/StoreError.h"

#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class SqliteStatement {
public:
    static ErrorOr<std::unique_ptr<SqliteStatement>> prepare(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1, like SQLite's.
    void bindNull(int index);
    void bindInteger(int index, std::int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, std::string_view text);
    // monostate, integer, double or string; anything else binds NULL.
    void bindField(int index, const FieldValue& field);

    // Returns SQLite's result code: row, done or an error.
    int step();
    void reset();
    // Runs a statement that returns no rows, then resets it.
    ErrorOr<void> run(StoreErrorCode failureCode, std::string_view what);

    // Columns count from 0.
    int columnCount() const;
    bool columnIsNull(int column) const;
    std::int64_t columnInteger(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    std::string columnName(int column) const;
    // The column as stored by a property of `type` (NULL gives monostate).
    FieldValue columnField(int column, PropertyType type) const;
    // The column by its stored kind: integer, double, string, data or null.
    Value columnValue(int column) const;

    // An Error carrying SQLite's message for the last failure on `db`; one
    // that finds the file damaged is also handed to `reportStoreDamage`.
    static Error error(sqlite3* db, StoreErrorCode code, std::string_view what);

    static constexpr int Row = 100;
    static constexpr int Done = 101;

private:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement)
        : m_db(db)
        , m_statement(statement)
    {
    }
    sqlite3* m_db;
    sqlite3_stmt* m_statement;
};
