#include "platform/foundation/PixelBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The pool fills in the background: waits until it holds `count` idle.
bool settlesAt(const PixelBufferPool& pool, int count)
{
    for (int i = 0; i < 500; ++i) {
        if (pool.idleCount() == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace

TEST(PixelBufferPool, BuffersMadeAheadRefillAsTheyAreTakenWithinTheRetainedLimit)
{
    auto pool = PixelBufferPool::create(PixelFormat::YUV420BiPlanar8Video, 64, 32, 8);
    EXPECT_EQ(pool->idleCount(), 0);
    pool->keepAhead(3);
    ASSERT_TRUE(settlesAt(*pool, 3));

    std::vector<std::shared_ptr<PixelBuffer>> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(pool->makeBuffer());
    EXPECT_TRUE(settlesAt(*pool, 3)) << "taking buffers starts a refill";
    held.clear(); // five come back: the pool keeps at most 8 idle
    EXPECT_EQ(pool->idleCount(), 8);

    auto small = PixelBufferPool::create(PixelFormat::BGRA32, 16, 16, 2);
    small->keepAhead(5);
    EXPECT_TRUE(settlesAt(*small, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(small->idleCount(), 2);
}

TEST(PixelBufferPool, APoolGoneWhileFillingLeavesNothingBehind)
{
    // Run under the sanitizers: the refill holds the pool only while it works.
    for (int i = 0; i < 20; ++i) {
        auto pool = PixelBufferPool::create(PixelFormat::YUV420BiPlanar8Video, 1920, 1080, 64);
        pool->keepAhead(16);
        auto buffer = pool->makeBuffer();
        pool.reset();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->width(), 1920);
    }
}
