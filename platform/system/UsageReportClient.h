#pragma once
// UsageReportClient: where analytics signals go.  Each signal is appended as
// one JSON line to a spool file in the app's Library folder, on a queue of
// its own so the caller never waits.  The spool is sent to a server only when
// a report address is configured (https only, TLS verified, a few bounded
// retries); without one nothing leaves the machine.
//
// Threading: every operation is safe from any thread.  `initialize` is meant
// to run once at launch; signals sent before it are dropped.

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class UsageReportClient {
public:
    struct Configuration {
        std::string appID;
        std::string serverURL; // empty: signals stay in the spool
        std::string defaultSignalPrefix;
        std::string defaultParameterPrefix;
        std::string spoolPath; // empty: <Library>/UsageReports/signals.jsonl
        size_t maximumSpoolBytes = 4 * 1024 * 1024;
        int maximumSendAttempts = 3;
    };
    using Parameters = std::map<std::string, std::string>;

    static UsageReportClient& shared();

    void initialize(Configuration configuration);
    bool isInitialized() const;
    void send(const std::string& signalName, const Parameters& parameters);

    // Waits until every signal sent so far is in the spool (and, with a
    // server, the send attempt has ended).  For tests and termination.
    void flush();
    // The outcome of the last send to the server, if one was attempted.
    std::optional<Error> lastSendError() const;
    std::string spoolPath() const;

    // Turns a configuration into a fresh client state (tests).
    void resetForTesting();

private:
    UsageReportClient();
    void appendLine(const std::string& line);
    void sendSpool();

    mutable std::mutex m_mutex; // guards the members below
    std::optional<Configuration> m_configuration;
    std::optional<Error> m_lastSendError;
    std::shared_ptr<DispatchQueue> m_queue;
};
