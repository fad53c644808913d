/*
 * Copies an AnyValue without its ownership, describes it, and compares it: plain values by
 * equality, objects by identity or, for boxed copies, by their stored equality function.
 */
#include "platform/foundation/AnyValue.h"

#include <cstdio>

AnyValue AnyValue::identityOnly() const
{
    // The owning pointers and the equality function are left out. This copy therefore matches the
    // original by identity, but never matches another box of an equal value.
    AnyValue copy;
    copy.m_value = m_value;
    copy.m_identity = m_identity;
    copy.m_type = m_type;
    return copy;
}

std::string AnyValue::description() const
{
    if (!isObject())
        return m_value.description();
    char address[32];
    std::snprintf(address, sizeof address, "%p", m_identity);
    return std::string("<") + (m_type ? m_type->name() : "object") + ": " + address + ">";
}

bool AnyValue::operator==(const AnyValue& other) const
{
    if (isObject() != other.isObject())
        return false;
    if (!isObject())
        return m_value == other.m_value;
    if (m_identity == other.m_identity)
        return true;
    // Boxed copies of one value are distinct objects that still compare equal.
    return m_equal && other.m_equal && m_object && other.m_object && *m_type == *other.m_type
        && m_equal(m_identity, other.m_identity);
}
