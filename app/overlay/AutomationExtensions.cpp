/*
 * Keeps every added extension in one function-local static list, in the order added; all() returns
 * that same list by reference.
 */
#include "app/overlay/AutomationExtensions.h"

namespace {

std::vector<AutomationExtensions::Extension>& list()
{
    static std::vector<AutomationExtensions::Extension> extensions;
    return extensions;
}

} // namespace

void AutomationExtensions::add(Extension extension)
{
    list().push_back(std::move(extension));
}

const std::vector<AutomationExtensions::Extension>& AutomationExtensions::all()
{
    return list();
}
