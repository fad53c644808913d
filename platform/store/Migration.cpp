/*
 * Runs a migration block over every row of a class. All rows are first read into MigrationObjects;
 * then each object the block changed is written back with one UPDATE of just the properties it
 * set. Every failing path goes through fail, which keeps only the first error on the Migration and
 * still returns each error to its caller.
 */
#include "platform/store/Migration.h"

#include "platform/store/SqliteStatement.h"
#include "platform/store/Store.h"
#include "platform/store/StoreError.h"

Error Migration::fail(Error error)
{
    if (!m_error)
        m_error = error;
    return error;
}

ErrorOr<void> Migration::enumerateObjects(std::string_view className, const ObjectBlock& block)
{
    auto info = m_store.classInfo(className);
    if (!info) {
        return fail(storeError(StoreErrorCode::InvalidSchema,
            "A migration enumerated the class \"" + std::string(className) + "\", which is not configured."));
    }
    const ObjectSchema& schema = *info->schema;

    // Every row is read before any is written, so the writes cannot disturb
    // the reading.
    std::vector<MigrationObject> oldObjects;
    {
        auto select = m_store.statement("SELECT * FROM " + info->table + " ORDER BY _id");
        if (select.isError())
            return fail(select.error());
        auto& row = *select.value();
        int rc;
        while ((rc = row.step()) == SqliteStatement::Row) {
            MigrationObject object(schema, 0);
            for (int column = 0; column < row.columnCount(); ++column) {
                auto name = row.columnName(column);
                // The _id column becomes the identity rather than a value, so the block sees it
                // only through identity().
                if (name == "_id") {
                    object.m_identity = row.columnInteger(column);
                    continue;
                }
                // Columns of configured non-list properties are converted to their property's
                // kind, such as bools, dates or link identities. Columns the schema no longer
                // declares, and list columns, keep the raw column value.
                auto index = schema.indexOfProperty(name);
                if (index && schema.property(*index).type != PropertyType::List) {
                    const auto& property = schema.property(*index);
                    object.m_values[name] = property.valueFromField(row.columnField(column, property.type));
                } else {
                    object.m_values[name] = row.columnValue(column);
                }
            }
            oldObjects.push_back(std::move(object));
        }
        // Any step result other than Done is a failure. The statement is reset on both the failing
        // and the finishing path.
        if (rc != SqliteStatement::Done) {
            auto failure
                = SqliteStatement::error(m_store.m_db, StoreErrorCode::MigrationFailed, "Reading old records failed");
            row.reset();
            return fail(failure);
        }
        row.reset();
    }

    for (const auto& oldObject : oldObjects) {
        // The copy starts with no changes, so an object whose block never calls setValue writes
        // nothing.
        MigrationObject newObject = oldObject;
        block(oldObject, newObject);
        if (newObject.m_error)
            return fail(*newObject.m_error);
        if (newObject.m_changes.empty())
            continue;
        // With changes to properties 2 and 5, the SQL reads "UPDATE t SET <column 2> = ?1, <column
        // 5> = ?2 WHERE _id = ?3". The values are bound in the same order.
        std::string sql = "UPDATE " + info->table + " SET ";
        int parameter = 1;
        for (const auto& change : newObject.m_changes) {
            if (parameter > 1)
                sql += ", ";
            sql += info->columnName(change.first) + " = ?" + std::to_string(parameter++);
        }
        sql += " WHERE _id = ?" + std::to_string(parameter);
        auto update = m_store.statement(sql);
        if (update.isError())
            return fail(update.error());
        parameter = 1;
        for (const auto& change : newObject.m_changes)
            update.value()->bindField(parameter++, change.second);
        // The row is matched by the identity read from _id, bound as the last parameter.
        update.value()->bindInteger(parameter, oldObject.identity());
        auto ran = update.value()->run(StoreErrorCode::MigrationFailed, "Writing a migrated record failed");
        if (ran.isError())
            return fail(ran.error());
    }
    return {};
}
