#include "platform/foundation/MainThread.h"

#include "platform/foundation/RunLoop.h"

#include <cstdio>
#include <cstdlib>

namespace MainThread {

bool isCurrentOrUnbound()
{
    return RunLoop::isMainThread() || !RunLoop::main().isBound();
}

void violated(const CallSite& where)
{
    std::fprintf(stderr, "Main thread only: %s called from another thread (%s:%u)\n", where.function, where.file,
        where.line);
    std::abort();
}

}
