/*
 * Makes sure only one instance runs per app home. The first instance binds a user-only Unix stream
 * socket at a path derived from the home and serves it on a background thread; later launches
 * connect and send one newline-terminated shortcut identifier. `listen` creates the socket and the
 * object, and the constructor starts `run`. `run` polls the listener, a wake pipe and every
 * pending peer, then passes each complete, acceptable identifier to the handler on the main queue.
 * The destructor writes to the wake pipe, joins the thread, then closes and unlinks the socket.
 * `send` and the receiving side both check identifiers with `isAcceptableIdentifier`.
 */
#include "platform/system/SingleInstance.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* kDomain = "org.skelliper.single-instance";

ErrorOr<sockaddr_un> address(const std::string& path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The path must fit with its terminating NUL, which `memcpy` copies along with it.
    if (path.size() >= sizeof addr.sun_path)
        return Error(kDomain, 1, "The instance socket path is too long.");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

bool validUtf8(const std::string& s)
{
    static const std::uint32_t minimum[] = { 0, 0x80, 0x800, 0x10000 };
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        // The lead byte gives the number of continuation bytes, for example 0xC3 gives 1. Anything
        // that cannot start a sequence gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Every continuation byte must lie inside the string. For example, "E2 82" at i = 0 gives
        // extra 2, and 2 >= 2 refuses it.
        if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        // The mask keeps the lead byte's payload bits: 0x1f, 0x0f or 0x07 for 1, 2 or 3
        // continuation bytes.
        std::uint32_t cp = extra == 0 ? c : c & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = s[i + k];
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // This refuses overlong forms (C0 AF decodes to 0x2F, which is below 0x80), surrogates,
        // values above U+10FFFF and control characters. Since newline is refused too, an
        // identifier can never break the message framing.
        if (cp < minimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp < 0x20 || cp == 0x7f)
            return false;
        i += extra + 1;
    }
    return true;
}
}

bool SingleInstance::isAcceptableIdentifier(const std::string& identifier)
{
    return !identifier.empty() && identifier.size() <= maximumMessageLength && validUtf8(identifier);
}

namespace {

// FNV-1a: stable across builds and versions, so every instance finds the same name.
std::uint64_t stableHash(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The user's runtime folder, or a user-only one of our own under /tmp.
std::string runtimeFolder()
{
    // XDG_RUNTIME_DIR is used only when it is an absolute path to a directory owned by this user.
    struct stat st {};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        return runtime;
    // `mkdir` may fail because the folder already exists; the `lstat` check that follows does not
    // follow symlinks, and it refuses the folder if it is not owned by this user or if group or
    // others have any permission bits.
    std::string folder = "/tmp/skelliper-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // Someone else's folder of that name is not trusted; the home is used instead.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077))
        return {};
    return folder;
}

}

std::string SingleInstance::defaultSocketPath(const std::string& appHome)
{
    std::error_code ec;
    // Canonicalising means two spellings of the same home hash to the same socket name. If it
    // fails, the path is used as given.
    auto real = std::filesystem::weakly_canonical(appHome, ec);
    std::string home = ec ? appHome : real.string();
    std::string folder = runtimeFolder();
    if (folder.empty())
        return home + "/.instance.sock";
    // "/skelliper-" plus 16 hex digits plus ".sock" is 32 characters, which fits with its NUL.
    char name[40];
    std::snprintf(name, sizeof name, "/skelliper-%016llx.sock", static_cast<unsigned long long>(stableHash(home)));
    return folder + name;
}

ErrorOr<void> SingleInstance::send(const std::string& socketPath, const std::string& shortcutIdentifier)
{
    if (!isAcceptableIdentifier(shortcutIdentifier))
        return Error(kDomain, 2, "The shortcut identifier is not acceptable.");
    auto addr = address(socketPath);
    if (addr.isError())
        return addr.error();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Error(kDomain, 3, std::strerror(errno));
    // An instance that does not take connections (stopped in a debugger, its queue full) does
    // not hold this launch for ever.
    timeval timeout { 2, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // A refused connection or a missing socket means no instance is listening at that path.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) != 0) {
        int e = errno;
        ::close(fd);
        return Error(kDomain, 4, std::string("No running instance: ") + std::strerror(e));
    }
    std::string message = shortcutIdentifier + "\n";
    // MSG_NOSIGNAL turns a peer that already closed into an error return, where it would otherwise
    // raise SIGPIPE.
    ssize_t sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    ::close(fd);
    // A partial send counts as a failure, because the receiver needs the newline to accept the
    // message.
    if (sent != static_cast<ssize_t>(message.size()))
        return Error(kDomain, 5, "The running instance did not take the shortcut.");
    return {};
}

ErrorOr<std::unique_ptr<SingleInstance>> SingleInstance::listen(const std::string& socketPath, Handler handler)
{
    auto addr = address(socketPath);
    if (addr.isError())
        return addr.error();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Error(kDomain, 3, std::strerror(errno));
    // The socket is made user-only before it exists on disk.
    mode_t old = ::umask(0077);
    // If the socket file already exists, bind fails with EADDRINUSE whether or not anyone is
    // listening, so the probe below tells the two cases apart.
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un));
    if (bound != 0 && errno == EADDRINUSE) {
        // Someone answers there: another instance runs.  Nobody answers: a stale socket.
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) == 0;
        if (probe >= 0)
            ::close(probe);
        struct stat st {};
        // Only a socket owned by this user is removed; any other file at the path is left alone
        // and reported.
        bool stale = !alive && ::lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
        if (stale) {
            ::unlink(socketPath.c_str());
            bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un));
        } else if (!alive) {
            ::umask(old);
            ::close(fd);
            return Error(kDomain, 3,
                "The app's socket cannot be made at " + socketPath + ": something else is in its place.");
        } else {
            // Restoring errno makes the check below report AlreadyRunning, because `bound` is
            // still nonzero.
            errno = EADDRINUSE;
        }
    }
    ::umask(old);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        int e = errno;
        ::close(fd);
        if (e == EADDRINUSE)
            return Error(kDomain, AlreadyRunning, "Another instance of the app is running.");
        return Error(kDomain, 3, "The app's socket cannot be made at " + socketPath + ": " + std::strerror(e));
    }
    auto instance = std::unique_ptr<SingleInstance>(new SingleInstance(fd, socketPath, std::move(handler)));
    return instance;
}

SingleInstance::SingleInstance(int fd, std::string path, Handler handler)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_handler(std::move(handler))
{
    // If the pipe cannot be made, both ends become -1. `poll` ignores negative descriptors, and
    // the destructor skips them.
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    // Every waiting peer is taken at once; the last accept finds none and returns.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // The thread starts only after every member it reads has been set.
    m_thread = std::thread([this] { run(); });
}

SingleInstance::~SingleInstance()
{
    // One byte on the pipe makes `run`'s poll return and leave its loop, so `join` can finish.
    if (m_wakePipe[1] >= 0)
        [[maybe_unused]] auto n = ::write(m_wakePipe[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_fd);
    for (int p : m_wakePipe) {
        if (p >= 0)
            ::close(p);
    }
    ::unlink(m_path.c_str());
}

namespace {

// A peer being read: what it sent so far, and when it must have sent all of it.
struct Peer {
    // The connected socket, made non-blocking by `accept4`.
    int fd;
    std::string message;
    // This is shared by all peers accepted in one pass, namely one second after that pass.
    std::chrono::steady_clock::time_point deadline;
};

// Takes one read's worth from a peer; true when the peer is done with (its message ended, it went
// away, or it sent more than a message may hold).
bool readFrom(Peer& peer)
{
    char buffer[128];
    ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // No data yet, or an interrupted call, keeps the peer waiting; any other error ends it.
    if (n < 0)
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    if (n == 0)
        return true;
    peer.message.append(buffer, static_cast<size_t>(n));
    // A message is complete at its first newline. A peer that goes past the maximum length is also
    // ended, and `identifierFromMessage` then judges what it sent.
    return peer.message.find('\n') != std::string::npos || peer.message.size() > SingleInstance::maximumMessageLength;
}

void acceptPeers(
    int listener, std::vector<Peer>& peers, size_t maximumPeers, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // The listener is non-blocking, so this loop stops when no connection is left waiting.
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;
        ucred cred {};
        socklen_t len = sizeof cred;
        // Only connections from the same user id are kept, judged by the kernel's peer
        // credentials.
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            BREADCRUMB("shortcut from another user refused");
            ::close(client);
            continue;
        }
        // Too many at once: the oldest, nearest its deadline anyway, makes room.
        if (peers.size() >= maximumPeers) {
            BREADCRUMB("shortcut peer dropped for a newer one");
            ::close(peers.front().fd);
            peers.erase(peers.begin());
        }
        // The new peer goes at the back, so the front is always the one accepted earliest.
        peers.push_back({ client, {}, deadline });
    }
}

}

void SingleInstance::run()
{
    // Every peer is read at once, each within one overall deadline, so one that sends slowly or
    // not at all cannot hold back another's shortcut.
    using std::chrono::steady_clock;
    constexpr auto peerDeadline = std::chrono::seconds(1);
    constexpr size_t maximumPeers = 32;
    std::vector<Peer> peers;
    // A copy of the handler goes into the main-queue block, so it runs on the main queue and never
    // on this thread.
    auto finish = [&](size_t index) {
        Peer peer = std::move(peers[index]);
        peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(index));
        ::close(peer.fd);
        if (auto identifier = identifierFromMessage(peer.message))
            DispatchQueue::main()->async([handler = m_handler, id = *identifier] { handler(id); });
    };
    for (;;) {
        // Index 0 is the listener and index 1 the wake pipe; peer i sits at i + 2.
        std::vector<pollfd> fds { { m_fd, POLLIN, 0 }, { m_wakePipe[0], POLLIN, 0 } };
        for (const auto& peer : peers)
            fds.push_back({ peer.fd, POLLIN, 0 });
        int timeout = -1;
        if (!peers.empty()) {
            auto soonest = std::min_element(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) {
                return a.deadline < b.deadline;
            })->deadline;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - steady_clock::now()).count();
            // The wait runs until the soonest deadline, plus 1 ms so it ends after that deadline,
            // and never longer than 1 s. For example, 250 ms left gives 251, and a deadline
            // already past gives 0.
            timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 1000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A wake byte stops the loop before any more peers are read or accepted.
        if (m_wakePipe[0] >= 0 && fds[1].revents)
            break;
        // Peers first, from the back, so the indices of those not yet looked at stay valid.
        for (size_t i = peers.size(); i-- > 0;) {
            if (fds[i + 2].revents && readFrom(peers[i]))
                finish(i);
        }
        auto now = steady_clock::now();
        // A peer still without a full message at its deadline is dropped, and its handler is never
        // called.
        for (size_t i = peers.size(); i-- > 0;) {
            if (peers[i].deadline <= now) {
                BREADCRUMB("shortcut peer too slow, dropped");
                ::close(peers[i].fd);
                peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // New peers are accepted only after the read pass, so the fds indices still match the peer
        // list that was read.
        if (fds[0].revents & POLLIN)
            acceptPeers(m_fd, peers, maximumPeers, now + peerDeadline);
    }
    // Peers still pending when the loop stops are closed without being handled.
    for (const auto& peer : peers)
        ::close(peer.fd);
}

std::optional<std::string> SingleInstance::identifierFromMessage(const std::string& message)
{
    auto newline = message.find('\n');
    if (newline == std::string::npos) {
        BREADCRUMB("shortcut message without an end refused");
        return std::nullopt;
    }
    // Anything after the first newline is ignored.
    std::string identifier = message.substr(0, newline);
    if (!isAcceptableIdentifier(identifier)) {
        BREADCRUMB("shortcut identifier refused");
        return std::nullopt;
    }
    return identifier;
}
