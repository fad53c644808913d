#pragma once
// bindWeak: a callback that holds its owner weakly.  Called after the owner
// is gone it does nothing; otherwise it calls `action` with the owner first
// and the callback's own arguments after it.  The owner is kept alive for
// the length of one call only, so posted work never extends a lifetime.
//
//     queue->async(bindWeak(shared_from_this(), [](Engine& self) { self.restart(); }));
//
// Threading: the callback may run on any thread; the owner's own rules hold
// for what `action` does.

#include <memory>
#include <utility>

template<typename Owner, typename Action>
auto bindWeak(std::weak_ptr<Owner> owner, Action action)
{
    return [owner = std::move(owner), action = std::move(action)](auto&&... arguments) {
        if (auto self = owner.lock())
            action(*self, std::forward<decltype(arguments)>(arguments)...);
    };
}

template<typename Owner, typename Action>
auto bindWeak(const std::shared_ptr<Owner>& owner, Action action)
{
    return bindWeak(std::weak_ptr<Owner>(owner), std::move(action));
}
