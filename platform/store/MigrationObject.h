#pragma once
// MigrationObject: one record as a migration sees it.  The old object holds
// the row as the older schema left it (every column, also of properties the
// new schema dropped); the new object starts equal to it and takes the new
// values by property name.  Missing columns were already added with their
// defaults, so the old object reads those too.
//
// Threading: only inside the migration block, on the opening thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/store/FieldValue.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ObjectSchema;

class MigrationObject {
public:
    std::int64_t identity() const { return m_identity; }
    // Null for a property the row does not have.  Numbers come back as their
    // property's kind (bools as bools, dates as dates, links as identities).
    Value value(std::string_view property) const;
    Value operator[](std::string_view property) const { return value(property); }
    // A property the new schema lacks, a list, or a value of the wrong kind
    // fails the migration.
    void setValue(std::string_view property, const Value& value);

private:
    friend class Migration;
    MigrationObject(const ObjectSchema& schema, std::int64_t identity)
        : m_schema(&schema)
        , m_identity(identity)
    {
    }

    const ObjectSchema* m_schema;
    std::int64_t m_identity;
    std::map<std::string, Value, std::less<>> m_values;
    std::vector<std::pair<size_t, FieldValue>> m_changes;
    std::optional<Error> m_error;
};
