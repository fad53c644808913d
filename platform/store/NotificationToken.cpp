/*
 * Releases a change registration. The gate is closed first; then the store file, if it still
 * exists, drops the registration, and the token forgets it.
 */
#include "platform/store/NotificationToken.h"

#include "platform/store/StoreFile.h"
#include "platform/store/StoreNotificationRegistration.h"

NotificationToken::NotificationToken(
    std::weak_ptr<StoreFile> file, std::shared_ptr<StoreNotificationRegistration> registration)
    : m_file(std::move(file))
    , m_registration(std::move(registration))
{
}

NotificationToken::~NotificationToken()
{
    invalidate();
}

NotificationToken& NotificationToken::operator=(NotificationToken&& other) noexcept
{
    if (this != &other) {
        invalidate();
        m_file = std::move(other.m_file);
        m_registration = std::move(other.m_registration);
    }
    return *this;
}

void NotificationToken::invalidate()
{
    // After the reset, a second invalidate, the destructor after an explicit invalidate, or a
    // moved-from token does nothing.
    if (!m_registration)
        return;
    m_registration->gate.close();
    if (auto file = m_file.lock())
        file->removeRegistration(m_registration.get());
    m_registration.reset();
}
