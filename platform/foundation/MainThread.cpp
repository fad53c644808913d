#include "platform/foundation/MainThread.h"

#include "platform/foundation/RunLoop.h"

#include <cstdio>
#include <cstdlib>

namespace MainThread {

bool isCurrentOrUnbound()
{
    return RunLoop::isMainThread() || !RunLoop::main().isBound();
}

void violated(const std::source_location& where)
{
    std::fprintf(stderr, "Main thread only: %s called from another thread (%s:%u)\n", where.function_name(),
        where.file_name(), static_cast<unsigned>(where.line()));
    std::abort();
}

}
