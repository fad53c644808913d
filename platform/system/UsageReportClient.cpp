/*
 * Turns analytics signals into JSON lines, appends them to a size-capped spool file and, when an
 * https server address is configured, posts the whole spool as one JSON array. A 2xx answer
 * empties the spool. send builds the line under the mutex and queues the file work on a private
 * serial queue, where appendLine and sendSpool run one after the other, so a send never overlaps
 * an append. The mutex guards the configuration and the last error. Queued work copies what it
 * needs, so no lock is held across file or network work.
 */
#include "platform/system/UsageReportClient.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kDomain = "org.skelliper.usage-report";

// Formats the clock's current time in UTC as an ISO 8601 timestamp with whole seconds and a
// trailing Z.
std::string isoNow()
{
    Date now = Clock::current().date();
    std::time_t t = static_cast<std::time_t>(now.unixTime());
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}
}

UsageReportClient::UsageReportClient()
    : m_queue(DispatchQueue::createSerial("org.skelliper.usage-report"))
{
}

UsageReportClient& UsageReportClient::shared()
{
    // Created once and never deleted, so queued blocks that capture this stay valid until the
    // process ends.
    static UsageReportClient* client = new UsageReportClient;
    return *client;
}

void UsageReportClient::initialize(Configuration configuration)
{
    // The default is filled in before the lock is taken. If the Library folder cannot be found,
    // the path stays empty and appendLine spools nothing.
    if (configuration.spoolPath.empty()) {
        auto library = AppHome::libraryDirectory();
        if (!library.isError())
            configuration.spoolPath = library.value() + "/UsageReports/signals.jsonl";
    }
    std::lock_guard lock(m_mutex);
    m_configuration = std::move(configuration);
}

bool UsageReportClient::isInitialized() const
{
    std::lock_guard lock(m_mutex);
    return m_configuration.has_value();
}

std::string UsageReportClient::spoolPath() const
{
    std::lock_guard lock(m_mutex);
    return m_configuration ? m_configuration->spoolPath : std::string();
}

std::optional<Error> UsageReportClient::lastSendError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSendError;
}

void UsageReportClient::resetForTesting()
{
    // Flushing first lets blocks queued under the old configuration finish before it is cleared.
    flush();
    std::lock_guard lock(m_mutex);
    m_configuration.reset();
    m_lastSendError.reset();
}

void UsageReportClient::send(const std::string& signalName, const Parameters& parameters)
{
    std::string line;
    {
        std::lock_guard lock(m_mutex);
        // Signals sent before initialize are dropped here, not queued.
        if (!m_configuration)
            return;
        nlohmann::json payload = nlohmann::json::object();
        for (auto& [key, value] : parameters)
            payload[m_configuration->defaultParameterPrefix + key] = value;
        nlohmann::json signal = {
            { "appID", m_configuration->appID },
            { "type", m_configuration->defaultSignalPrefix + signalName },
            { "payload", payload },
            { "receivedAt", isoNow() },
        };
        // Replacement of invalid UTF-8 keeps a stray byte in a name from losing the signal.
        line = signal.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    // The line is copied into the block, so the caller waits only for the mutex and never for disk
    // or network.
    m_queue->async([this, line] {
        appendLine(line);
        sendSpool();
    });
}

void UsageReportClient::flush()
{
    // An empty block queued behind all earlier ones returns only after they have run, send
    // attempts and retry waits included.
    m_queue->sync([] { });
}

void UsageReportClient::appendLine(const std::string& line)
{
    std::string path;
    size_t cap;
    {
        std::lock_guard lock(m_mutex);
        if (!m_configuration || m_configuration->spoolPath.empty())
            return;
        path = m_configuration->spoolPath;
        cap = m_configuration->maximumSpoolBytes;
    }
    std::error_code ec;
    // Missing parent folders are made. A failure is ignored here and shows up as open failing
    // below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // A full spool drops new signals rather than growing without bound.
    struct stat st {};
    // With the default 4 MiB cap (4,194,304 bytes), a 4,194,200-byte spool takes a 95-byte line
    // (4,194,296 with its newline) but drops a 110-byte one. A spool file that does not exist yet
    // skips the check.
    if (::stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) + line.size() + 1 > cap)
        return;
    // O_NOFOLLOW makes open fail when the spool path is a symbolic link. A new file is readable
    // and writable only by the user.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    std::string data = line + "\n";
    // One write of an O_APPEND file keeps lines whole.
    [[maybe_unused]] auto written = ::write(fd, data.data(), data.size());
    ::close(fd);
}

void UsageReportClient::sendSpool()
{
    std::string url, path;
    int attempts;
    {
        std::lock_guard lock(m_mutex);
        if (!m_configuration || m_configuration->serverURL.empty())
            return;
        url = m_configuration->serverURL;
        path = m_configuration->spoolPath;
        // At least one attempt is made even when the configuration asks for zero or fewer.
        attempts = std::max(1, m_configuration->maximumSendAttempts);
    }
    auto fail = [&](long long code, const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_lastSendError = Error(kDomain, code, text);
    };
    // Any address that is not https records error 1 and leaves the spool untouched.
    if (url.rfind("https://", 0) != 0) {
        fail(1, "The usage-report address must use https.");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    std::string lines = body.str();
    if (lines.empty())
        return;
    nlohmann::json array = nlohmann::json::array();
    std::istringstream stream(lines);
    // Lines that do not parse are skipped, so they do not fail the whole batch.
    for (std::string line; std::getline(stream, line);) {
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_discarded())
            array.push_back(std::move(parsed));
    }
    std::string payload = array.dump();

    static std::once_flag curlInit;
    // libcurl's global setup runs once per process, before the first handle is made.
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLcode result = CURLE_OK;
    long status = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // The wait doubles with each retry: with three attempts, 2 s before the second and 4 s
        // before the third.
        if (attempt > 0)
            Clock::current().sleepFor(Clock::fromSeconds(1 << attempt));
        CURL* curl = curl_easy_init();
        if (!curl) {
            fail(2, "The usage-report client could not start a request.");
            return;
        }
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Restricts the transfer to https, checks the peer certificate and host name, and limits
        // each attempt to 20 s. NOSIGNAL stops libcurl from using signals for timeouts on this
        // worker thread.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        result = curl_easy_perform(curl);
        status = 0;
        // Status is reset before each attempt, so a failed connection reports 0 rather than an
        // earlier answer.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        // Success truncates the spool by opening it for writing and clears the recorded error.
        if (result == CURLE_OK && status >= 200 && status < 300) {
            // Appends run on this same queue, so the spool holds exactly what was sent.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            std::lock_guard lock(m_mutex);
            m_lastSendError.reset();
            return;
        }
    }
    // After the last attempt the error is code 3, carrying libcurl's text for a transport failure
    // or else the HTTP status. The spool is kept for the next send.
    fail(3, result != CURLE_OK ? curl_easy_strerror(result) : "The usage-report server answered " + std::to_string(status) + ".");
}
