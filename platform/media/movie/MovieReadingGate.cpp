#include "platform/media/movie/MovieReadingGate.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StandardErrorLog.h"
#include "platform/media/movie/MovieError.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* ReaderName = "skelliper-movie-reader";
// A cache, not a record: past this many verdicts the file starts over.
constexpr std::size_t MostKeptVerdicts = 10000;
constexpr std::size_t MostVerdictFileBytes = 4u << 20;

// Verdicts hold for one reader, one FFmpeg and one set of limits.  Files of
// the first kind lack the change time, those of the second were judged
// within limits that did not follow the picture, those of the third
// judged a fragmented file by its first fragments alone, took ProRes's
// sampling from its tag and a trimmed clip's time from its first picture
// alone; those of the fourth refused clips by the processor time they were
// foreseen to take, refused pictures of a size their header left out, called
// a format not played damaged and never decoded sound beside pictures, so
// they say nothing and start over.
std::string verdictFileHeader(const MovieReadingGate::Limits& limits)
{
    return std::string("skelliper movie verdicts 5 ") + LIBAVFORMAT_IDENT + " " + LIBAVCODEC_IDENT + " "
        + std::to_string(limits.memoryBytes) + " " + std::to_string(limits.mostMemoryBytes) + " "
        + std::to_string(limits.mostProcessorSeconds);
}

// How each kept verdict is written in the verdict file.
constexpr std::pair<MovieVerdict, const char*> KeptVerdictWords[]
    = { { MovieVerdict::Sound, "sound" }, { MovieVerdict::Damaged, "damaged" }, { MovieVerdict::TooLarge, "toolarge" },
          { MovieVerdict::Unsupported, "unsupported" } };

// The verdicts kept in `path`, when it is a regular file that starts with
// `header`; nothing else is opened (a pipe would block its reader for ever).
std::vector<std::pair<MovieReadingGate::Identity, MovieReadingGate::Judgement>> readVerdictFile(
    const std::string& path, const std::string& header)
{
    std::vector<std::pair<MovieReadingGate::Identity, MovieReadingGate::Judgement>> verdicts;
    struct stat info { };
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return verdicts;
    int fd = S_ISREG(info.st_mode) ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        BREADCRUMB("movie verdicts not read: %@ is not a regular file", path);
        return verdicts;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || bytes.size() + std::size_t(got) > MostVerdictFileBytes)
            break;
        bytes.append(buffer, std::size_t(got));
    }
    ::close(fd);
    std::istringstream lines(bytes);
    std::string line;
    // Another reader's verdicts, or another FFmpeg's, say nothing here.
    if (!std::getline(lines, line) || line != header)
        return verdicts;
    while (std::getline(lines, line) && verdicts.size() < MostKeptVerdicts) {
        std::istringstream fields(line);
        unsigned long long device = 0, inode = 0;
        long long size = 0, modified = 0, changed = 0;
        std::string word;
        if (!(fields >> device >> inode >> size >> modified >> changed >> word))
            continue;
        auto kept = std::find_if(std::begin(KeptVerdictWords), std::end(KeptVerdictWords),
            [&](const auto& words) { return word == words.second; });
        if (kept == std::end(KeptVerdictWords))
            continue;
        std::string reason;
        std::getline(fields >> std::ws, reason);
        verdicts.push_back({ MovieReadingGate::Identity { dev_t(device), ino_t(inode), off_t(size), modified, changed },
            MovieReadingGate::Judgement { kept->first, kept->first == MovieVerdict::Sound ? "" : reason } });
    }
    return verdicts;
}

// One verdict's line in the verdict file; nothing for one that is not kept.
std::string verdictLine(const MovieReadingGate::Identity& id, const MovieReadingGate::Judgement& kept)
{
    auto words = std::find_if(std::begin(KeptVerdictWords), std::end(KeptVerdictWords),
        [verdict = kept.verdict](const auto& known) { return known.first == verdict; });
    if (words == std::end(KeptVerdictWords))
        return "";
    std::string reason = kept.reason;
    for (char& c : reason)
        if (c == '\n' || c == '\r')
            c = ' ';
    return std::to_string((unsigned long long)id.device) + " " + std::to_string((unsigned long long)id.inode) + " "
        + std::to_string((long long)id.size) + " " + std::to_string(id.modifiedNanoseconds) + " "
        + std::to_string(id.changedNanoseconds) + " " + words->second
        + (kept.verdict == MovieVerdict::Sound ? "" : " " + reason) + "\n";
}

bool isExecutable(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// What the reader and its child write on an answer pipe until the child
// ends: the child's number, its verdict's line.
struct AnswerLines {
    pid_t pid = -1;
    std::string verdict;
    bool stalled = false; // given up, as it made no progress
};

// The processor time the process `pid` has used, in nanoseconds; nothing
// when it cannot be read (the process gone).
std::optional<std::int64_t> processorNanosecondsOf(pid_t pid)
{
    clockid_t clock {};
    timespec used {};
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return std::nullopt;
    return std::int64_t(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

// A reading is working while the processor time of whoever it waits on
// advances by this much: the serving reader until it names the child, then
// the child.  A process stopped or blocked uses none.
constexpr std::int64_t ProgressNanoseconds = 1'000'000;
constexpr auto ProgressLook = std::chrono::milliseconds(100);

// Reads the answer until the child closes its end, or gives the reading up
// once its processor time has not advanced for the limits' wall clock: a
// busy machine slows a reading, but never stops it.
AnswerLines readAnswer(int fd, const MovieReadingLimits& limits, pid_t server)
{
    using Clock = std::chrono::steady_clock;
    AnswerLines lines;
    const auto window = std::chrono::seconds(std::max<std::uint64_t>(limits.wallSeconds, 1));
    pid_t watched = server;
    std::optional<std::int64_t> used = processorNanosecondsOf(watched);
    auto advanced = Clock::now();
    auto take = [&](std::string_view line) {
        if (auto child = movieReaderNumber(line, MovieReaderChildLine); child && lines.pid <= 0) {
            lines.pid = *child > 0 && *child <= std::uint64_t(INT_MAX) ? pid_t(*child) : -1;
            watched = lines.pid;
            used = processorNanosecondsOf(watched);
            advanced = Clock::now();
        } else if (lines.verdict.empty()) {
            lines.verdict = line;
        }
    };
    std::string pending;
    char buffer[256];
    for (;;) {
        auto now = Clock::now();
        auto current = processorNanosecondsOf(watched);
        if (current && (!used || *current - *used >= ProgressNanoseconds)) {
            used = current;
            advanced = now;
        }
        if (now - advanced >= window) {
            lines.stalled = true;
            break;
        }
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, int(ProgressLook.count())) <= 0)
            continue; // interrupted, or time to look at the reading again
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the child closed its end: it has answered or died
        if (pending.size() < 1024)
            pending.append(buffer, std::size_t(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            take(std::string_view(pending).substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty())
        take(pending);
    return lines;
}

bool sendPacket(int socket, const MovieReaderRequest& request, const std::vector<int>& fds)
{
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec data { const_cast<MovieReaderRequest*>(&request), sizeof request };
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (!fds.empty() && fds.size() <= 2) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        std::memcpy(CMSG_DATA(header), fds.data(), fds.size() * sizeof(int));
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof request);
}

// Runs `work` on one thread that lasts as long as the process.  A reader
// started there dies with the app (PR_SET_PDEATHSIG follows the thread that
// started it, not the process), and not when a queue's idle worker leaves.
void onLastingThread(const std::function<void()>& work)
{
    // Never torn down, as the thread waiting on it is never joined.
    struct Lasting {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<const std::function<void()>*> pending;
        std::uint64_t started = 0, done = 0;
        bool running = false;
    };
    static Lasting* lasting = new Lasting();
    std::unique_lock lock(lasting->mutex);
    if (!lasting->running) {
        lasting->running = true;
        std::thread([] {
            std::unique_lock lock(lasting->mutex);
            for (;;) {
                lasting->changed.wait(lock, [] { return !lasting->pending.empty(); });
                auto* next = lasting->pending.front();
                lasting->pending.pop_front();
                lock.unlock();
                (*next)();
                lock.lock();
                ++lasting->done;
                lasting->changed.notify_all();
            }
        }).detach();
    }
    lasting->pending.push_back(&work);
    std::uint64_t mine = ++lasting->started;
    lasting->changed.notify_all();
    lasting->changed.wait(lock, [&] { return lasting->done >= mine; });
}

} // namespace

std::optional<MovieReadingGate::Identity> MovieReadingGate::Identity::of(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return Identity { info.st_dev, info.st_ino, info.st_size,
        std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec };
}

std::optional<MovieReadingGate::Identity> MovieReadingGate::Identity::ofPath(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    auto identity = of(fd);
    ::close(fd);
    return identity;
}

MovieReadingGate& MovieReadingGate::shared()
{
    // Never torn down: a queue's thread may still be judging a clip while the
    // process's statics go at the ending.
    static MovieReadingGate* gate = new MovieReadingGate();
    return *gate;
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

ErrorOr<MovieReadingGate::Identity> MovieReadingGate::admit(int fd)
{
    auto identity = Identity::of(fd);
    if (!identity)
        return makeVerdictError(MovieVerdict::Damaged, "it is not a regular file");
    loadVerdicts();
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (auto known = m_verdicts.find(*identity); known != m_verdicts.end()) {
            if (known->second.verdict == MovieVerdict::Sound)
                return *identity;
            return makeVerdictError(known->second.verdict, known->second.reason);
        }
        if (!m_probing.count(*identity) && m_running < ConcurrentProbes)
            break;
        m_changed.wait(lock);
    }
    m_probing.insert(*identity);
    ++m_running;
    lock.unlock();
    Judgement judgement = judge(fd, std::uint64_t(identity->size));
    lock.lock();
    m_probing.erase(*identity);
    --m_running;
    m_changed.notify_all();
    switch (judgement.verdict) {
    case MovieVerdict::NotChecked:
        // Nothing is known of the file: nothing is kept, and it is judged again when next opened.
        if (judgement.noReader && !m_ending)
            tellNoReader(judgement.reason);
        BREADCRUMB("movie not checked: %@", judgement.reason);
        return makeVerdictError(MovieVerdict::NotChecked, judgement.reason);
    case MovieVerdict::Sound:
    case MovieVerdict::Damaged:
    case MovieVerdict::TooLarge:
    case MovieVerdict::Unsupported:
        m_toldNoReader = false;
        keep(*identity, judgement);
        lock.unlock();
        saveVerdicts();
        if (judgement.verdict == MovieVerdict::Sound)
            return *identity;
        BREADCRUMB("movie refused: %@", judgement.reason);
        return makeVerdictError(judgement.verdict, judgement.reason);
    }
    return makeVerdictError(MovieVerdict::NotChecked, judgement.reason);
}

void MovieReadingGate::keep(const Identity& identity, const Judgement& judgement)
{
    if (!m_keeps)
        return;
    if (m_verdicts.size() >= MostKeptVerdicts)
        m_verdicts.clear();
    m_verdicts[identity] = Judgement { judgement.verdict, judgement.reason };
    m_unsaved = !m_path.empty();
}

MovieReadingGate::Judgement MovieReadingGate::probe(int fd)
{
    auto identity = Identity::of(fd);
    return judge(fd, identity ? std::uint64_t(identity->size) : ~std::uint64_t(0));
}

MovieReadingGate::Judgement MovieReadingGate::judge(int fd, std::uint64_t bytes)
{
    Limits limits;
    std::string reader;
    {
        std::lock_guard lock(m_mutex);
        limits = m_limits.value_or(Limits {});
        reader = m_reader.value_or(readerProgram());
        ++m_probesRun;
    }
    MovieReaderRequest request;
    request.fileBytes = bytes;
    request.limits = limits;
    AnswerLines lines;
    std::optional<int> status, serverStatus;
    // A reader that went away with the request unanswered (killed, say, when
    // memory ran short) says nothing of the file: a new one is asked once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int answerPipe[2];
        if (::pipe2(answerPipe, O_CLOEXEC) != 0)
            return { MovieVerdict::NotChecked, std::string("the reader could not be asked: ") + std::strerror(errno) };
        pid_t server = -1;
        std::string notStarted = send(reader, request, { fd, answerPipe[1] }, server);
        ::close(answerPipe[1]);
        if (!notStarted.empty()) {
            ::close(answerPipe[0]);
            return { MovieVerdict::NotChecked, notStarted, true };
        }
        lines = readAnswer(answerPipe[0], limits, server);
        ::close(answerPipe[0]);
        if (lines.pid > 0) {
            status = reapChild(lines.pid, lines.stalled);
            break;
        }
        // No reading started: the reader has ended, or takes requests it
        // never starts; either way the next request goes to a new one.
        serverStatus = serverEnded(server);
        if (!serverStatus || lines.stalled)
            stopServer(server);
        if (lines.stalled)
            break;
    }
    // The reader moved the shared offset; the app reads from the start.
    ::lseek(fd, 0, SEEK_SET);
    if (m_ending)
        return { MovieVerdict::NotChecked, "the app is ending" };
    if (lines.pid <= 0) {
        std::string how = lines.stalled  ? "it did not answer"
            : !serverStatus              ? "it started no reading"
            : WIFSIGNALED(*serverStatus) ? std::string("it ended: ") + ::strsignal(WTERMSIG(*serverStatus))
                                         : "it ended with status " + std::to_string(WEXITSTATUS(*serverStatus));
        return { MovieVerdict::NotChecked, "the reader " + reader + " judged nothing: " + how };
    }
    if (lines.stalled)
        return { MovieVerdict::NotChecked,
            "the reading made no progress for " + std::to_string(std::max<std::uint64_t>(limits.wallSeconds, 1))
                + " s" };
    if (!status)
        return { MovieVerdict::NotChecked, "the reading was lost" };
    if (WIFSIGNALED(*status)) {
        // Each of these says that someone ended the reading, and nothing of
        // the file (a reading that uses its processor time says so itself).
        switch (int signal = WTERMSIG(*status)) {
        case SIGKILL:
            return { MovieVerdict::NotChecked, "the reading was killed" };
        default:
            return { MovieVerdict::NotChecked, std::string("the reading ended: ") + ::strsignal(signal) };
        }
    }
    int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    if (auto answer = MovieReaderAnswer::read(lines.verdict, code)) {
        switch (answer->verdict) {
        case MovieReaderAnswer::Verdict::Sound:
            return { MovieVerdict::Sound, "" };
        case MovieReaderAnswer::Verdict::Damaged:
            return { MovieVerdict::Damaged, answer->words };
        case MovieReaderAnswer::Verdict::TooLarge:
            return { MovieVerdict::TooLarge, answer->words };
        case MovieReaderAnswer::Verdict::Unsupported:
            return { MovieVerdict::Unsupported, answer->words };
        }
    }
    return { MovieVerdict::NotChecked, "the reading ended with status " + std::to_string(code) };
}

std::optional<int> MovieReadingGate::reapChild(pid_t child, bool kill)
{
    if (kill)
        ::kill(child, SIGKILL);
    // Its answer closed as it ended; it is reaped a moment later.  One that
    // closed its answer and lingers is killed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        {
            std::lock_guard lock(m_serverMutex);
            if (auto kept = m_endedChildren.find(child); kept != m_endedChildren.end()) {
                int status = kept->second;
                m_endedChildren.erase(kept);
                return status;
            }
            int status = 0;
            pid_t waited = ::waitpid(child, &status, WNOHANG);
            if (waited == child)
                return status;
            if (waited < 0 && errno != EINTR)
                return std::nullopt; // not this app's child
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string MovieReadingGate::send(
    const std::string& reader, const MovieReaderRequest& request, std::vector<int> fds, pid_t& server)
{
    std::lock_guard lock(m_serverMutex);
    if (m_ending)
        return "the app is ending";
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_serverPid > 0 && m_serverProgram != reader)
            stopServerLocked();
        if (m_serverPid <= 0) {
            if (auto failed = startServerLocked(reader); !failed.empty())
                return failed;
            watchServerLocked();
        }
        if (sendPacket(m_serverSocket, request, fds)) {
            server = m_serverPid;
            return "";
        }
        // Gone, or so far behind that its requests pile up: a new one takes over.
        stopServerLocked();
    }
    return "the reader " + reader + " could not be started: it takes no requests";
}

std::string MovieReadingGate::startServerLocked(const std::string& reader)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return std::string("the reader could not be started: ") + std::strerror(errno);
    int far = ends[1] > 2 ? ends[1] : ::fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
    if (far != ends[1])
        ::close(ends[1]);
    // The reader gets its socket as standard input; its output and errors go
    // nowhere, every other descriptor is closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, far, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Signals the app ignores would stay ignored across exec; the limits need theirs.
    for (int signal : { SIGXCPU, SIGALRM, SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // Its own process group, with the children it forks, so that all of them
    // end together (stopServerLocked).
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string program = reader;
    std::string parent = std::to_string(::getpid());
    std::vector<char*> argv { program.data(), const_cast<char*>("--serve"), const_cast<char*>("--parent"),
        parent.data(), nullptr };
    // Symbols bound once in the reader, not again in every child it forks.
    char bindNow[] = "LD_BIND_NOW=1";
    char* environment[] = { bindNow, nullptr };
    pid_t pid = -1;
    int spawned = 0;
    onLastingThread([&] {
        // The reader runs where the process may run (the main thread's
        // processors), not where the thread that first asked for one was pinned.
        cpu_set_t processors;
        if (::sched_getaffinity(::getpid(), sizeof processors, &processors) == 0)
            ::sched_setaffinity(0, sizeof processors, &processors);
        spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environment);
    });
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(far);
    if (spawned != 0) {
        ::close(ends[0]);
        return "the reader " + reader + " could not be started: " + std::strerror(spawned);
    }
    m_serverPid = pid;
    m_serverSocket = ends[0];
    m_serverProgram = reader;
    m_serverStatus.reset();
    return "";
}

void MovieReadingGate::watchServerLocked()
{
    pid_t server = m_serverPid;
    std::uint64_t start = ++m_serverStarts;
    std::thread([this, server, start] {
        // It is looked at without being reaped, so its group is killed first.
        siginfo_t info {};
        while (::waitid(P_PID, id_t(server), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) { }
        std::lock_guard lock(m_serverMutex);
        if (m_serverStarts == start && m_serverPid == server)
            stopServerLocked();
    }).detach();
}

void MovieReadingGate::end()
{
    std::lock_guard lock(m_serverMutex);
    m_ending = true;
    stopServerLocked();
}

void MovieReadingGate::stopServer(pid_t server)
{
    std::lock_guard lock(m_serverMutex);
    if (server > 0 && server == m_serverPid)
        stopServerLocked();
}

void MovieReadingGate::stopServerLocked()
{
    if (m_serverPid <= 0)
        return;
    ::close(m_serverSocket);
    m_serverSocket = -1;
    m_serverStatus = killGroupAndReapLocked(m_serverPid);
    m_endedServer = m_serverPid;
    m_serverPid = -1;
}

std::optional<int> MovieReadingGate::killGroupAndReapLocked(pid_t leader)
{
    // Killed while the leader is not yet reaped, which keeps the group's
    // number from passing to another.
    if (::kill(-leader, SIGKILL) != 0)
        ::kill(leader, SIGKILL);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(leader, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // The children it forked are this app's: each is reaped, its end kept for
    // its probe.  Each was sent SIGKILL; one stuck in the kernel is not waited for long.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        int childStatus = 0;
        pid_t member = ::waitpid(-leader, &childStatus, WNOHANG);
        if (member > 0) {
            if (m_endedChildren.size() >= 64)
                m_endedChildren.clear(); // ends no probe came for
            m_endedChildren[member] = childStatus;
            continue;
        }
        if (member < 0 && errno == EINTR)
            continue;
        if (member < 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return waited == leader ? std::optional<int>(status) : std::nullopt;
}

std::optional<int> MovieReadingGate::serverEnded(pid_t server)
{
    std::lock_guard lock(m_serverMutex);
    if (server <= 0)
        return std::nullopt;
    if (server == m_endedServer)
        return m_serverStatus;
    if (server != m_serverPid)
        return std::nullopt;
    // Its requests closed as it ended; it is a zombie a moment later, and is
    // looked at without being reaped, so its group is killed first.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        siginfo_t info {};
        int waited = ::waitid(P_PID, id_t(server), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == server)
            break;
        if ((waited < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stopServerLocked();
    return m_serverStatus;
}

void MovieReadingGate::vouchFor(const std::string& path)
{
    auto identity = Identity::ofPath(path);
    if (!identity)
        return;
    loadVerdicts();
    {
        std::lock_guard lock(m_mutex);
        keep(*identity, { MovieVerdict::Sound, "" });
    }
    saveVerdicts();
}

void MovieReadingGate::followMove(const Identity& before, const std::string& path)
{
    auto after = Identity::ofPath(path);
    // The same bytes: only the change time may differ.
    if (!after || after->device != before.device || after->inode != before.inode || after->size != before.size
        || after->modifiedNanoseconds != before.modifiedNanoseconds)
        return;
    loadVerdicts();
    {
        std::lock_guard lock(m_mutex);
        auto known = m_verdicts.find(before);
        if (known == m_verdicts.end())
            return;
        Judgement judgement = known->second;
        m_verdicts.erase(known);
        keep(*after, judgement);
    }
    saveVerdicts();
}

void MovieReadingGate::tellNoReader(const std::string& why)
{
    if (m_toldNoReader)
        return;
    m_toldNoReader = true;
    StandardErrorLog::write("skelliper: clips from elsewhere cannot be checked, so they are not read: " + why);
}

void MovieReadingGate::useVerdictFile(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
    ++m_fileGeneration;
    m_loaded = false;
    m_unsaved = false;
    m_verdicts.clear();
}

void MovieReadingGate::loadVerdicts()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_loading; });
    if (m_loaded)
        return;
    m_loading = true;
    std::string path = m_path;
    std::string header = verdictFileHeader(m_limits.value_or(Limits {}));
    std::uint64_t generation = m_fileGeneration;
    lock.unlock();
    auto verdicts = readVerdictFile(path, header);
    lock.lock();
    m_loading = false;
    // Another file named meanwhile is read by the next lookup.
    if (generation == m_fileGeneration) {
        m_loaded = true;
        // A verdict kept meanwhile is newer than the file's.
        for (auto& [identity, judgement] : verdicts)
            if (m_verdicts.size() < MostKeptVerdicts)
                m_verdicts.emplace(identity, std::move(judgement));
    }
    m_changed.notify_all();
}

void MovieReadingGate::saveVerdicts()
{
    std::unique_lock lock(m_mutex);
    // The thread writing already writes this verdict too: it looks again once done.
    if (m_saving)
        return;
    m_saving = true;
    while (m_unsaved) {
        m_unsaved = false;
        std::string path = m_path;
        std::string text = verdictFileHeader(m_limits.value_or(Limits {})) + "\n";
        for (const auto& [id, kept] : m_verdicts)
            text += verdictLine(id, kept);
        lock.unlock();
        if (auto written = FileManager::writeAtomically(path, text, 0600); written.isError())
            BREADCRUMB("movie verdicts not kept: %@", written.error());
        lock.lock();
    }
    m_saving = false;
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
    m_toldNoReader = false;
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

MovieReadingGate::Limits MovieReadingGate::limits()
{
    std::lock_guard lock(m_mutex);
    return m_limits.value_or(Limits {});
}

int MovieReadingGate::probesRun()
{
    std::lock_guard lock(m_mutex);
    return m_probesRun;
}

pid_t MovieReadingGate::readerProcessForTesting()
{
    std::lock_guard lock(m_serverMutex);
    return m_serverPid;
}
