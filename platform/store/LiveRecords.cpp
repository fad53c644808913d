/*
 * Hands back the cached snapshot while the generation is unchanged, and otherwise runs the read
 * and caches its result.
 */
#include "platform/store/LiveRecords.h"

#include "platform/store/StoreError.h"

LiveRecords::Snapshot LiveRecords::get(std::uint64_t generation, const std::function<ErrorOr<Records>()>& read) const
{
    // The null check makes the first call read even at generation 0, the field's starting value.
    if (m_items && m_generation == generation)
        return m_items;
    auto records = read();
    if (records.isError())
        logStoreError(records.error());
    m_items = make(records.isError() ? Records {} : records.releaseValue());
    m_generation = generation;
    return m_items;
}

LiveRecords::Snapshot LiveRecords::make(Records records)
{
    return std::make_shared<const Records>(std::move(records));
}
