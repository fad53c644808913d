/*
 * Keeps the shown cells in a std::map keyed by IndexPath, so cellAt is a keyed lookup, while
 * pathOf scans every entry and matches the cell by address, not by value. cells() and paths() copy
 * out the values and the keys in the map's IndexPath order, so the two vectors line up index for
 * index.
 */
#pragma once
// ShownCells: the cells a list shows, by index path, with the lookups its
// public queries answer.  Threading: main thread only.

#include "platform/ui/IndexPath.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

template <typename T> class ShownCells : public std::map<IndexPath, std::shared_ptr<T>> {
public:
    using Base = std::map<IndexPath, std::shared_ptr<T>>;
    using Base::Base;
    ShownCells() = default;
    ShownCells(Base cells) : Base(std::move(cells)) { }

    std::shared_ptr<T> cellAt(IndexPath path) const
    {
        auto it = this->find(path);
        // A path with no entry gives an empty pointer, and the map gains no entry, as it would
        // with operator[].
        return it == this->end() ? nullptr : it->second;
    }

    std::optional<IndexPath> pathOf(const T& cell) const
    {
        for (auto& [path, shown] : *this)
            if (shown.get() == &cell)
                return path;
        return std::nullopt;
    }

    std::vector<std::shared_ptr<T>> cells() const
    {
        std::vector<std::shared_ptr<T>> out;
        for (auto& [_, cell] : *this)
            out.push_back(cell);
        return out;
    }

    std::vector<IndexPath> paths() const
    {
        std::vector<IndexPath> out;
        for (auto& [path, _] : *this)
            out.push_back(path);
        return out;
    }
};
