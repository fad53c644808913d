#pragma once
// Storyboard: the registry that makes view controllers by the storyboard
// names and identifiers the app uses.  Each screen registers a factory for
// its (storyboard, identifier) pair at start-up; instantiating an unknown
// pair answers nothing.
// Threading: main thread only.

#include <functional>
#include <memory>
#include <string>

class ViewController;

class Storyboard {
public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;

    static void registerController(const std::string& storyboard, const std::string& identifier, Factory factory);
    // The initial controller of a storyboard is registered under the empty identifier.
    static void registerInitialController(const std::string& storyboard, Factory factory)
    {
        registerController(storyboard, {}, std::move(factory));
    }
    static std::shared_ptr<ViewController> instantiate(const std::string& storyboard, const std::string& identifier);
    static std::shared_ptr<ViewController> instantiateInitial(const std::string& storyboard) { return instantiate(storyboard, {}); }
    static void reset();
};
