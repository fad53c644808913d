#pragma once
// TileArena: bump allocation of float rows for one tile of rendering; all of
// it is given back at once with reset().  Blocks are kept between tiles, so a
// renderer that lives across frames allocates nothing in the steady state.
// Threading: one thread at a time (each render worker has its own).

#include <cstddef>
#include <memory>
#include <vector>

class TileArena {
public:
    TileArena() = default;
    TileArena(const TileArena&) = delete;
    TileArena& operator=(const TileArena&) = delete;

    // `count` floats, 64-byte aligned, with a few floats of slack on either
    // side so that row loops may read one sample past their ends.
    float* allocate(std::size_t count);
    void reset();

private:
    struct Block {
        std::unique_ptr<float[]> storage;
        std::size_t capacity = 0; // floats
    };
    std::vector<Block> m_blocks;
    std::size_t m_block = 0; // the block being filled
    std::size_t m_used = 0; // floats used in it
};
