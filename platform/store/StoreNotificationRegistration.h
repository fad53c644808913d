#pragma once
// StoreNotificationRegistration: one registered change block and where it is
// delivered (a serial queue, or the main run loop when none is given).
// The block runs through `gate`, which is what lets
// `NotificationToken::invalidate` promise that no block runs after it returns.
//
// Threading: shared between the committing threads and the delivering one;
// `gate` and `pending` are safe from any thread.

#include "platform/foundation/CallbackGate.h"

#include <atomic>
#include <functional>
#include <memory>

class DispatchQueue;

struct StoreNotificationRegistration {
    std::function<void()> block;
    std::shared_ptr<DispatchQueue> queue;
    CallbackGate gate;
    // A delivery is already posted: later commits fold into it.
    std::atomic<bool> pending { false };
};
