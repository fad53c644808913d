#include "platform/foundation/ProcessEnding.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/StandardErrorLog.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define SKELLIPER_CHECKS_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKELLIPER_CHECKS_LEAKS 1
#endif
#endif
#ifdef SKELLIPER_CHECKS_LEAKS
#include <sanitizer/lsan_interface.h>
#endif

namespace {
std::atomic<bool> s_begun { false };
}

void ProcessEnding::begin()
{
    s_begun.store(true);
    // What waits is let go now, so whoever waits for it is answered now.
    OperationQueue::endingBegan();
    DispatchQueue::endingBegan();
}

bool ProcessEnding::hasBegun()
{
    return s_begun.load();
}

void ProcessEnding::leave(int status)
{
    StandardErrorLog::flush();
    // Not every stream: a thread reading standard input holds its lock.
    std::fflush(stdout);
#ifdef SKELLIPER_CHECKS_LEAKS
    // The exit handlers that would check are skipped with the rest; a leak
    // ends the process with the sanitizer's own status and report.
    __lsan_do_leak_check();
#endif
    _exit(status);
}
