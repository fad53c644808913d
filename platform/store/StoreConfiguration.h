#pragma once
// StoreConfiguration: how a store file is opened — the file, the schema
// version, the migration block and the record classes it holds.  The
// process has one default configuration that `Store::defaultStore()` uses;
// it starts with no file, so it must be configured before the first use.
//
// The migration block runs inside the transaction that brings an older file
// up to `schemaVersion`, after missing tables and columns were added with
// their defaults.  It is given the file's old version; returning an Error (or
// a failed write through the Migration) rolls everything back.  The block must
// not open the store itself.
//
// A plain value; the default configuration is guarded and may be read and
// replaced from any thread.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Migration;
class ObjectSchema;

struct StoreConfiguration {
    using MigrationBlock = std::function<ErrorOr<void>(Migration& migration, std::uint64_t oldSchemaVersion)>;

    std::string filePath;
    std::uint64_t schemaVersion = 0;
    MigrationBlock migrationBlock;
    // Each class's `objectSchema()`; links and lists may only point at these.
    std::vector<const ObjectSchema*> objectClasses;

    static StoreConfiguration defaultConfiguration();
    // Later default handles open with it; handles already open keep theirs.
    static void setDefaultConfiguration(StoreConfiguration configuration);
    // Changes on every `setDefaultConfiguration`, so per-thread handles know
    // when to reopen.
    static std::uint64_t defaultConfigurationGeneration();
};
