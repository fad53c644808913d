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
    EXPECT_EQ(owner.use_count(), 1) << "the callback does not keep its owner";
    callback("a");
    callback("b");
    EXPECT_EQ(owner->heard, "ab");

    std::weak_ptr<Owner> gone = owner;
    owner.reset();
    callback("c"); // must neither crash nor revive the owner
    EXPECT_TRUE(gone.expired());
}

}
