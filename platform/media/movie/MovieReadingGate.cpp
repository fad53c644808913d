#include "platform/media/movie/MovieReadingGate.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/movie/MovieError.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
}

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* ReaderName = "skelliper-movie-reader";
// A cache, not a record: past this many verdicts the file starts over.
constexpr std::size_t MostKeptVerdicts = 10000;

// Verdicts hold for one reader, one FFmpeg and one set of limits.
std::string verdictFileHeader(const MovieReadingGate::Limits& limits)
{
    return std::string("skelliper movie verdicts 1 ") + LIBAVFORMAT_IDENT + " " + LIBAVCODEC_IDENT + " "
        + std::to_string(limits.memoryBytes) + " " + std::to_string(limits.processorSeconds);
}

bool isExecutable(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string readAnswer(int fd, std::chrono::steady_clock::time_point deadline, bool& timedOut)
{
    std::string answer;
    char buffer[256];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            return answer;
        }
        pollfd ready { fd, POLLIN, 0 };
        int polled = ::poll(&ready, 1, int(std::min<long long>(left.count() + 1, INT_MAX)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            continue; // the deadline is looked at again
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return answer; // the reader closed its end: it has answered or died
        if (answer.size() < 1024)
            answer.append(buffer, std::size_t(got));
    }
}

// A copy of `fd` numbered above the standard three, so that placing the
// reader's standard input and output never overwrites one with the other.
int aboveStandardDescriptors(int fd)
{
    if (fd > 2)
        return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

Error damagedError(const std::string& reason)
{
    return makeMovieError(MovieErrorCode::DamagedMovie, "The movie is damaged: " + reason);
}

} // namespace

std::optional<MovieReadingGate::Identity> MovieReadingGate::Identity::of(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return Identity { info.st_dev, info.st_ino, info.st_size,
        std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec };
}

MovieReadingGate& MovieReadingGate::shared()
{
    static MovieReadingGate gate;
    return gate;
}

std::string MovieReadingGate::readerProgram()
{
    char self[PATH_MAX] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string path(self, std::size_t(length));
        std::string beside = path.substr(0, path.find_last_of('/') + 1) + ReaderName;
        if (isExecutable(beside))
            return beside;
    }
#ifdef SKELLIPER_MOVIE_READER
    return SKELLIPER_MOVIE_READER;
#else
    return ReaderName;
#endif
}

ErrorOr<void> MovieReadingGate::admit(int fd)
{
    auto identity = Identity::of(fd);
    if (!identity)
        return damagedError("it is not a regular file");
    std::unique_lock lock(m_mutex);
    loadIfNeeded();
    for (;;) {
        if (auto known = m_verdicts.find(*identity); known != m_verdicts.end()) {
            if (known->second.sound)
                return {};
            return damagedError(known->second.reason);
        }
        if (!m_probing.count(*identity) && m_running < ConcurrentProbes)
            break;
        m_changed.wait(lock);
    }
    m_probing.insert(*identity);
    ++m_running;
    lock.unlock();
    Verdict verdict = probe(fd);
    lock.lock();
    m_probing.erase(*identity);
    --m_running;
    if (m_keeps) {
        if (m_verdicts.size() >= MostKeptVerdicts)
            m_verdicts.clear();
        m_verdicts[*identity] = verdict;
        if (verdict.final)
            save();
    }
    m_changed.notify_all();
    if (!verdict.sound) {
        BREADCRUMB("movie refused: %@", verdict.reason);
        return damagedError(verdict.reason);
    }
    return {};
}

MovieReadingGate::Verdict MovieReadingGate::probe(int fd)
{
    Limits limits;
    std::string reader;
    {
        std::lock_guard lock(m_mutex);
        limits = m_limits.value_or(Limits {});
        reader = m_reader.value_or(readerProgram());
        ++m_probesRun;
    }
    int answerPipe[2];
    if (::pipe2(answerPipe, O_CLOEXEC) != 0)
        return { false, std::string("the reader could not be started: ") + std::strerror(errno), false };
    answerPipe[0] = aboveStandardDescriptors(answerPipe[0]);
    answerPipe[1] = aboveStandardDescriptors(answerPipe[1]);
    int file = fd > 2 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (answerPipe[0] < 0 || answerPipe[1] < 0 || file < 0) {
        for (int end : { answerPipe[0], answerPipe[1] })
            if (end >= 0)
                ::close(end);
        if (file >= 0 && file != fd)
            ::close(file);
        return { false, "the reader could not be started: no descriptors left", false };
    }

    // The reader gets the file as its standard input and the pipe as its
    // standard output; its errors go nowhere, every other descriptor is closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, file, 0);
    posix_spawn_file_actions_adddup2(&actions, answerPipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Signals the app ignores would stay ignored across exec; the limits need theirs.
    for (int signal : { SIGXCPU, SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string memory = std::to_string(limits.memoryBytes >> 20);
    std::string seconds = std::to_string(limits.processorSeconds);
    std::vector<char*> argv { reader.data(), const_cast<char*>("--memory-mb"), memory.data(),
        const_cast<char*>("--cpu-seconds"), seconds.data(), nullptr };
    char* environment[] = { nullptr };
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, reader.c_str(), &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(answerPipe[1]);
    if (file != fd)
        ::close(file);
    if (spawned != 0) {
        ::close(answerPipe[0]);
        return { false, "the reader " + reader + " could not be started: " + std::strerror(spawned), false };
    }

    bool timedOut = false;
    auto deadline
        = std::chrono::steady_clock::now() + std::chrono::microseconds(std::int64_t(limits.wallSeconds * 1e6));
    std::string answer = readAnswer(answerPipe[0], deadline, timedOut);
    ::close(answerPipe[0]);
    int status = 0;
    pid_t waited = 0;
    // A reader that closed its answer but does not end gets no longer than the deadline either.
    while (!timedOut) {
        waited = ::waitpid(pid, &status, WNOHANG);
        if (waited != 0 && !(waited < 0 && errno == EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            timedOut = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (timedOut) {
        ::kill(pid, SIGKILL);
        do {
            waited = ::waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
    }
    // The reader moved the shared offset; the app reads from the start.
    ::lseek(fd, 0, SEEK_SET);

    std::string line = answer.substr(0, answer.find('\n'));
    if (timedOut)
        return { false, "it took longer than " + std::to_string(int(limits.wallSeconds)) + " s to read", false };
    if (waited < 0)
        return { false, std::string("the reader was lost: ") + std::strerror(errno), false };
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        if (signal == SIGXCPU || signal == SIGKILL)
            return { false, "it took more than " + seconds + " s of processor time to read" };
        return { false, std::string("reading it crashed: ") + ::strsignal(signal) };
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && line == "sound")
        return { true, "" };
    const std::string prefix = "damaged: ";
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size())
        return { false, line.substr(prefix.size()) };
    return { false, "reading it ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) };
}

void MovieReadingGate::vouchFor(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    auto identity = Identity::of(fd);
    ::close(fd);
    if (!identity)
        return;
    std::lock_guard lock(m_mutex);
    if (!m_keeps)
        return;
    loadIfNeeded();
    if (m_verdicts.size() >= MostKeptVerdicts)
        m_verdicts.clear();
    Verdict sound { true, "" };
    m_verdicts[*identity] = sound;
    save();
}

void MovieReadingGate::useVerdictFile(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
    m_loaded = false;
    m_verdicts.clear();
}

void MovieReadingGate::loadIfNeeded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_path.empty() || !FileManager::exists(m_path))
        return;
    auto bytes = FileManager::readFile(m_path, 4u << 20);
    if (bytes.isError()) {
        BREADCRUMB("movie verdicts not read: %@", bytes.error());
        return;
    }
    std::istringstream lines(std::string(bytes.value().begin(), bytes.value().end()));
    std::string line;
    // Another reader's verdicts, or another FFmpeg's, say nothing here.
    if (!std::getline(lines, line) || line != verdictFileHeader(m_limits.value_or(Limits {})))
        return;
    while (std::getline(lines, line) && m_verdicts.size() < MostKeptVerdicts) {
        std::istringstream fields(line);
        unsigned long long device = 0, inode = 0;
        long long size = 0, modified = 0;
        std::string word;
        if (!(fields >> device >> inode >> size >> modified >> word) || (word != "sound" && word != "damaged"))
            continue;
        std::string reason;
        std::getline(fields >> std::ws, reason);
        m_verdicts[Identity { dev_t(device), ino_t(inode), off_t(size), modified }]
            = Verdict { word == "sound", word == "sound" ? "" : reason };
    }
}

void MovieReadingGate::save()
{
    if (m_path.empty())
        return;
    std::string text = verdictFileHeader(m_limits.value_or(Limits {})) + "\n";
    for (const auto& [id, kept] : m_verdicts) {
        if (!kept.final)
            continue;
        std::string reason = kept.reason;
        for (char& c : reason)
            if (c == '\n' || c == '\r')
                c = ' ';
        text += std::to_string((unsigned long long)id.device) + " " + std::to_string((unsigned long long)id.inode) + " "
            + std::to_string((long long)id.size) + " " + std::to_string(id.modifiedNanoseconds) + " "
            + (kept.sound ? "sound" : "damaged " + reason) + "\n";
    }
    if (auto written = FileManager::writeAtomically(m_path, text, 0600); written.isError())
        BREADCRUMB("movie verdicts not kept: %@", written.error());
}

void MovieReadingGate::setLimitsForTesting(std::optional<Limits> limits)
{
    std::lock_guard lock(m_mutex);
    m_limits = limits;
}

void MovieReadingGate::setReaderProgramForTesting(std::optional<std::string> path)
{
    std::lock_guard lock(m_mutex);
    m_reader = std::move(path);
}

void MovieReadingGate::setKeepsVerdictsForTesting(bool keeps)
{
    std::lock_guard lock(m_mutex);
    m_keeps = keeps;
    if (!keeps)
        m_verdicts.clear();
}

void MovieReadingGate::forgetVerdictsForTesting()
{
    std::lock_guard lock(m_mutex);
    m_verdicts.clear();
}

int MovieReadingGate::probesRun()
{
    std::lock_guard lock(m_mutex);
    return m_probesRun;
}
