#pragma once
// bindWeak: a callback that holds its owner weakly.  Called after the owner
// is gone it does nothing; otherwise it calls `action` with the owner first
// and the callback's own arguments after it.  The owner is kept alive for
// the length of one call only, so posted work never extends a lifetime.
//
//     queue->async(bindWeak(weakFrom(this), [](Engine& self) { self.restart(); }));
//
// weakFrom(this): a weak reference typed as the calling class, also where
// `enable_shared_from_this` sits on a base class (a view controller, a view).
// Empty when the object is not (or no longer) owned by a shared_ptr.
//
// Threading: the callback may run on any thread; the owner's own rules hold
// for what `action` does.

#include <memory>
#include <utility>

template <typename Self> std::weak_ptr<Self> weakFrom(Self* self)
{
    return std::static_pointer_cast<Self>(self->weak_from_this().lock());
}

template <typename Self> std::weak_ptr<const Self> weakFrom(const Self* self)
{
    return std::static_pointer_cast<const Self>(self->weak_from_this().lock());
}

template <typename Owner, typename Action> auto bindWeak(std::weak_ptr<Owner> owner, Action action)
{
    return [owner = std::move(owner), action = std::move(action)](auto&&... arguments) {
        if (auto self = owner.lock())
            action(*self, std::forward<decltype(arguments)>(arguments)...);
    };
}

template <typename Owner, typename Action> auto bindWeak(const std::shared_ptr<Owner>& owner, Action action)
{
    return bindWeak(std::weak_ptr<Owner>(owner), std::move(action));
}
