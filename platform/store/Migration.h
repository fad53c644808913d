#pragma once
// Migration: what a migration block works with while an older store file is
// brought up to the configured schema.  Everything it writes belongs to the
// one transaction of the migration and is rolled back if anything fails.
//
// Threading: only inside the migration block, on the opening thread.

#include "platform/foundation/Error.h"
#include "platform/store/MigrationObject.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

class Store;

class Migration {
public:
    using ObjectBlock = std::function<void(const MigrationObject& oldObject, MigrationObject& newObject)>;

    std::uint64_t oldSchemaVersion() const { return m_oldSchemaVersion; }

    // Calls `block` for every record of the class, in identity order, and
    // writes what it set on the new object.  A failure is returned and also
    // fails the whole migration.
    ErrorOr<void> enumerateObjects(std::string_view className, const ObjectBlock& block);

    // The first failure of any enumeration.
    const std::optional<Error>& error() const { return m_error; }

private:
    friend class Store;
    Migration(Store& store, std::uint64_t oldSchemaVersion)
        : m_store(store)
        , m_oldSchemaVersion(oldSchemaVersion)
    {
    }
    Error fail(Error error);

    Store& m_store;
    std::uint64_t m_oldSchemaVersion;
    std::optional<Error> m_error;
};
