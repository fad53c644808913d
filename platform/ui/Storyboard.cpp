/*
 * Keeps a process-wide map from (storyboard, identifier) pairs to controller factories.
 * Registering the same pair again replaces its factory; instantiate runs the factory and stamps
 * the identifier on the controller it returns.
 */
#include "platform/ui/Storyboard.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/ViewController.h"

#include <map>

namespace {
std::map<std::pair<std::string, std::string>, Storyboard::Factory>& registry()
{
    static std::map<std::pair<std::string, std::string>, Storyboard::Factory> r;
    return r;
}
} // namespace

void Storyboard::registerController(const std::string& storyboard, const std::string& identifier, Factory factory)
{
    // A later registration of the same pair overwrites the earlier one.
    registry()[{ storyboard, identifier }] = std::move(factory);
}

std::shared_ptr<ViewController> Storyboard::instantiate(const std::string& storyboard, const std::string& identifier)
{
    assertMainThread();
    auto it = registry().find({ storyboard, identifier });
    // An unknown pair, or a registered but empty factory, answers null.
    if (it == registry().end() || !it->second)
        return nullptr;
    auto controller = it->second();
    // A factory that returns null passes null through unchanged.
    if (controller)
        controller->setStoryboardIdentifier(identifier);
    return controller;
}

// After a reset, every instantiate answers null until factories are registered again.
void Storyboard::reset() { registry().clear(); }
