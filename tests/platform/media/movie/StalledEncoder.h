#pragma once
// Stalls every asset writer's video encoder: each frame waits in it until
// the test releases it (and, once released, goes straight through).  Notes
// how many frames came in and the encoder thread's niceness.

#include "platform/media/movie/AssetWriter.h"

#include <condition_variable>
#include <mutex>
#include <sys/resource.h>

struct StalledEncoder {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int entered = 0;
    int niceness = 0;

    StalledEncoder()
    {
        AssetWriter::setVideoEncodeHookForTesting([this] {
            std::unique_lock lock(mutex);
            ++entered;
            niceness = getpriority(PRIO_PROCESS, 0); // the calling thread's, on Linux
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
    }
    ~StalledEncoder()
    {
        release();
        AssetWriter::setVideoEncodeHookForTesting(nullptr);
    }
    StalledEncoder(const StalledEncoder&) = delete;
    StalledEncoder& operator=(const StalledEncoder&) = delete;

    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    int framesEntered()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
};
