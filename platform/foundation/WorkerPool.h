#pragma once
// WorkerPool: a few threads that split one job of independent pieces (tiles
// or bands of a frame) between them and the calling thread.  One job runs at
// a time; parallelFor returns when every piece has run, so whatever the
// pieces wrote is visible to the caller afterwards.
// Threading: parallelFor may be called from any thread; concurrent calls
// queue up behind each other.  The pool joins its threads when destroyed.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // `threadCount` threads in all, the caller's included (at least 1).
    static std::shared_ptr<WorkerPool> create(int threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threadCount() const { return int(m_threads.size()) + 1; }
    // The processors this process may run on (its affinity, as a benchmark
    // pinned to two cores sets it).
    static int usableProcessors();

    // Runs body(piece, worker) for every piece in [0, count) on at most
    // `maximumWorkers` threads; `worker` numbers the thread (0 is the caller)
    // so that bodies can keep per-thread scratch.
    void parallelFor(int count, int maximumWorkers, const std::function<void(int piece, int worker)>& body);

private:
    explicit WorkerPool(int threadCount);
    void run(int worker);
    void work(int worker);

    std::mutex m_jobMutex; // serialises jobs
    std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake;
    std::condition_variable m_done;
    // A body is called only for a piece claimed under m_mutex, and the job
    // ends once every claimed piece has completed, so no thread touches a
    // body after parallelFor has returned.
    const std::function<void(int, int)>* m_body = nullptr;
    int m_count = 0;
    int m_next = 0;
    int m_completed = 0;
    int m_maximumWorkers = 0;
    unsigned m_generation = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
