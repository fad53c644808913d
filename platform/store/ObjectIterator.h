#pragma once
// ObjectIterator: walks a snapshot of records taken when iteration began, so
// writes made while iterating (even deleting the records walked) neither skip
// nor repeat anything.
// Threading: the thread of the store handle the records came from.

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

class StoredObject;

template <typename T> class ObjectIterator {
public:
    using Snapshot = std::shared_ptr<const std::vector<std::shared_ptr<StoredObject>>>;
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::shared_ptr<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::shared_ptr<T>;

    ObjectIterator() = default;
    ObjectIterator(Snapshot snapshot, size_t index)
        : m_snapshot(std::move(snapshot))
        , m_index(index)
    {
    }

    std::shared_ptr<T> operator*() const { return std::static_pointer_cast<T>((*m_snapshot)[m_index]); }
    ObjectIterator& operator++()
    {
        ++m_index;
        return *this;
    }
    ObjectIterator operator++(int)
    {
        auto copy = *this;
        ++m_index;
        return copy;
    }
    // `begin()` and `end()` each take a snapshot, and a commit may fall between them: an
    // iterator walks its own snapshot to its end, whatever the end iterator's snapshot holds.
    bool operator==(const ObjectIterator& other) const
    {
        if (atEnd() || other.atEnd())
            return atEnd() && other.atEnd();
        return m_index == other.m_index;
    }

private:
    bool atEnd() const { return !m_snapshot || m_index >= m_snapshot->size(); }
    Snapshot m_snapshot;
    size_t m_index = 0;
};
