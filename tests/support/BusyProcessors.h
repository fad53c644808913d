#pragma once
// Busy loops pinned to some of this process's processors while the object
// lasts, as other programs a user runs beside the app.  The calling thread
// is pinned to the same processors meanwhile, so an app launched from it
// runs on them too (a child keeps its parent's affinity); it gets its own
// back at the end, and every loop is stopped and joined.

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class BusyProcessors {
public:
    // The first `count` processors of this thread's (all of them for 0).
    explicit BusyProcessors(int count)
    {
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        CPU_ZERO(&m_chosen);
        for (int cpu = 0; cpu < CPU_SETSIZE && (count == 0 || CPU_COUNT(&m_chosen) < count); ++cpu)
            if (CPU_ISSET(cpu, &m_saved))
                CPU_SET(cpu, &m_chosen);
        m_enough = count == 0 || CPU_COUNT(&m_chosen) == count;
    }
    bool enough() const { return m_enough; }
    int processors() const { return CPU_COUNT(&m_chosen); }
    // `loops` busy loops on the chosen processors; this thread moves onto them.
    void start(int loops)
    {
        sched_setaffinity(0, sizeof m_chosen, &m_chosen);
        for (int i = 0; i < loops; ++i) {
            m_loops.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
            pthread_setaffinity_np(m_loops.back().native_handle(), sizeof m_chosen, &m_chosen);
        }
    }
    ~BusyProcessors()
    {
        m_stop = true;
        for (auto& loop : m_loops)
            loop.join();
        sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

private:
    cpu_set_t m_saved {}, m_chosen {};
    bool m_enough = false;
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_loops;
};
