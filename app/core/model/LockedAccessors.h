/*
 * Generates a getter that returns a copy of the member taken under m_mutex, and a setter that
 * stores a value under it and announces the getter's name as the key.
 */
#pragma once
// Accessors of one value kept under the object's `m_mutex`, each change announced
// by the getter's name (the object is an ObservableObject). Used in .cpp files only.

#include <mutex>
#include <utility>

// The announcement is declared before the lock, so it is destroyed after the lock is released and
// handlers run unlocked. #getter makes the key, so renaming the getter changes what observers
// hear.
#define LOCKED_ACCESSORS(Class, Type, getter, setter, member)                                                          \
    Type Class::getter() const                                                                                         \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        return member;                                                                                                 \
    }                                                                                                                  \
    void Class::setter(Type value)                                                                                     \
    {                                                                                                                  \
        KeyAnnouncement announce(*this, #getter);                                                                      \
        std::lock_guard lock(m_mutex);                                                                                 \
        member = std::move(value);                                                                                     \
    }
