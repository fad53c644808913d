/*
 * Tests key-value observation on ObservableObject models: observe() with a dotted key path,
 * ObservingOptions choosing which of the old and new values a change carries, rebinding when an
 * object in the middle of a path is replaced, dictionary entries as path ends, valueForKeyPath,
 * delivery on the changing thread, and removal from inside a callback or while other threads make
 * changes. Device, Manager and Session chain properties into paths such as
 * manager.videoDevice.focusMode. Recorder turns each change into an "old>new" string, so each
 * expectation reads as one vector. Lens takes the other route: its setters announce keys through
 * KeyAnnouncement, and the tests check when and under which lock key handlers run.
 */
#include "platform/foundation/ObservableDictionary.h"
#include "platform/foundation/ObservableKey.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperty.h"

#include "tests/platform/foundation/RemovalRace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Small models in the shape the app uses: a manager holding a device, a
// session holding a manager, slot values kept by key.
struct Device : ObservableObject {
    // The constructor is private, so every Device is made here and owned by a shared_ptr; object
    // values read back from changes are compared by that pointer.
    static std::shared_ptr<Device> create(int focusMode) { return std::shared_ptr<Device>(new Device(focusMode)); }
    // The string given here is the name that key paths use, as in "videoDevice.focusMode".
    ObservableProperty<int> focusMode { this, "focusMode" };

private:
    explicit Device(int mode) { focusMode.setQuietly(mode); }
};

struct SlotValues {
    double lensPosition = 0;
};

struct Manager : ObservableObject {
    static std::shared_ptr<Manager> create() { return std::shared_ptr<Manager>(new Manager); }
    ObservableProperty<std::shared_ptr<Device>> videoDevice { this, "videoDevice" };
    ObservableProperty<bool> recording { this, "recording", false };
    // Entries are named in paths by their string key, as in "memorySlotValues.1".
    ObservableDictionary<std::shared_ptr<SlotValues>> memorySlotValues { this, "memorySlotValues" };

private:
    Manager() = default;
};

struct Session : ObservableObject {
    static std::shared_ptr<Session> create() { return std::shared_ptr<Session>(new Session); }
    ObservableProperty<std::shared_ptr<Manager>> manager { this, "manager" };

private:
    Session() = default;
};

// What one observation saw, with values written as text ("-" for null).
struct Recorder {
    std::vector<std::string> changes;
    // The lambda captures this, so the Recorder must outlive any observation using it; in these
    // tests each token is declared after its recorder and is therefore destroyed first.
    ObservableObject::Callback callback()
    {
        return [this](const ObservedChange& change) {
            changes.push_back(text(change.oldValue) + ">" + text(change.newValue));
        };
    }
    // Null gives "-", a Device gives its focus mode (device3) and a SlotValues its lens position
    // (slot0.5). Any other value uses its own description, under which the tests expect true to
    // read as 1 and false as 0.
    static std::string text(const AnyValue& value)
    {
        if (value.isNull())
            return "-";
        if (auto device = value.object<Device>())
            return "device" + std::to_string(device->focusMode.get());
        if (auto slot = value.object<SlotValues>())
            return "slot" + Value(slot->lensPosition).description();
        return value.description();
    }
};

// Asks for both the previous and the new value in each change.
constexpr auto NewOld = ObservingOptions::New | ObservingOptions::Old;

TEST(ObservationTest, OptionsChooseWhatTheChangeCarries)
{
    struct Case {
        ObservingOptions options;
        std::vector<std::string> expected;
    };
    // Each case sets recording to true twice, starting from false. A value that was not asked for
    // reads as "-"; Initial adds one call at registration that carries only the current value
    // ("->0"), or null if New is absent; the second, equal set is still reported, as 1>1.
    const Case cases[] = {
        { ObservingOptions::None, { "->-", "->-" } },
        { ObservingOptions::New, { "->1", "->1" } },
        { ObservingOptions::Old, { "0>-", "1>-" } },
        { NewOld, { "0>1", "1>1" } },
        { NewOld | ObservingOptions::Initial, { "->0", "0>1", "1>1" } },
        { ObservingOptions::Initial, { "->-", "->-", "->-" } },
    };
    for (auto& c : cases) {
        auto manager = Manager::create();
        Recorder recorder;
        auto token = manager->observe("recording", c.options, recorder.callback());
        manager->recording.set(true);
        manager->recording.set(true); // an equal value is announced too
        // The cast prints the option bits when a case fails.
        EXPECT_EQ(recorder.changes, c.expected) << static_cast<unsigned>(c.options);
    }
}

TEST(ObservationTest, KeyPathFollowsTheMiddleObject)
{
    auto manager = Manager::create();
    auto first = Device::create(1);
    auto second = Device::create(3);
    manager->videoDevice.set(first);
    Recorder recorder;
    // Trace: Initial gives ->1; first changes to 2 (1>2); the swap gives 2>3; first's change to 5
    // is not heard; second changes to 4 (3>4); the swap to null gives 4>-; swapping back to first
    // gives ->5, the old side null because the middle object was null.
    auto token = manager->observe("videoDevice.focusMode", NewOld | ObservingOptions::Initial, recorder.callback());

    first->focusMode.set(2);
    manager->videoDevice.set(second); // the leaf changes through the swap
    first->focusMode.set(5); // no longer watched
    second->focusMode.set(4);
    manager->videoDevice.set(nullptr);
    manager->videoDevice.set(first);

    EXPECT_EQ(recorder.changes, (std::vector<std::string> { "->1", "1>2", "2>3", "3>4", "4>-", "->5" }));
}

TEST(ObservationTest, KeyPathThroughTwoObjectsRebindsEveryLevelBelowTheChange)
{
    auto session = Session::create();
    auto firstManager = Manager::create();
    auto secondManager = Manager::create();
    firstManager->videoDevice.set(Device::create(1));
    secondManager->videoDevice.set(Device::create(2));
    session->manager.set(firstManager);
    Recorder recorder;
    // No Initial, so registration reports nothing. The swap to secondManager gives 1>2; later
    // changes to firstManager's objects are not heard; secondManager's device changing to 3 and
    // then being replaced by one at 4 give 2>3 and 3>4.
    auto token = session->observe("manager.videoDevice.focusMode", NewOld, recorder.callback());

    session->manager.set(secondManager);
    firstManager->videoDevice.get()->focusMode.set(7);
    firstManager->videoDevice.set(Device::create(8));
    secondManager->videoDevice.get()->focusMode.set(3);
    secondManager->videoDevice.set(Device::create(4));

    EXPECT_EQ(recorder.changes, (std::vector<std::string> { "1>2", "2>3", "3>4" }));
}

TEST(ObservationTest, ObjectValuesKeepTheirIdentity)
{
    auto manager = Manager::create();
    auto first = Device::create(0);
    auto second = Device::create(0);
    manager->videoDevice.set(first);
    AnyValue oldValue, newValue;
    auto token = manager->observe("videoDevice", NewOld, [&](const ObservedChange& change) {
        oldValue = change.oldValue;
        newValue = change.newValue;
    });
    manager->videoDevice.set(second);

    // The change carries the very shared_ptrs that were set. The two devices have equal focus
    // modes yet compare unequal, so AnyValue equality on objects goes by identity.
    EXPECT_EQ(oldValue.object<Device>(), first);
    EXPECT_EQ(newValue.object<Device>(), second);
    EXPECT_NE(oldValue, newValue) << "equal contents, other object";
    EXPECT_EQ(newValue.observable(), second);
}

TEST(ObservationTest, DictionaryEntryPaths)
{
    auto manager = Manager::create();
    Recorder slot1, whole;
    // slot1 follows one entry. whole follows the whole dictionary with no values, so only its call
    // count matters: six, one for each of the six calls below.
    auto slotToken = manager->observe("memorySlotValues.1", NewOld, slot1.callback());
    auto wholeToken = manager->observe("memorySlotValues", ObservingOptions::None, whole.callback());

    manager->memorySlotValues.setValue("1", std::make_shared<SlotValues>(SlotValues { 0.5 }));
    manager->memorySlotValues.setValue("2", std::make_shared<SlotValues>(SlotValues { 0.7 }));
    manager->memorySlotValues.removeValue("1");
    manager->memorySlotValues.removeValue("1"); // already gone: still announced
    manager->memorySlotValues.set({ { "1", std::make_shared<SlotValues>(SlotValues { 0.25 }) } });
    manager->memorySlotValues.set({});

    // Trace for key 1: setting 0.5 gives ->slot0.5, setting key 2 does not reach it, removal gives
    // slot0.5>-, removing again gives ->-, replacing the whole dictionary gives ->slot0.25, and
    // emptying it gives slot0.25>-.
    EXPECT_EQ(
        slot1.changes, (std::vector<std::string> { "->slot0.5", "slot0.5>-", "->-", "->slot0.25", "slot0.25>-" }));
    EXPECT_EQ(whole.changes.size(), 6u);
    EXPECT_FALSE(manager->memorySlotValues.contains("1"));
}

TEST(ObservationTest, ValueForKeyPath)
{
    auto manager = Manager::create();
    manager->videoDevice.set(Device::create(2));
    manager->memorySlotValues.setValue("3", std::make_shared<SlotValues>(SlotValues { 0.1 }));
    // Unknown keys, a missing entry, a path that goes on past a dictionary entry and the empty
    // path all read as null; recording reads as 0 from its false default.
    const std::pair<const char*, std::string> cases[] = {
        { "videoDevice.focusMode", "2" },
        { "recording", "0" },
        { "memorySlotValues.3", "slot0.1" },
        { "memorySlotValues.4", "-" },
        { "memorySlotValues.3.lensPosition", "-" }, // an entry ends a path
        { "exposureMode", "-" },
        { "videoDevice.exposureMode", "-" },
        { "", "-" },
    };
    for (auto& [path, expected] : cases)
        EXPECT_EQ(Recorder::text(manager->valueForKeyPath(path)), expected) << path;

    // A swap in the middle is announced even when the leaf stays the same.
    Recorder unknown;
    auto token = manager->observe("videoDevice.exposureMode", NewOld, unknown.callback());
    // focusMode is not on the watched path, so this change is not heard; the swap below is heard
    // once, with both sides null because no device has exposureMode.
    manager->videoDevice.get()->focusMode.set(1);
    manager->videoDevice.set(Device::create(1));
    EXPECT_EQ(unknown.changes, (std::vector<std::string> { "->-" }));
}

TEST(ObservationTest, DeliveredOnTheChangingThread)
{
    auto manager = Manager::create();
    manager->videoDevice.set(Device::create(0));
    std::vector<std::thread::id> threads;
    auto token = manager->observe("videoDevice.focusMode", ObservingOptions::New,
        [&](const ObservedChange&) { threads.push_back(std::this_thread::get_id()); });

    std::thread::id writer;
    // A leaf change and a middle swap are both made on one writer thread, and each is expected to
    // be delivered on it. The join also orders the pushes to threads before the check.
    std::thread([&] {
        writer = std::this_thread::get_id();
        manager->videoDevice.get()->focusMode.set(1);
        manager->videoDevice.set(Device::create(2));
    }).join();

    EXPECT_EQ(threads, (std::vector<std::thread::id> { writer, writer }));
}

TEST(ObservationTest, CallbackMayRemoveItsOwnObservation)
{
    auto manager = Manager::create();
    manager->videoDevice.set(Device::create(0));
    int calls = 0;
    ObserverToken token;
    // token is filled after observe returns but is only read in the callback; once the first call
    // removes it, the second set is not heard.
    token = manager->observe("videoDevice.focusMode", ObservingOptions::New, [&](const ObservedChange&) {
        ++calls;
        token.remove();
    });
    manager->videoDevice.get()->focusMode.set(1);
    manager->videoDevice.get()->focusMode.set(2);
    EXPECT_EQ(calls, 1);
}

TEST(ObservationTest, TokenOutlivingTheObservedObjectIsHarmless)
{
    auto manager = Manager::create();
    manager->videoDevice.set(Device::create(0));
    auto token = manager->observe("videoDevice.focusMode", NewOld, [](const ObservedChange&) {});
    // The manager is freed while the observation is still registered; remove() called afterwards
    // must not crash.
    manager.reset();
    token.remove();
}

// Changes come at the leaf and in the middle of the path.
TEST(ObservationTest, NoCallbackRunsAfterRemovalWhileAnotherThreadChangesValues)
{
    auto manager = Manager::create();
    manager->videoDevice.set(Device::create(0));
    int i = 0;
    expectNoCallbackAfterRemoval(
        [&](std::function<void()> callback) {
            return manager->observe("videoDevice.focusMode", NewOld, [callback](const ObservedChange&) { callback(); });
        },
        [&] {
            // Every eighth step replaces the middle device, and the other steps change the leaf,
            // so removal races both kinds of change.
            if (++i % 8 == 0)
                manager->videoDevice.set(Device::create(i));
            else
                manager->videoDevice.get()->focusMode.set(i);
        });
}

// A model that keeps its values under its own lock and announces their keys;
// setting the position locks the lens too (a cascade into the mode setter).
struct Lens : ObservableObject {
    static std::shared_ptr<Lens> create() { return std::shared_ptr<Lens>(new Lens); }
    // By the order of the locals, the lock is released before announce is destroyed; the tests
    // below expect the key to reach handlers only after the setter ends and without the lock.
    void setMode(int mode)
    {
        KeyAnnouncement announce(*this, "mode");
        std::lock_guard lock(mutex);
        m_mode = mode;
    }
    void setPosition(float position)
    {
        KeyAnnouncement announce(*this, "position");
        std::lock_guard lock(mutex);
        m_position = position;
        // Called with the mutex still held, which is why the mutex is recursive; mode's
        // announcement nests inside position's, and the tests expect the inner mode key to arrive
        // first.
        setMode(0);
    }
    mutable std::recursive_mutex mutex;

private:
    Lens() = default;
    int m_mode = 2;
    float m_position = 0;
    // Declares position as an observable key, so observe("position") hears its announcements; mode
    // has no such member.
    ObservableKey m_positionKey { this, "position" };
};

TEST(ObservationTest, KeysAnnouncedByTheObjectArriveAfterItsCascadeWithoutItsLock)
{
    auto lens = Lens::create();
    std::vector<std::string> keys;
    std::vector<std::string> positions;
    // The lock is tried from a second thread because the handler's own thread could take the
    // recursive mutex even while it already holds it.
    auto lockedDuringAHandler = [&] {
        // Another thread must be able to take the lock while a handler runs.
        bool free = false;
        std::thread([&] {
            free = lens->mutex.try_lock();
            if (free)
                lens->mutex.unlock();
        }).join();
        return !free;
    };
    bool everLocked = false;
    auto token = lens->observeKeys([&](const std::string& key) {
        everLocked |= lockedDuringAHandler();
        keys.push_back(key);
    });
    auto observation = lens->observe("position", NewOld, [&](const ObservedChange& change) {
        positions.push_back(Recorder::text(change.oldValue) + ">" + Recorder::text(change.newValue));
    });

    // setPosition announces mode and then position, and setMode announces mode again, which gives
    // the three keys expected below; position is heard once by the observation.
    lens->setPosition(0.5f);
    lens->setMode(2);
    EXPECT_EQ(keys, (std::vector<std::string> { "mode", "position", "mode" })) << "inner keys first, once the outer setter ends";
    EXPECT_EQ(positions, (std::vector<std::string> { "->-" })) << "a declared key is observed like a property, without values";
    EXPECT_FALSE(everLocked);
    // An announced key without an ObservableKey reaches only the key handlers.
    auto undeclared = lens->observe("mode", NewOld, [&](const ObservedChange&) { ADD_FAILURE() << "mode is no declared key"; });
    lens->setMode(1);

    keys.clear();
    token.remove();
    lens->setMode(1);
    EXPECT_TRUE(keys.empty());
}

TEST(ObservationTest, AnotherThreadAnnouncesWhileAKeyHandlerRuns)
{
    auto lens = Lens::create();
    std::atomic<int> heard = 0;
    bool announcedMeanwhile = false;
    auto token = lens->observeKeys([&](const std::string& key) {
        ++heard;
        if (key != "position")
            return;
        // A handler that waits on another thread which announces a key of the
        // same object: only a handler run without a lock lets it through.
        auto other = std::async(std::launch::async, [&] { lens->setMode(1); });
        announcedMeanwhile = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    });
    lens->setPosition(1);
    EXPECT_TRUE(announcedMeanwhile);
    EXPECT_EQ(heard, 3) << "position and mode of the cascade, and the other thread's mode";
}

TEST(ObservationTest, AKeyHandlerMayRemoveItselfAndNoneRunsAfterRemoval)
{
    auto lens = Lens::create();
    int calls = 0;
    ObserverToken token;
    // Only the first of the cascade's two keys is heard, because it removes the handler before the
    // second key arrives.
    token = lens->observeKeys([&](const std::string&) {
        ++calls;
        token.remove();
    });
    lens->setPosition(1);
    EXPECT_EQ(calls, 1) << "removed by the first key of the cascade, it hears no second";

    int i = 0;
    // Each trigger calls setPosition, which announces two keys per call.
    expectNoCallbackAfterRemoval(
        [&](std::function<void()> callback) { return lens->observeKeys([callback](const std::string&) { callback(); }); },
        [&] { lens->setPosition(static_cast<float>(++i)); });
}

} // namespace
