/*
 * Blocks the four termination signals in the calling thread, where threads started later inherit
 * the block, and starts one detached thread that takes them with sigwait and passes each to
 * onSignal.
 */
#include "platform/system/TerminationSignals.h"

#include <csignal>
#include <pthread.h>
#include <thread>

std::vector<int> TerminationSignals::signals()
{
    return { SIGINT, SIGTERM, SIGHUP, SIGQUIT };
}

void TerminationSignals::route(std::function<void(int signal)> onSignal)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : signals())
        sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, onSignal = std::move(onSignal)] {
        int signal = 0;
        while (sigwait(&set, &signal) == 0)
            if (onSignal)
                onSignal(signal);
    }).detach();
}
