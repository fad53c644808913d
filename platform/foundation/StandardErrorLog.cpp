#include "platform/foundation/StandardErrorLog.h"

#include "platform/foundation/BoundedLineWriter.h"

#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

std::mutex s_mutex;
// Never freed: a line may be logged while the process's statics go.
std::shared_ptr<BoundedLineWriter>* s_writer = nullptr;
pid_t s_owner = 0;

std::shared_ptr<BoundedLineWriter> writer()
{
    std::lock_guard lock(s_mutex);
    // The writer's thread does not survive a fork: a child starts one of its own.
    if (!s_writer || s_owner != ::getpid()) {
        s_writer = new std::shared_ptr<BoundedLineWriter>(
            BoundedLineWriter::start(STDERR_FILENO, StandardErrorLog::MaximumBacklog,
                BoundedLineWriter::WhenFull::DropAndCount, {}, BoundedLineWriter::Descriptor::Shared));
        s_owner = ::getpid();
    }
    return *s_writer;
}

// This process's writer, if it has written anything.
std::shared_ptr<BoundedLineWriter> writerIfStarted()
{
    std::lock_guard lock(s_mutex);
    if (!s_writer || s_owner != ::getpid())
        return nullptr;
    return *s_writer;
}

} // namespace

void StandardErrorLog::write(std::string_view line)
{
    writer()->write(line);
}

bool StandardErrorLog::flush(double patienceSeconds)
{
    auto started = writerIfStarted();
    return !started || started->drain(patienceSeconds);
}

void StandardErrorLog::writeBeforeAbort(std::string_view line)
{
    flush();
    std::string text(line);
    text += '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        pollfd ready { STDERR_FILENO, POLLOUT, 0 };
        if (::poll(&ready, 1, int(DefaultPatienceSeconds * 1000)) <= 0)
            return;
        auto n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (n <= 0)
            return;
        written += std::size_t(n);
    }
}

unsigned long long StandardErrorLog::droppedLines()
{
    return writer()->droppedLines();
}
