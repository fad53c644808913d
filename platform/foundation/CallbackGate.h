#pragma once
// CallbackGate: guards one registered callback that other threads may invoke
// at any time, so that revoking it is final.  Once `close()` returns, no call
// through the gate is running on another thread and none will start.  Calls
// further up the closing thread's own stack are the exception: a callback may
// close its own gate (or another one it is running inside) without deadlock.
//
// Threading: any thread.  `close()` waits for calls running on other threads,
// so it must not be made while holding a lock that the callback takes.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class CallbackGate {
public:
    CallbackGate() = default;
    CallbackGate(const CallbackGate&) = delete;
    CallbackGate& operator=(const CallbackGate&) = delete;

    // Runs `f` unless the gate is closed; returns whether it ran.
    template <typename F> bool run(F&& f)
    {
        if (!enter())
            return false;
        struct Leave {
            CallbackGate& gate;
            ~Leave() { gate.leave(); }
        } leave { *this };
        f();
        return true;
    }

    void close();
    bool isOpen() const;

private:
    bool enter();
    void leave();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_open = true;
    std::vector<std::thread::id> m_running; // one entry per call in progress
};
