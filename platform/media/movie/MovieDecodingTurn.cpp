#include "platform/media/movie/MovieDecodingTurn.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::pair<dev_t, ino_t>> grabbing;
};

// Never torn down: a queue's thread may still hold a turn while the process ends.
Turns& turns()
{
    static auto* shared = new Turns;
    return *shared;
}

bool fileOf(const std::string& path, std::pair<dev_t, ino_t>& file)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return false;
    file = { info.st_dev, info.st_ino };
    return true;
}

} // namespace

std::unique_ptr<MovieDecodingTurn> MovieDecodingTurn::grab(const std::string& path)
{
    std::pair<dev_t, ino_t> file;
    if (!fileOf(path, file))
        return nullptr;
    auto& t = turns();
    std::unique_lock lock(t.mutex);
    t.changed.wait(lock, [&] { return !t.grabbing.count(file); });
    t.grabbing.insert(file);
    return std::unique_ptr<MovieDecodingTurn>(new MovieDecodingTurn(file.first, file.second));
}

void MovieDecodingTurn::waitForGrabs(
    const std::string& path, double seconds, const std::shared_ptr<const std::atomic<bool>>& stop)
{
    std::pair<dev_t, ino_t> file;
    if (!fileOf(path, file))
        return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto& t = turns();
    std::unique_lock lock(t.mutex);
    // The stop flag is nobody's to announce: it is looked at every few milliseconds.
    while (t.grabbing.count(file) && !(stop && stop->load()) && std::chrono::steady_clock::now() < deadline)
        t.changed.wait_for(lock, std::chrono::milliseconds(20));
}

MovieDecodingTurn::MovieDecodingTurn(dev_t device, ino_t inode)
    : m_device(device)
    , m_inode(inode)
{
}

MovieDecodingTurn::~MovieDecodingTurn()
{
    auto& t = turns();
    std::lock_guard lock(t.mutex);
    t.grabbing.erase({ m_device, m_inode });
    t.changed.notify_all();
}
