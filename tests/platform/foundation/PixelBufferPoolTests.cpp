#include "platform/foundation/PixelBuffer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PixelBufferPool, BuffersMadeAheadRefillAsTheyAreTakenWithinTheRetainedLimit)
{
    TestEnvironment env; // waiting for idle waits for the background refill
    auto pool = PixelBufferPool::create(PixelFormat::YUV420BiPlanar8Video, 64, 32, 8);
    EXPECT_EQ(pool->idleCount(), 0);
    pool->keepAhead(3);
    env.runUntilIdle();
    EXPECT_EQ(pool->idleCount(), 3);

    std::vector<std::shared_ptr<PixelBuffer>> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(pool->makeBuffer());
    env.runUntilIdle();
    EXPECT_EQ(pool->idleCount(), 3) << "taking buffers starts a refill";
    held.clear(); // five come back: the pool keeps at most 8 idle
    EXPECT_EQ(pool->idleCount(), 8);

    auto small = PixelBufferPool::create(PixelFormat::BGRA32, 16, 16, 2);
    small->keepAhead(5);
    env.runUntilIdle();
    EXPECT_EQ(small->idleCount(), 2) << "the refill has ended within the retained limit";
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
