/*
 * Keeps a results value as a recipe (schema, equality filters, optional sort, optional error) and
 * leaves running it to the store. Each filter or sort makes a new value by copying the recipe
 * through derived; snapshot gets rows from Store::query.
 */
#include "platform/store/ResultsBase.h"

#include "platform/store/Store.h"
#include "platform/store/StoreError.h"

ResultsBase::ResultsBase(std::shared_ptr<Store> store, const ObjectSchema* schema, std::optional<Error> error)
    : m_store(std::move(store))
    , m_schema(schema)
    , m_error(std::move(error))
{
}

ResultsBase::Snapshot ResultsBase::snapshot() const
{
    // Results carrying an error never reach the store, so a bad property gives zero rows rather
    // than a failing query.
    if (m_error)
        return LiveRecords::make({});
    // The store's generation goes in with the query callback; this is how writes since the last
    // run make the rows be fetched again.
    return m_live.get(m_store->generation(), [&] { return m_store->query(*this); });
}

size_t ResultsBase::count() const
{
    return snapshot()->size();
}

std::shared_ptr<StoredObject> ResultsBase::objectAtIndexBase(size_t index) const
{
    auto items = snapshot();
    return index < items->size() ? (*items)[index] : nullptr;
}

std::pair<ResultsBase, std::optional<size_t>> ResultsBase::derived(std::string_view property, const char* purpose) const
{
    ResultsBase copy(m_store, m_schema, m_error);
    copy.m_filters = m_filters;
    copy.m_sort = m_sort;
    // An error already set wins: later filters and sorts are skipped, so the first bad property is
    // the one reported.
    if (copy.m_error)
        return { std::move(copy), std::nullopt };
    auto index = m_schema->indexOfProperty(property);
    if (!index || m_schema->property(*index).isRelationship()) {
        copy.m_error = storeError(StoreErrorCode::InvalidProperty,
            "\"" + m_schema->className() + "\" records cannot be " + purpose + " by \"" + std::string(property)
                + "\".");
        return { std::move(copy), std::nullopt };
    }
    return { std::move(copy), index };
}

ResultsBase ResultsBase::filteredBase(std::string_view property, const Value& value) const
{
    auto [filtered, index] = derived(property, "filtered");
    if (!index)
        return filtered;
    // The value is converted by the property's own rules, so a filter of 3 on a double property
    // compares against 3.0.
    auto field = m_schema->property(*index).fieldFromValue(value);
    if (field.isError())
        filtered.m_error = field.error();
    else
        filtered.m_filters.push_back({ *index, field.releaseValue() });
    return filtered;
}

ResultsBase ResultsBase::sortedBase(std::string_view property, bool ascending) const
{
    auto [sorted, index] = derived(property, "sorted");
    if (index)
        sorted.m_sort = Sort { *index, ascending };
    return sorted;
}
