#pragma once
// ResultsBase: the untyped core of `Results<T>`, the records of one class
// that match equality filters, in identity (insertion) order or sorted by one
// property.  Results are live: they run their query again when anything was
// written since they last did, so they follow later commits.  A filter or
// sort on a property the class does not have gives empty results carrying an
// Error.  Strings sort by their UTF-8 bytes, empty values first; ties keep
// insertion order.
//
// Threading: the thread of the store handle that made them.

#include "platform/foundation/Error.h"
#include "platform/store/FieldValue.h"
#include "platform/store/LiveRecords.h"
#include "platform/store/ObjectIterator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class ObjectSchema;
class Store;
class StoredObject;

class ResultsBase {
public:
    struct Filter {
        size_t property;
        FieldValue value;
    };
    struct Sort {
        size_t property;
        bool ascending;
    };

    ResultsBase(std::shared_ptr<Store> store, const ObjectSchema* schema, std::optional<Error> error = {});

    size_t count() const;
    // Null when the index is out of range.
    std::shared_ptr<StoredObject> objectAtIndexBase(size_t index) const;
    const std::optional<Error>& error() const { return m_error; }

    // Adds an equality filter (all filters must hold).
    ResultsBase filteredBase(std::string_view property, const Value& value) const;
    ResultsBase sortedBase(std::string_view property, bool ascending) const;

protected:
    using Snapshot = LiveRecords::Snapshot;
    Snapshot snapshot() const;

private:
    friend class Store;

    // A copy with the same filters and sort, and the index of `property`
    // (none, with the copy's error set, when it cannot be used to `purpose`).
    std::pair<ResultsBase, std::optional<size_t>> derived(std::string_view property, const char* purpose) const;

    std::shared_ptr<Store> m_store;
    const ObjectSchema* m_schema;
    std::vector<Filter> m_filters;
    std::optional<Sort> m_sort;
    std::optional<Error> m_error;
    LiveRecords m_live;
};
