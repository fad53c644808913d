#include "platform/foundation/Breadcrumbs.h"

#include "platform/foundation/FileManager.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

struct Trail {
    std::mutex mutex;
    std::deque<std::string> ring; // guarded by mutex
    size_t capacity = Breadcrumbs::defaultCapacity; // guarded by mutex
    size_t unwritten = 0; // newest ring lines not yet in the file; guarded by mutex
    int fd = -1; // guarded by mutex
};

Trail& trail()
{
    static Trail* instance = new Trail; // never destroyed: lines may come from threads during exit
    return *instance;
}

// Writes one record with a single write(), so appends from other processes
// sharing the file cannot land inside it.
void writeLine(int fd, const std::string& line)
{
    std::string record = line + "\n";
    const char* p = record.data();
    size_t left = record.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full disk must not take the app down with its diagnostics
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void trimRing(Trail& t)
{
    while (t.ring.size() > t.capacity)
        t.ring.pop_front();
    if (t.unwritten > t.ring.size())
        t.unwritten = t.ring.size();
}

} // namespace

ErrorOr<void> Breadcrumbs::start(const std::string& logFolder, size_t capacity)
{
    if (auto made = FileManager::createDirectory(logFolder); !made)
        return made.error();
    std::string path = logFolder + "/breadcrumbs.log";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return FileManager::errorFromErrno(errno, "open the log", path);
    Trail& t = trail();
    std::lock_guard lock(t.mutex);
    if (t.fd >= 0)
        ::close(t.fd);
    t.fd = fd;
    t.capacity = capacity > 0 ? capacity : 1;
    trimRing(t);
    for (size_t i = t.ring.size() - t.unwritten; i < t.ring.size(); ++i)
        writeLine(t.fd, t.ring[i]);
    t.unwritten = 0;
    return {};
}

void Breadcrumbs::stop()
{
    Trail& t = trail();
    std::lock_guard lock(t.mutex);
    if (t.fd >= 0)
        ::close(t.fd);
    t.fd = -1;
}

void Breadcrumbs::leave(std::string_view function, int line, std::string_view message)
{
    std::string text = format("%s line %d $ %@", shortFunctionName(function), line, message);
    Trail& t = trail();
    std::lock_guard lock(t.mutex);
    if (t.fd >= 0)
        writeLine(t.fd, text);
    else
        ++t.unwritten;
    t.ring.push_back(std::move(text));
    trimRing(t);
}

std::vector<std::string> Breadcrumbs::recent()
{
    Trail& t = trail();
    std::lock_guard lock(t.mutex);
    return { t.ring.begin(), t.ring.end() };
}

void Breadcrumbs::clear()
{
    Trail& t = trail();
    std::lock_guard lock(t.mutex);
    t.ring.clear();
    t.unwritten = 0;
}

std::string Breadcrumbs::shortFunctionName(std::string_view pretty)
{
    std::string text(pretty);
    if (auto with = text.find(" [with "); with != std::string::npos)
        text.resize(with);
    for (std::string_view anonymous : { "(anonymous namespace)::", "{anonymous}::" }) {
        for (size_t at; (at = text.find(anonymous)) != std::string::npos;)
            text.erase(at, anonymous.size());
    }
    // The parameter list is the first '(' outside template arguments that is
    // not part of "operator()".
    int depth = 0;
    size_t open = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            if (i >= 8 && text.compare(i - 8, 8, "operator") == 0 && i + 1 < text.size() && text[i + 1] == ')') {
                ++i;
                continue;
            }
            open = i;
            break;
        }
    }
    std::string name = text.substr(0, open);
    // Drop the return type: everything up to the last space outside template arguments.
    depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0)
            start = i + 1;
    }
    name = name.substr(start);
    while (!name.empty() && (name.front() == '*' || name.front() == '&'))
        name.erase(0, 1);
    return name.empty() ? std::string(pretty) : name;
}
