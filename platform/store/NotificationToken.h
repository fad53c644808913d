#pragma once
// NotificationToken: keeps a store change block registered.  Destroying the
// token or calling `invalidate` unregisters it; once `invalidate` returns, the
// block never runs again, on any thread (a block that is running on another
// thread at that moment is waited for).  A block may invalidate its own token.
// Movable, not copyable.
//
// Threading: invalidate from any thread.

#include <memory>

class StoreFile;
struct StoreNotificationRegistration;

class NotificationToken {
public:
    NotificationToken() = default;
    NotificationToken(std::weak_ptr<StoreFile> file, std::shared_ptr<StoreNotificationRegistration> registration);
    ~NotificationToken();
    NotificationToken(NotificationToken&& other) noexcept = default;
    NotificationToken& operator=(NotificationToken&& other) noexcept;
    NotificationToken(const NotificationToken&) = delete;
    NotificationToken& operator=(const NotificationToken&) = delete;

    void invalidate();
    bool isValid() const { return m_registration != nullptr; }

private:
    std::weak_ptr<StoreFile> m_file;
    std::shared_ptr<StoreNotificationRegistration> m_registration;
};
