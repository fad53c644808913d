#pragma once
// SingleInstance: one running app per user and home.  The first launch
// listens on a user-only Unix socket; a later launch with `--shortcut ID`
// hands the identifier to it and exits.  The listener accepts only peers of
// the same user (checked with SO_PEERCRED), reads at most a bounded message,
// and hands on only valid UTF-8 without control characters; the handler runs
// on the main queue.  Peers are read side by side, each within one overall
// deadline, so a slow or silent one never holds back another's shortcut.
//
// Threading: create and destroy on the main thread; the listener has its own thread.

#include "platform/foundation/Error.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class SingleInstance {
public:
    static constexpr size_t maximumMessageLength = 256;
    using Handler = std::function<void(const std::string& shortcutIdentifier)>;

    // Becomes the listening instance at `socketPath`, or fails with an Error:
    // AlreadyRunning when another instance listens there, another code (with
    // the system's reason) when the socket cannot be made at all.  A stale
    // socket file left by a crashed instance is replaced; anything else at
    // the path is left alone.
    static constexpr long long AlreadyRunning = 6;
    static ErrorOr<std::unique_ptr<SingleInstance>> listen(const std::string& socketPath, Handler handler);
    // Sends a shortcut identifier to the running instance.
    static ErrorOr<void> send(const std::string& socketPath, const std::string& shortcutIdentifier);
    // Whether an identifier may be handed on: bounded, valid UTF-8, no control characters.
    static bool isAcceptableIdentifier(const std::string& identifier);
    // The identifier a peer's message carries (up to its newline), when it is acceptable.
    static std::optional<std::string> identifierFromMessage(const std::string& message);

    // A short name in the user's runtime folder ($XDG_RUNTIME_DIR, else a
    // user-only folder under /tmp) made from a hash of the home's real path,
    // so a long home path never exceeds what a socket address holds.
    static std::string defaultSocketPath(const std::string& appHome);

    ~SingleInstance();

private:
    SingleInstance(int fd, std::string path, Handler handler);
    void run();
    int m_fd;
    int m_wakePipe[2] { -1, -1 };
    std::string m_path;
    Handler m_handler;
    std::thread m_thread;
};
