#include "platform/media/movie/MovieDecodingTurn.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace {

using File = std::pair<dev_t, ino_t>;

// The longest a grab that gave way waits for the file's players: one left
// open longer (or stuck) shares the file rather than hold a thumbnail for ever.
constexpr auto PlayerPatience = std::chrono::minutes(1);

struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    // The file's grab in progress (grabs of a file wait for each other),
    // with the number of its players started before it took its turn.
    std::map<File, std::uint64_t> grabbing;
    std::map<File, int> playing; // players of the file
    // Players of the file ever started: a grab gives way only to those
    // started after it took its turn.  One number per file played.
    std::map<File, std::uint64_t> started;
};

// Never torn down: a queue's thread may still hold a turn while the process ends.
Turns& turns()
{
    static auto* shared = new Turns;
    return *shared;
}

bool fileOf(const std::string& path, File& file)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return false;
    file = { info.st_dev, info.st_ino };
    return true;
}

} // namespace

std::unique_ptr<MovieDecodingTurn> MovieDecodingTurn::waitForTurn(const std::string& path, bool afterPlayers)
{
    File file;
    if (!fileOf(path, file))
        return nullptr;
    auto& t = turns();
    std::unique_lock lock(t.mutex);
    auto patience = std::chrono::steady_clock::now() + PlayerPatience;
    while (afterPlayers && t.playing.count(file) && t.changed.wait_until(lock, patience) != std::cv_status::timeout) { }
    t.changed.wait(lock, [&] { return !t.grabbing.count(file); });
    auto turn = std::unique_ptr<MovieDecodingTurn>(new MovieDecodingTurn(file.first, file.second, false));
    auto started = t.started.find(file);
    turn->m_playersSeen = started == t.started.end() ? 0 : started->second;
    t.grabbing[file] = turn->m_playersSeen;
    return turn;
}

std::unique_ptr<MovieDecodingTurn> MovieDecodingTurn::grab(const std::string& path)
{
    return waitForTurn(path, false);
}

std::unique_ptr<MovieDecodingTurn> MovieDecodingTurn::resume(const std::string& path)
{
    return waitForTurn(path, true);
}

std::unique_ptr<MovieDecodingTurn> MovieDecodingTurn::play(
    const std::string& path, double seconds, const std::shared_ptr<const std::atomic<bool>>& stop)
{
    File file;
    if (!fileOf(path, file))
        return nullptr;
    auto& t = turns();
    std::unique_lock lock(t.mutex);
    ++t.playing[file];
    auto number = ++t.started[file];
    auto turn = std::unique_ptr<MovieDecodingTurn>(new MovieDecodingTurn(file.first, file.second, true));
    // A grab begun before this player lets go at its next packet; one begun
    // since is not waited for (it does not give way).  The stop flag is
    // nobody's to announce: it is looked at every few milliseconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto asked = [&] {
        auto grab = t.grabbing.find(file);
        return grab != t.grabbing.end() && grab->second < number;
    };
    while (asked() && !(stop && stop->load()) && std::chrono::steady_clock::now() < deadline)
        t.changed.wait_for(lock, std::chrono::milliseconds(20));
    return turn;
}

bool MovieDecodingTurn::askedToGiveWay() const
{
    if (m_playing)
        return false;
    auto& t = turns();
    std::lock_guard lock(t.mutex);
    auto started = t.started.find({ m_device, m_inode });
    return started != t.started.end() && started->second > m_playersSeen && t.playing.count({ m_device, m_inode });
}

MovieDecodingTurn::MovieDecodingTurn(dev_t device, ino_t inode, bool playing)
    : m_device(device)
    , m_inode(inode)
    , m_playing(playing)
{
}

MovieDecodingTurn::~MovieDecodingTurn()
{
    auto& t = turns();
    std::lock_guard lock(t.mutex);
    File file { m_device, m_inode };
    if (!m_playing)
        t.grabbing.erase(file);
    else if (auto found = t.playing.find(file); found != t.playing.end() && --found->second <= 0)
        t.playing.erase(found);
    t.changed.notify_all();
}
