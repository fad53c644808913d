#include "platform/foundation/ObserverToken.h"

#include <utility>

ObserverToken::ObserverToken(std::shared_ptr<Registration> registration)
    : m_registration(std::move(registration))
{
}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_registration(std::move(other.m_registration))
{
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        remove();
        m_registration = std::move(other.m_registration);
    }
    return *this;
}

ObserverToken::~ObserverToken()
{
    remove();
}

void ObserverToken::remove()
{
    // Taken out first, so a callback that destroys its own token while
    // remove() is underway finds nothing left to do.
    if (auto registration = std::exchange(m_registration, nullptr))
        registration->remove();
}
