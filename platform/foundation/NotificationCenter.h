#pragma once
// NotificationCenter: named broadcasts.  A notification has a name, an object
// (its sender, or what it is about: a file URL string, a clip) and user info.
// Observers choose a name (empty: every name) and an object (null: any);
// objects match by identity, values by equality, and a registration does not
// keep its object alive.
//
// Threading: any thread.  `post` calls the matching observers synchronously,
// on the posting thread, in the order they registered; an observer added
// during a post is first called by the next post.  Removing a registration
// (its token) guarantees that no callback of it runs after the removal
// returns, even while another thread is posting; callbacks may post, add and
// remove registrations, their own included.  The centre's lock is never held
// while a callback runs.

#include "platform/foundation/AnyValue.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct Notification {
    std::string name;
    AnyValue object;
    Value userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    ObserverToken addObserver(std::string name, AnyValue object, Callback callback);

    void post(const Notification& notification);
    void post(std::string name, AnyValue object = {}, Value userInfo = {});

private:
    class Registration;

    NotificationCenter() = default;
    void removeRegistration(std::uint64_t id);

    std::mutex m_mutex; // guards m_registrations and m_nextId
    std::vector<std::shared_ptr<Registration>> m_registrations;
    std::uint64_t m_nextId = 1;
};
