/*
 * Checks that bindWeak makes a callback holding its owner only weakly. The callback calls the
 * lambda with the owner while it lives and does nothing once it is gone. Also checks that weakFrom
 * gives a pointer typed as the caller, empty for an object no shared_ptr owns.
 */
#include "platform/foundation/WeakBinding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct Owner {
    std::string heard;
};

TEST(WeakBinding, CallsWithTheOwnerWhileItLivesAndDoesNothingAfter)
{
    auto owner = std::make_shared<Owner>();
    std::function<void(const std::string&)> callback
        = bindWeak(owner, [](Owner& self, const std::string& word) { self.heard += word; });
    // A use_count of 1 after binding shows the callback keeps no shared reference.
    EXPECT_EQ(owner.use_count(), 1) << "the callback does not keep its owner";
    callback("a");
    callback("b");
    EXPECT_EQ(owner->heard, "ab");

    std::weak_ptr<Owner> gone = owner;
    owner.reset();
    callback("c"); // must neither crash nor revive the owner
    EXPECT_TRUE(gone.expired());
}

struct Base : std::enable_shared_from_this<Base> {
    virtual ~Base() = default;
};

struct Derived : Base {
    int calls = 0;
    std::function<void()> callbackToSelf()
    {
        return bindWeak(weakFrom(this), [](Derived& self) { ++self.calls; });
    }
};

TEST(WeakBinding, WeakFromThisIsTypedAsTheCallerAndEmptyForAnUnownedObject)
{
    auto derived = std::make_shared<Derived>();
    auto callback = derived->callbackToSelf();
    callback();
    EXPECT_EQ(derived->calls, 1);
    // The count is still 1 after the call, so calling leaves the owner unheld.
    EXPECT_EQ(derived.use_count(), 1);

    Derived onTheStack;
    EXPECT_TRUE(weakFrom(&onTheStack).expired()) << "no shared owner: nothing to bind";
    onTheStack.callbackToSelf()(); // does nothing rather than throw
    EXPECT_EQ(onTheStack.calls, 0);
}

}
