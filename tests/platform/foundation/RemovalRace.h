#pragma once
// Checks the removal guarantee of observer tokens the hard way: `fire` runs
// without pause on another thread while registrations made by `subscribe`
// come and go.  In each round one call is held inside the callback while the
// test removes the registration: removal must not return before that call
// has finished, and no call may start afterwards.  The callback touches state
// that dies right after removal, so AddressSanitizer reports any late call.

#include "platform/foundation/ObserverToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

inline void expectNoCallbackAfterRemoval(
    const std::function<ObserverToken(std::function<void()>)>& subscribe, const std::function<void()>& fire)
{
    std::atomic<bool> stop { false };
    std::thread firing([&] {
        while (!stop)
            fire();
    });

    int heldTooShort = 0, lateCalls = 0;
    for (int round = 0; round < 50; ++round) {
        struct Round {
            std::atomic<bool> held { false };
            std::atomic<bool> removed { false };
            std::atomic<int> running { 0 };
            std::atomic<int> removedWhileHeld { 0 };
            std::atomic<int> late { 0 };
        };
        auto state = std::make_unique<Round>();
        auto token = subscribe([s = state.get()] {
            s->running++;
            if (s->removed)
                s->late++;
            if (!s->held.exchange(true)) {
                // Give a removal that does not wait plenty of time to return.
                for (int i = 0; i < 2000 && !s->removed; ++i)
                    std::this_thread::yield();
                if (s->removed)
                    s->removedWhileHeld++;
            }
            s->running--;
        });
        while (!state->held)
            std::this_thread::yield();
        token.remove();
        state->removed = true;
        EXPECT_EQ(state->running.load(), 0);
        heldTooShort += state->removedWhileHeld;
        lateCalls += state->late;
        state.reset();
    }
    stop = true;
    firing.join();
    EXPECT_EQ(heldTooShort, 0) << "removal returned while a callback was running";
    EXPECT_EQ(lateCalls, 0) << "a callback started after removal returned";
}
