#pragma once
// Results<T>: typed live query results; see ResultsBase.
// Threading: the thread of the store handle that made them.

#include "platform/store/ResultsBase.h"

template <typename T> class Results : public ResultsBase {
public:
    explicit Results(ResultsBase base)
        : ResultsBase(std::move(base))
    {
    }

    std::shared_ptr<T> objectAtIndex(size_t index) const
    {
        return std::static_pointer_cast<T>(objectAtIndexBase(index));
    }
    std::shared_ptr<T> operator[](size_t index) const { return objectAtIndex(index); }
    std::shared_ptr<T> firstObject() const { return objectAtIndex(0); }

    // Records whose `property` equals `value` (null matches empty optionals).
    Results objectsWhere(std::string_view property, const Value& value) const
    {
        return Results(filteredBase(property, value));
    }
    Results sortedResultsUsingKeyPath(std::string_view property, bool ascending) const
    {
        return Results(sortedBase(property, ascending));
    }

    ObjectIterator<T> begin() const { return ObjectIterator<T>(snapshot(), 0); }
    ObjectIterator<T> end() const
    {
        auto items = snapshot();
        return ObjectIterator<T>(items, items->size());
    }
};
