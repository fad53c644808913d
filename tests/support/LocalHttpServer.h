#pragma once
// LocalHttpServer: a small HTTP/1.1 server on 127.0.0.1 (a free port) for
// tests of downloads, so nothing needs the internet.  Paths are answered
// from routes set by the test; an unknown path is a 404.  A route can
// trickle its body slowly, or hold the response back until released, so
// progress, cancelling and timeouts can be tested.  Every request gets its
// own thread; the destructor stops listening and waits for them all.
//
// Threading: routes may be changed from any thread (one mutex).

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LocalHttpServer {
public:
    struct Response {
        Response(int status = 200, std::string body = {}, std::size_t chunkBytes = 0, int pauseMilliseconds = 0,
            bool held = false)
            : status(status)
            , body(std::move(body))
            , chunkBytes(chunkBytes)
            , pauseMilliseconds(pauseMilliseconds)
            , held(held)
        {
        }
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Sent in pieces of this many bytes with a pause of `pauseMilliseconds` between them (0: at once).
        std::size_t chunkBytes = 0;
        int pauseMilliseconds = 0;
        // Nothing is sent until release() (or the server stops).
        bool held = false;
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // "http://127.0.0.1:PORT" without a trailing slash.
    std::string baseURL() const;
    std::string url(const std::string& path) const { return baseURL() + path; }
    void route(const std::string& path, Response response);
    void route(const std::string& path, int status, std::string body) { route(path, Response(status, std::move(body))); }
    // A 302 to `location`.
    void redirect(const std::string& path, const std::string& location);
    void release();
    int requestCount(const std::string& path) const;

private:
    void acceptLoop();
    void serve(int fd);

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptThread;
    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_released;
    bool m_isReleased = false;
    std::map<std::string, Response> m_routes;
    std::map<std::string, int> m_counts;
    std::vector<std::thread> m_workers;
    std::vector<int> m_openFds;
};
