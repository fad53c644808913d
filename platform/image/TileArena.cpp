/*
 * Hands out float spans from large zeroed blocks by bumping an offset; reset rewinds to the first
 * block without freeing, so later allocations reuse the same memory.
 */
#include "platform/image/TileArena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
constexpr std::size_t kAlignFloats = 16; // 64 bytes
constexpr std::size_t kSlack = 16;
constexpr std::size_t kBlockFloats = std::size_t(1) << 20;
std::size_t alignUp(std::size_t n) { return (n + kAlignFloats - 1) / kAlignFloats * kAlignFloats; }
}

float* TileArena::allocate(std::size_t count)
{
    // Every span takes a multiple of 16 floats, so m_used stays aligned and p, kSlack = 16 floats
    // past it, is 64-byte aligned; count 100 uses 144 floats.
    const std::size_t needed = alignUp(count + 2 * kSlack);
    // Blocks too small for this request are passed over, and their unused tail waits until reset.
    while (m_block < m_blocks.size() && m_used + needed > m_blocks[m_block].capacity) {
        ++m_block;
        m_used = 0;
    }
    if (m_block == m_blocks.size()) {
        Block block;
        block.capacity = std::max(kBlockFloats, needed);
        // new float[] is only 16-byte aligned; over-allocate and align by hand.
        block.storage.reset(new float[block.capacity + kAlignFloats]());
        m_blocks.push_back(std::move(block));
        m_used = 0;
    }
    float* base = m_blocks[m_block].storage.get();
    auto misalign = (reinterpret_cast<std::uintptr_t>(base) / sizeof(float)) % kAlignFloats;
    float* aligned = base + (misalign ? kAlignFloats - misalign : 0);
    float* p = aligned + m_used + kSlack;
    m_used += needed;
    return p;
}

void TileArena::reset()
{
    m_block = 0;
    m_used = 0;
}
