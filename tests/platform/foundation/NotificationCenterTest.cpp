/*
 * Tests the process-wide default notification centre: which observers a post reaches by name and
 * object filter, which thread delivers, whether a registration keeps its filter object alive,
 * removal and addition from inside a callback, and removal while another thread posts. Each test
 * draws a fresh name from uniqueName, so observers left by earlier tests or cases never match its
 * posts. The race test passes its register and post steps to the shared
 * expectNoCallbackAfterRemoval helper.
 */
#include "platform/foundation/NotificationCenter.h"

#include "tests/platform/foundation/RemovalRace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

struct Clip {
    std::string name;
};

// Each test uses names of its own: the default centre is shared by the process.
std::string uniqueName(const char* base)
{
    // Atomic, so names stay distinct even if tests call this from several threads; base "Match"
    // yields Match.0, Match.1 and so on, in call order.
    static std::atomic<int> counter;
    return std::string(base) + "." + std::to_string(counter++);
}

TEST(NotificationCenterTest, MatchesByNameAndObject)
{
    auto clip = std::make_shared<Clip>(Clip { "a" });
    auto twin = std::make_shared<Clip>(Clip { "a" });
    // anyName registers with an empty name, which the "every name" row expects to match any posted
    // name; filter is the object the observer asks for (null matches any), posted is the object
    // sent, and postOtherName appends ".other" to the posted name.
    struct Case {
        const char* what;
        bool anyName;
        AnyValue filter;
        AnyValue posted;
        bool postOtherName;
        bool expectCalled;
    };
    // The clip and twin rows show that objects match by identity: twin has the same name field but
    // is another allocation. Strings are expected to match by equal value.
    const Case cases[] = {
        { "name, any object", false, {}, clip, false, true },
        { "other name", false, {}, clip, true, false },
        { "every name", true, {}, clip, true, true },
        { "same object", false, clip, clip, false, true },
        { "equal but other object", false, clip, twin, false, false },
        { "no object posted", false, clip, {}, false, false },
        { "equal string", false, "/clips/a.mov", "/clips/a.mov", false, true },
        { "other string", false, "/clips/a.mov", "/clips/b.mov", false, false },
    };
    auto& center = NotificationCenter::defaultCenter();
    for (auto& c : cases) {
        // A fresh name per case keeps the observer of an earlier case, if it is still registered,
        // from counting this case's post.
        auto name = uniqueName("Match");
        int calls = 0;
        auto token = center.addObserver(c.anyName ? "" : name, c.filter, [&](const Notification&) { ++calls; });
        center.post(c.postOtherName ? name + ".other" : name, c.posted);
        // calls is checked right after post returns, so delivery is expected to happen inside
        // post.
        EXPECT_EQ(calls, c.expectCalled ? 1 : 0) << c.what;
    }
}

TEST(NotificationCenterTest, DeliversOnThePostingThreadWithObjectAndUserInfo)
{
    auto& center = NotificationCenter::defaultCenter();
    auto name = uniqueName("Deliver");
    auto clip = std::make_shared<Clip>(Clip { "b" });
    std::optional<Notification> received;
    std::thread::id callingThread;
    auto token = center.addObserver(name, {}, [&](const Notification& notification) {
        received = notification;
        callingThread = std::this_thread::get_id();
    });

    std::thread::id poster;
    // Posting from a separate thread and joining before the checks lets the test compare the
    // observer's thread with the poster's.
    std::thread([&] {
        poster = std::this_thread::get_id();
        center.post(name, clip, ValueDictionary { { "frames", 12 } });
    }).join();

    ASSERT_TRUE(received);
    EXPECT_EQ(callingThread, poster);
    EXPECT_EQ(received->object.object<Clip>(), clip);
    EXPECT_EQ(received->userInfo["frames"].toInteger(), 12);
}

TEST(NotificationCenterTest, RegistrationDoesNotKeepItsObjectAlive)
{
    auto clip = std::make_shared<Clip>();
    std::weak_ptr<Clip> weak = clip;
    // The observer filters on clip; resetting the only strong reference must still free it.
    auto token = NotificationCenter::defaultCenter().addObserver(uniqueName("Alive"), clip, [](auto&) {});
    clip.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(NotificationCenterTest, CallbackMayRemoveItselfAndAddOthers)
{
    auto& center = NotificationCenter::defaultCenter();
    auto name = uniqueName("Reentrant");
    int selfCalls = 0, lateCalls = 0;
    ObserverToken self, late;
    // self is assigned after addObserver returns, but it is only read inside the callback, which
    // first runs at the post below.
    self = center.addObserver(name, {}, [&](const Notification&) {
        ++selfCalls;
        self.remove();
        late = center.addObserver(name, {}, [&](const Notification&) { ++lateCalls; });
    });

    // In this post the callback removes itself and registers late; late must not be called until
    // the next post.
    center.post(name);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(lateCalls, 0) << "added during a post: first called by the next one";
    center.post(name);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(lateCalls, 1);
}

TEST(NotificationCenterTest, NoCallbackRunsAfterRemovalWhileAnotherThreadPosts)
{
    auto& center = NotificationCenter::defaultCenter();
    auto name = uniqueName("Race");
    // Registers an observer that calls the helper's callback, and gives a step that posts the
    // name.
    expectNoCallbackAfterRemoval(
        [&](std::function<void()> callback) {
            return center.addObserver(name, {}, [callback](const Notification&) { callback(); });
        },
        [&] { center.post(name); });
}

} // namespace
