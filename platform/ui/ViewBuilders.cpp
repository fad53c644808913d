/*
 * Keeps one process-wide map from nib name to builder function. Registering a name again replaces
 * its builder; build and has treat an unregistered name or an empty builder as absent.
 */
#include "platform/ui/ViewBuilders.h"

#include "platform/ui/View.h"

#include <map>

namespace {
std::map<std::string, ViewBuilders::Builder>& registry()
{
    // A function-local static, so the map is created on first use whatever the order of static
    // initialisation.
    static std::map<std::string, ViewBuilders::Builder> r;
    return r;
}
} // namespace

void ViewBuilders::registerBuilder(const std::string& nibName, Builder builder)
{
    registry()[nibName] = std::move(builder);
}

std::shared_ptr<View> ViewBuilders::build(const std::string& nibName)
{
    auto it = registry().find(nibName);
    if (it == registry().end() || !it->second)
        return nullptr;
    return it->second();
}

bool ViewBuilders::has(const std::string& nibName)
{
    auto it = registry().find(nibName);
    return it != registry().end() && it->second;
}

void ViewBuilders::reset() { registry().clear(); }
