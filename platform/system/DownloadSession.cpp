/*
 * Runs each download on a detached thread with one libcurl easy handle per request. resume starts
 * run, which makes a temporary file, performs the request with curl's own redirect following off,
 * checks each redirect target against isAllowedURL, and loops until a final answer.
 * DownloadTransfer holds the state that curl's write and progress callbacks share with run. Every
 * outcome, including cancel from another thread, ends in finish, which takes the completion under
 * a mutex so that only the first caller delivers a result on the session's queue.
 */
#include "platform/system/DownloadSession.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

Error downloadError(DownloadSession::ErrorCode code, const std::string& text, const URL& url)
{
    return Error(DownloadSessionErrorDomain, code, text, ValueDictionary { { "url", Value(url.absoluteString()) } });
}

bool isLoopbackHost(std::string host)
{
    // A bracketed IPv6 literal such as "[::1]" is unwrapped first; the size check leaves "[]"
    // alone.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host == "::1")
        return true;
    // 127.0.0.0/8, written as a plain dotted quad.
    unsigned a, b, c, d;
    char tail;
    return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256
        && d < 256;
}

std::string temporaryDirectory(const DownloadSession::Configuration& configuration)
{
    if (!configuration.temporaryDirectory.empty())
        return configuration.temporaryDirectory;
    return AppHome::pathOf(AppHome::Folder::Caches) + "/Downloads";
}

// A download cut by the app's end leaves its partial file: the run's first
// session downloading into the same folder removes it.
// A file touched in the last minute may be another running copy's.
void removeLeftoverDownloads(const std::string& folder)
{
    std::error_code ec;
    const auto recently = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Only names with the "download-" prefix that run passes to mkstemp are touched.
        if (name.rfind("download-", 0) != 0 || !entry.is_regular_file(ec))
            continue;
        const auto written = entry.last_write_time(ec);
        // The ec-taking calls report failures through ec instead of throwing, so an unreadable
        // folder or entry is skipped rather than stopping creation.
        if (!ec && written < recently)
            std::filesystem::remove(entry.path(), ec);
    }
}

} // namespace

bool DownloadSession::isAllowedURL(const URL& url)
{
    if (url.host().empty())
        return false;
    if (url.scheme() == "https")
        return true;
    // Any other scheme, or http to a non-loopback host, is refused.
    return url.scheme() == "http" && isLoopbackHost(url.host());
}

std::shared_ptr<DownloadSession> DownloadSession::create(Configuration configuration, std::string label)
{
    static std::once_flag curlInit;
    // call_once makes curl_global_init run once per process, even when sessions are created
    // concurrently.
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    {
        static std::mutex mutex;
        static std::set<std::string> swept;
        std::lock_guard lock(mutex);
        // insert succeeds only the first time this process sees a folder, so each folder is swept
        // once per process; the mutex serialises concurrent creates.
        if (auto folder = temporaryDirectory(configuration); swept.insert(folder).second)
            removeLeftoverDownloads(folder);
    }
    return std::shared_ptr<DownloadSession>(
        new DownloadSession(std::move(configuration), DispatchQueue::createSerial(std::move(label))));
}

std::shared_ptr<DownloadTask> DownloadSession::downloadTask(
    const URL& url, Completion completion, std::uint64_t maximumBytes, ProgressHandler progress)
{
    // The task gets its own configuration and a share of the queue, so it keeps working after the
    // session is destroyed.
    return std::shared_ptr<DownloadTask>(
        new DownloadTask(url, m_configuration, m_queue, std::move(completion), maximumBytes, std::move(progress)));
}

void DownloadTask::resume()
{
    // exchange turns a second resume into a no-op; a task cancelled before resume never starts a
    // thread, because cancel has already delivered its result.
    if (m_started.exchange(true) || m_cancelled.load())
        return;
    // The thread holds the task until the transfer has ended.
    std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void DownloadTask::cancel()
{
    // Only the first cancel calls finish. run notices the flag at its next progress callback or
    // after the request returns.
    if (m_cancelled.exchange(true))
        return;
    finish(std::nullopt, 0, downloadError(DownloadSession::Cancelled, "The download was cancelled.", m_url));
}

void DownloadTask::finish(std::optional<std::string> file, long status, std::optional<Error> error)
{
    // The completion is moved out under the mutex and the member is cleared, so whichever of
    // cancel and run arrives second finds it empty.
    DownloadSession::Completion completion;
    {
        std::lock_guard lock(m_finishMutex);
        completion = std::move(m_completion);
        m_completion = nullptr;
    }
    if (!completion) {
        // A late finish still owns its file, and nobody will receive it, so the file is deleted
        // here.
        if (file)
            std::filesystem::remove(*file);
        return;
    }
    // The completion and the removal run as one block on the serial queue, after any progress
    // blocks already posted for this task.
    m_queue->async([completion = std::move(completion), file, status, error] {
        completion(file, status, error);
        // What the completion did not move away goes now.
        if (file) {
            std::error_code ignored;
            std::filesystem::remove(*file, ignored);
        }
    });
}

// One transfer on its own thread: curl's callbacks see this state only.
struct DownloadTransfer {
    DownloadTask& task;
    std::FILE* out = nullptr;
    CURL* curl = nullptr;
    std::uint64_t written = 0;
    bool tooLarge = false;
    bool badStatus = false;
    bool writeFailed = false;

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* context)
    {
        auto& self = *static_cast<DownloadTransfer*>(context);
        std::size_t bytes = size * count;
        long status = 0;
        // The status is read for each chunk because a redirect's body also arrives through this
        // callback.
        curl_easy_getinfo(self.curl, CURLINFO_RESPONSE_CODE, &status);
        // A redirect's own body is skipped; any other status outside 2xx keeps nothing.
        if (status >= 300 && status < 400)
            return bytes;
        if (status < 200 || status >= 300) {
            self.badStatus = true;
            // Returning an error makes curl_easy_perform fail; the flags tell run which error to
            // report.
            return CURL_WRITEFUNC_ERROR;
        }
        // Example: cap 1000, written 900, chunk 200 gives 1100 > 1000, so the transfer stops. A
        // cap of 0 skips the check.
        if (self.task.m_maximumBytes && self.written + bytes > self.task.m_maximumBytes) {
            self.tooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (std::fwrite(data, 1, bytes, self.out) != bytes) {
            self.writeFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
        self.written += bytes;
        return bytes;
    }

    static int progress(void* context, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t)
    {
        auto& self = *static_cast<DownloadTransfer*>(context);
        // A nonzero return aborts the transfer, which is how cancel stops a download that is in
        // progress.
        if (self.task.m_cancelled.load())
            return 1;
        auto total = std::uint64_t(received);
        auto whole = std::uint64_t(expected);
        // Progress is posted only when a number changes, because curl calls this callback
        // repeatedly even when no new data has arrived.
        if (total != self.task.m_received.load() || whole != self.task.m_expected.load()) {
            self.task.m_received = total;
            self.task.m_expected = whole;
            if (self.task.m_progress)
                self.task.m_queue->async([handler = self.task.m_progress, total, whole] { handler(total, whole); });
        }
        return 0;
    }
};

void DownloadTask::run()
{
    // The folder is created on each run in case it was removed after create.
    if (auto made = FileManager::createDirectory(temporaryDirectory(m_configuration)); made.isError()) {
        finish(std::nullopt, 0, downloadError(DownloadSession::NoTemporaryFile, made.error().localizedDescription, m_url));
        return;
    }
    std::string path = temporaryDirectory(m_configuration) + "/download-XXXXXX";
    int fd = ::mkstemp(path.data());
    // If fdopen fails, the descriptor is not owned by a FILE yet, so it is closed by hand.
    std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!out) {
        if (fd >= 0)
            ::close(fd);
        finish(std::nullopt, 0,
            downloadError(DownloadSession::NoTemporaryFile, "The download could not be written to disk.", m_url));
        return;
    }

    // One state serves every request, so written bytes and flags carry across redirects.
    DownloadTransfer transfer { *this, out };
    std::optional<Error> error;
    long status = 0;
    URL current = m_url;
    for (int redirects = 0;; ++redirects) {
        // The check runs before each request, so a redirect to plain http on a non-loopback host
        // stops with UnsupportedURL before any connection is made.
        if (!DownloadSession::isAllowedURL(current)) {
            error = downloadError(DownloadSession::UnsupportedURL,
                "Only https addresses are downloaded (" + current.absoluteString() + ").", current);
            break;
        }
        CURL* curl = curl_easy_init();
        if (!curl) {
            error = downloadError(DownloadSession::Transport, "The download could not start.", current);
            break;
        }
        transfer.curl = curl;
        curl_easy_setopt(curl, CURLOPT_URL, current.absoluteString().c_str());
        // Limits curl to the URL's own scheme. With FOLLOWLOCATION off, redirects happen only
        // through this loop.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, current.scheme() == "https" ? "https" : "http");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // Without NOSIGNAL, libcurl may use signals for timeouts, which is unsafe on a worker
        // thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(
            curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_configuration.connectTimeoutSeconds * 1000));
        // With the defaults, a transfer that stays under 1024 B/s for 30 s ends with
        // CURLE_OPERATION_TIMEDOUT.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_configuration.lowSpeedBytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_configuration.lowSpeedSeconds);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DownloadTransfer::write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &DownloadTransfer::progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        // The xferinfo callback, and with it cancellation, is called only when NOPROGRESS is 0.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        CURLcode result = curl_easy_perform(curl);
        status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        // The redirect string belongs to the handle, so it is parsed into a URL before
        // curl_easy_cleanup.
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        std::optional<URL> next = location ? URL::fromString(location) : std::nullopt;
        curl_easy_cleanup(curl);
        transfer.curl = nullptr;

        // cancel already delivered Cancelled, so no error is set; the partial file is removed
        // below.
        if (m_cancelled.load())
            break;
        // The callback flags are checked before curl's code because those cases reach here as a
        // write error. A cap overrun is reported as TooLarge, not Transport.
        if (transfer.tooLarge) {
            error = downloadError(DownloadSession::TooLarge, "The download is larger than expected.", current);
        } else if (transfer.badStatus || (result == CURLE_OK && (status < 200 || status >= 400))) {
            error = downloadError(
                DownloadSession::BadStatus, "The server answered " + std::to_string(status) + ".", current);
        } else if (result == CURLE_OPERATION_TIMEDOUT) {
            error = downloadError(DownloadSession::TimedOut, "The download timed out.", current);
        } else if (result != CURLE_OK) {
            error = downloadError(DownloadSession::Transport, curl_easy_strerror(result), current);
        } else if (status >= 300) {
            // A 3xx status without a usable Location is reported as the status itself.
            if (!next) {
                error = downloadError(
                    DownloadSession::BadStatus, "The server answered " + std::to_string(status) + ".", current);
            } else if (redirects >= m_configuration.maximumRedirects) {
                error = downloadError(DownloadSession::TooManyRedirects, "The download was redirected too many times.", current);
            } else {
                current = *next;
                continue;
            }
        }
        break;
    }
    bool closed = std::fclose(out) == 0;
    // A failed write or close replaces no earlier error; fclose flushes the buffer, so its failure
    // also means the file is incomplete.
    if (!error && (!closed || transfer.writeFailed))
        error = downloadError(DownloadSession::NoTemporaryFile, "The download could not be written to disk.", m_url);
    // Any error or cancellation removes the partial file. After a cancel, finish finds no
    // completion and returns.
    if (error || m_cancelled.load()) {
        std::filesystem::remove(path);
        if (error)
            BREADCRUMB("download of %@ failed: %@", m_url.absoluteString(), error->localizedDescription);
        finish(std::nullopt, status, error);
        return;
    }
    finish(path, status, std::nullopt);
}
