/*
 * Joins domain, numeric code and localised description into one readable line.
 */
#include "platform/foundation/Error.h"

std::string Error::description() const
{
    return domain + " (" + std::to_string(code) + "): " + localizedDescription;
}
