/*
 * Serves canned HTTP responses on a loopback port for tests. One thread accepts connections and
 * starts a thread for each. serve reads the request, counts its path and looks up its route,
 * answering 404 without one. For a held response, it waits until release or destruction. Routes,
 * counts, open sockets and workers share one mutex. The destructor stops accepting, frees held
 * responses and shuts open sockets before joining every thread.
 */
#include "tests/support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE; the loop covers
        // partial sends.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Any other status gets this generic phrase.
    default: return "Status";
    }
}

} // namespace

LocalHttpServer::LocalHttpServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back.
    address.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_listenFd, 16) == 0) {
        socklen_t length = sizeof address;
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    m_stopping = true;
    // Wakes every worker waiting on a held response.
    release();
    ::shutdown(m_listenFd, SHUT_RDWR);
    ::close(m_listenFd);
    // The accept thread is joined before the workers are taken, so no worker is added afterwards.
    m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        // Shutting the open sockets down ends any recv or send a worker is blocked in.
        for (int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
        workers.swap(m_workers);
    }
    // Joined outside the lock, since each worker takes the mutex as it finishes.
    for (auto& worker : workers)
        worker.join();
}

std::string LocalHttpServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void LocalHttpServer::route(const std::string& path, Response response)
{
    std::lock_guard lock(m_mutex);
    // A later route for the same path replaces the earlier one.
    m_routes[path] = std::move(response);
}

void LocalHttpServer::redirect(const std::string& path, const std::string& location)
{
    Response response;
    response.status = 302;
    response.body = "moved";
    response.headers = { { "Location", location } };
    route(path, std::move(response));
}

void LocalHttpServer::release()
{
    std::lock_guard lock(m_mutex);
    // The flag never goes back, so every held response, current or later, is sent.
    m_isReleased = true;
    m_released.notify_all();
}

int LocalHttpServer::requestCount(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_counts.find(path);
    // Paths with no route are counted too.
    return found == m_counts.end() ? 0 : found->second;
}

void LocalHttpServer::acceptLoop()
{
    while (!m_stopping) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stopping)
                return;
            // A failed accept is retried unless the server is stopping.
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_openFds.push_back(fd);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void LocalHttpServer::serve(int fd)
{
    std::string request;
    char buffer[4096];
    // Reading stops at the blank line ending the headers or at 64 KiB; any request body is left
    // unread.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, std::size_t(got));
    }
    std::string path;
    // The target lies between the first two spaces: "GET /a HTTP/1.1" gives "/a". With no second
    // space, the rest of the request is taken.
    if (auto space = request.find(' '); space != std::string::npos)
        path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);

    Response response;
    response.status = 404;
    response.body = "<html><body>Not found</body></html>";
    {
        std::unique_lock lock(m_mutex);
        // Counted before a held response waits, so requestCount already sees a waiting request.
        ++m_counts[path];
        if (auto found = m_routes.find(path); found != m_routes.end())
            response = found->second;
        if (response.held)
            m_released.wait(lock, [&] { return m_isReleased || m_stopping.load(); });
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
    for (auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    bool ok = sendAll(fd, head.data(), head.size());
    // With chunkBytes zero the whole body goes in one send; the max keeps the step above zero.
    std::size_t chunk = response.chunkBytes ? response.chunkBytes : std::max<std::size_t>(response.body.size(), 1);
    for (std::size_t offset = 0; ok && offset < response.body.size() && !m_stopping; offset += chunk) {
        ok = sendAll(fd, response.body.data() + offset, std::min(chunk, response.body.size() - offset));
        // The pause follows every chunk, the last one included.
        if (response.pauseMilliseconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(response.pauseMilliseconds));
    }
    ::shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket goes.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) { }
    std::lock_guard lock(m_mutex);
    // The descriptor is removed under the lock before it is closed, so the destructor never shuts
    // down one that is already closed and possibly reused.
    std::erase(m_openFds, fd);
    ::close(fd);
}
