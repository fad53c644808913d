/*
 * Checks that parallelFor runs each piece index exactly once and hands out worker indices only in
 * [0, maximum). Zero pieces must call nothing.
 */
#include "platform/foundation/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

TEST(WorkerPool, RunsEveryPieceOnceOnAtMostTheWorkersAsked)
{
    auto pool = WorkerPool::create(4);
    EXPECT_EQ(pool->threadCount(), 4);
    for (int round = 0; round < 20; ++round) {
        // Counts run 1, 14, 27 … 248, and limits cycle from 1 to 4, covering both fewer and more
        // pieces than workers.
        const int count = 1 + round * 13;
        const int maximum = 1 + round % 4;
        std::vector<std::atomic<int>> runs(count);
        std::mutex mutex;
        std::set<int> workers;
        pool->parallelFor(count, maximum, [&](int piece, int worker) {
            runs[piece]++;
            std::lock_guard lock(mutex);
            workers.insert(worker);
        });
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(runs[i], 1) << "round " << round << " piece " << i;
        EXPECT_LE(int(workers.size()), maximum);
        EXPECT_GE(*workers.begin(), 0);
        EXPECT_LT(*workers.rbegin(), maximum);
    }
    pool->parallelFor(0, 4, [](int, int) { FAIL(); });
}
