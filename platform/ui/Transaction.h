#pragma once
// Transaction: groups layer changes.  Inside a transaction with actions
// disabled, property changes of free-standing layers take effect at once
// instead of animating implicitly; the duration and curve of implicit
// animations and a completion for all animations added in the transaction can
// be set.  Transactions nest; changes outside any explicit transaction belong
// to an implicit one with default values (0.25 s, actions enabled).
//
// Threading: main thread only.

#include "platform/ui/TimingFunction.h"

#include <functional>
#include <memory>

class CompletionGroup;

class Transaction {
public:
    static void begin();
    static void commit();

    static void setDisableActions(bool disable);
    static bool disableActions();
    static void setAnimationDuration(double seconds);
    static double animationDuration();
    static void setAnimationTimingFunction(TimingFunction f);
    static TimingFunction animationTimingFunction();
    // Runs once every animation added during the transaction has stopped.
    static void setCompletionBlock(std::function<void()> completion);

    // Runs `changes` with implicit animations off.
    static void withoutActions(const std::function<void()>& changes);

    // The completion group of the innermost explicit transaction, if it has a completion.
    static std::shared_ptr<CompletionGroup> currentCompletionGroup();
};
