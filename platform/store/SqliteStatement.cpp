/*
 * Wraps one prepared sqlite3_stmt and converts values on their way in and out. Binds take
 * FieldValue or plain values; column readers rebuild FieldValue by property kind or Value by
 * stored kind. A NaN goes in as an 8-byte blob and comes back through columnDouble. run steps once
 * and resets. error turns the connection's last failure into an Error and reports files found
 * damaged.
 */
#include "platform/store/SqliteStatement.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>

// Callers compare step() against Row and Done without including sqlite3.h; the assert keeps those
// constants equal to SQLite's codes.
static_assert(SqliteStatement::Row == SQLITE_ROW && SqliteStatement::Done == SQLITE_DONE);

ErrorOr<std::unique_ptr<SqliteStatement>> SqliteStatement::prepare(sqlite3* db, std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    // The byte length is passed, so the string_view needs no terminating NUL. The persistent flag
    // tells SQLite the statement is kept for reuse, as the store's statement cache does.
    int rc = sqlite3_prepare_v3(
        db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK || !statement) {
        // SQLite gives back no statement for empty or comment-only SQL even with SQLITE_OK; that
        // case counts as failure too. Finalizing a null statement does nothing.
        sqlite3_finalize(statement);
        return error(db, StoreErrorCode::WriteFailed, "Preparing a statement failed");
    }
    return std::unique_ptr<SqliteStatement>(new SqliteStatement(db, statement));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

void SqliteStatement::bindInteger(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bindDouble(int index, double value)
{
    // SQLITE_TRANSIENT makes SQLite copy the eight bytes now, because `value` is a parameter that
    // is gone when this returns.
    if (std::isnan(value))
        sqlite3_bind_blob(m_statement, index, &value, sizeof value, SQLITE_TRANSIENT);
    else
        sqlite3_bind_double(m_statement, index, value);
}

void SqliteStatement::bindText(int index, std::string_view text)
{
    // The explicit length lets text carry embedded NULs and need no terminator. SQLITE_TRANSIENT
    // copies it, since the view may point into a temporary string.
    sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqliteStatement::bindField(int index, const FieldValue& field)
{
    // Link pointers and list vectors fall into the last branch and bind NULL, so callers turn link
    // targets into integer identities before binding.
    if (auto i = std::get_if<std::int64_t>(&field))
        bindInteger(index, *i);
    else if (auto d = std::get_if<double>(&field))
        bindDouble(index, *d);
    else if (auto s = std::get_if<std::string>(&field))
        bindText(index, *s);
    else
        bindNull(index);
}

int SqliteStatement::step()
{
    return sqlite3_step(m_statement);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
}

ErrorOr<void> SqliteStatement::run(StoreErrorCode failureCode, std::string_view what)
{
    int rc = step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        // The Error is built before reset so that it reports the step's failure and not whatever
        // the connection holds after reset.
        auto failure = error(m_db, failureCode, what);
        reset();
        return failure;
    }
    reset();
    return {};
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

bool SqliteStatement::columnIsNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::columnInteger(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::columnDouble(int column) const
{
    // Only an 8-byte blob is read as a stored NaN; any other blob goes to SQLite's own numeric
    // conversion.
    if (sqlite3_column_type(m_statement, column) == SQLITE_BLOB && sqlite3_column_bytes(m_statement, column) == 8) {
        double d;
        std::memcpy(&d, sqlite3_column_blob(m_statement, column), sizeof d);
        return d;
    }
    return sqlite3_column_double(m_statement, column);
}

std::string SqliteStatement::columnText(int column) const
{
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    int size = sqlite3_column_bytes(m_statement, column);
    // The text is fetched before its byte count because SQLite measures the text form only after
    // converting to it; a NULL column gives a null pointer and so an empty string.
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

std::string SqliteStatement::columnName(int column) const
{
    auto name = sqlite3_column_name(m_statement, column);
    return name ? name : "";
}

FieldValue SqliteStatement::columnField(int column, PropertyType type) const
{
    // The stored kind is asked once; every further call into SQLite per
    // column shows in query times.
    int stored = sqlite3_column_type(m_statement, column);
    // NULL gives monostate for every property kind, so an empty optional reads back empty whatever
    // its type.
    if (stored == SQLITE_NULL)
        return {};
    switch (type) {
    case PropertyType::Integer:
    case PropertyType::Bool:
    case PropertyType::Link:
        // A link column holds the target record's identity as an integer.
        return static_cast<std::int64_t>(sqlite3_column_int64(m_statement, column));
    case PropertyType::Float:
    case PropertyType::Double:
    case PropertyType::Date:
        // A blob here is a NaN written by bindDouble; columnDouble checks the type and size again
        // and copies the bytes out.
        if (stored == SQLITE_BLOB)
            return columnDouble(column);
        return sqlite3_column_double(m_statement, column);
    case PropertyType::String: {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        if (!text)
            return std::string();
        return std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
    }
    // Lists have no column in the class's table; their members live in a table of their own.
    case PropertyType::List:
        return {};
    }
    return {};
}

Value SqliteStatement::columnValue(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        // The cast picks Value's long long constructor.
        return Value(static_cast<long long>(columnInteger(column)));
    case SQLITE_FLOAT:
        return Value(columnDouble(column));
    case SQLITE_TEXT:
        return Value(columnText(column));
    case SQLITE_BLOB: {
        auto bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
        return Value(Data(bytes, bytes + sqlite3_column_bytes(m_statement, column)));
    }
    default:
        return {};
    }
}

Error SqliteStatement::error(sqlite3* db, StoreErrorCode code, std::string_view what)
{
    // `db` is null only when SQLite could not even allocate a connection, so the code falls back
    // to SQLITE_CANTOPEN and an out-of-memory message.
    int rc = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    ValueDictionary info;
    info["sqliteCode"] = Value(rc);
    info["sqliteMessage"] = Value(message);
    if (db) {
        if (auto file = sqlite3_db_filename(db, "main"))
            info["path"] = Value(std::string(file));
    }
    auto failure = storeError(code, std::string(what) + ": " + message, Value(std::move(info)));
    // Only failures that storeFaultOf classifies as damage are reported, under the file path taken
    // from userInfo, which is empty when SQLite names no file.
    if (db && storeFaultOf(failure) == StoreFault::Damaged)
        reportStoreDamage(failure.userInfo["path"].toString(), failure);
    return failure;
}
