#pragma once
// DownloadSession: downloads files over https with libcurl, one transfer
// thread per running task.  A task is made suspended, starts with `resume`
// and ends exactly once: its completion gets the downloaded temporary file
// (removed when the completion returns, so move or read it there), the
// final HTTP status, or an Error.  `cancel` ends a task with a cancelled
// Error (DownloadSession::Cancelled) unless it had already ended.
//
// What is fetched is checked before a byte arrives: only https, except
// plain http to a loopback host (local servers); TLS peers and host names
// are verified; redirects are followed by us, at most `maximumRedirects`,
// each target checked by the same rule.  A transfer is bounded by the
// configuration's timeouts and by the task's byte cap, checked while
// receiving.  A status outside 2xx is an Error and its body is dropped.
//
// Threading: any thread.  Completions and progress handlers run on the
// session's serial queue, in order for each task.  Destroying the session
// cancels nothing: running tasks hold what they need and finish alone.  A
// task cut by the app's end leaves its partial file, which the next run's
// first session removes.

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class DownloadTask;

inline constexpr const char* DownloadSessionErrorDomain = "org.skelliper.download";

class DownloadSession : public std::enable_shared_from_this<DownloadSession> {
public:
    // tempFile: the body on disk (only with a 2xx status and no error).
    using Completion = std::function<void(std::optional<std::string> tempFile, long status, std::optional<Error> error)>;
    // Bytes received so far and expected (0 when the server did not say).
    using ProgressHandler = std::function<void(std::uint64_t received, std::uint64_t expected)>;

    enum ErrorCode : long long {
        Cancelled = 1,
        UnsupportedURL = 2, // not https, or http to a host that is not loopback
        TooManyRedirects = 3,
        TooLarge = 4,
        BadStatus = 5,
        TimedOut = 6,
        Transport = 7, // the connection or TLS failed
        NoTemporaryFile = 8,
    };

    struct Configuration {
        double connectTimeoutSeconds = 15;
        long lowSpeedBytesPerSecond = 1024;
        long lowSpeedSeconds = 30; // below that speed for this long: stopped
        int maximumRedirects = 5;
        // Where bodies are written; empty: the app home's Caches + "Downloads".
        std::string temporaryDirectory;
    };

    static std::shared_ptr<DownloadSession> create(Configuration configuration, std::string label = "download");
    static std::shared_ptr<DownloadSession> create() { return create(Configuration {}); }

    // `maximumBytes` 0: no cap.
    std::shared_ptr<DownloadTask> downloadTask(
        const URL& url, Completion completion, std::uint64_t maximumBytes = 0, ProgressHandler progress = nullptr);

    // Whether the URL may be fetched: https, or http to a loopback host.
    static bool isAllowedURL(const URL& url);

    const Configuration& configuration() const { return m_configuration; }
    const std::shared_ptr<DispatchQueue>& queue() const { return m_queue; }

private:
    DownloadSession(Configuration configuration, std::shared_ptr<DispatchQueue> queue)
        : m_configuration(std::move(configuration))
        , m_queue(std::move(queue))
    {
    }
    Configuration m_configuration;
    std::shared_ptr<DispatchQueue> m_queue;
};

class DownloadTask : public std::enable_shared_from_this<DownloadTask> {
public:
    DownloadTask(const DownloadTask&) = delete;
    DownloadTask& operator=(const DownloadTask&) = delete;

    void resume();
    void cancel();
    const URL& originalURL() const { return m_url; }
    std::uint64_t countOfBytesReceived() const { return m_received.load(); }
    std::uint64_t countOfBytesExpectedToReceive() const { return m_expected.load(); }

private:
    friend class DownloadSession;
    friend struct DownloadTransfer;
    DownloadTask(URL url, DownloadSession::Configuration configuration, std::shared_ptr<DispatchQueue> queue,
        DownloadSession::Completion completion, std::uint64_t maximumBytes, DownloadSession::ProgressHandler progress)
        : m_url(std::move(url))
        , m_configuration(std::move(configuration))
        , m_queue(std::move(queue))
        , m_maximumBytes(maximumBytes)
        , m_progress(std::move(progress))
        , m_completion(std::move(completion))
    {
    }
    void run();
    // Hands the result to the queue once; later calls do nothing.
    void finish(std::optional<std::string> file, long status, std::optional<Error> error);

    URL m_url;
    DownloadSession::Configuration m_configuration;
    std::shared_ptr<DispatchQueue> m_queue;
    std::uint64_t m_maximumBytes;
    DownloadSession::ProgressHandler m_progress;
    std::atomic<std::uint64_t> m_received { 0 };
    std::atomic<std::uint64_t> m_expected { 0 };
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_started { false };
    std::mutex m_finishMutex; // guards m_completion
    DownloadSession::Completion m_completion;
};
