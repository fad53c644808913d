/*
 * Implements the main-thread check: it passes on the run loop's main thread or while no main
 * thread is bound; otherwise it logs the call site and aborts.
 */
#include "platform/foundation/MainThread.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StandardErrorLog.h"

#include <cstdlib>

namespace MainThread {

bool isCurrentOrUnbound()
{
    return RunLoop::isMainThread() || !RunLoop::main().isBound();
}

void violated(const CallSite& where)
{
    StandardErrorLog::writeBeforeAbort(std::string("Main thread only: ") + where.function
        + " called from another thread (" + where.file + ":" + std::to_string(where.line) + ")");
    std::abort();
}

}
