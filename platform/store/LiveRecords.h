#pragma once
// LiveRecords: the records a live query or stored list read last, kept until
// the store file's generation moves (anything was written), then read again.
// Snapshots handed out stay as they were, so iterating one is never disturbed.
//
// Threading: the thread of the store handle the records come from.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class StoredObject;

class LiveRecords {
public:
    using Records = std::vector<std::shared_ptr<StoredObject>>;
    using Snapshot = std::shared_ptr<const Records>;

    // `generation` must be read before `read` runs, so that a commit landing
    // during the read is seen next time.  A failed read gives no records and
    // is logged.
    Snapshot get(std::uint64_t generation, const std::function<ErrorOr<Records>()>& read) const;
    static Snapshot make(Records records);

private:
    mutable Snapshot m_items;
    mutable std::uint64_t m_generation = 0;
};
