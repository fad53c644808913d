#pragma once
// ObserverToken: the RAII handle of an observation or a notification
// registration.  Destroying it, or calling `remove()`, ends the registration:
// when that returns no callback of it runs any more, not even one that
// another thread was about to make (a callback running further up the same
// thread's stack finishes normally).  Removing from inside the callback itself
// is allowed.
//
// Threading: a token has one owner; use it from one thread at a time.  The
// registration it ends may be serving any number of threads.

#include <memory>

class [[nodiscard]] ObserverToken {
public:
    // What a token ends; `remove()` is called once.
    class Registration {
    public:
        virtual ~Registration() = default;
        virtual void remove() = 0;
    };

    ObserverToken() = default;
    explicit ObserverToken(std::shared_ptr<Registration> registration);
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();

    void remove();
    bool isActive() const { return m_registration != nullptr; }

private:
    std::shared_ptr<Registration> m_registration;
};
