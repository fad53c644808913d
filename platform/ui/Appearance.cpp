#include "platform/ui/Appearance.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <optional>

namespace {
struct Entry {
    std::function<bool(View&)> apply;
    std::vector<Appearance::ContainerTest> containers;
};
std::vector<Entry>& entries()
{
    static std::vector<Entry> e;
    return e;
}

// The controllers around a view, nearest first.
std::vector<ViewController*> containersOf(View& view)
{
    std::vector<ViewController*> chain;
    for (View* v = &view; v; v = v->superview())
        if (auto* c = v->viewController())
            for (ViewController* vc = c; vc; vc = vc->parentViewController())
                if (std::find(chain.begin(), chain.end(), vc) == chain.end())
                    chain.push_back(vc);
    return chain;
}

// How far out the nearest controller passing one of `tests` is: the size of
// the chain for an entry without tests, nothing when none passes.
std::optional<std::size_t> matchDistance(
    const std::vector<ViewController*>& chain, const std::vector<Appearance::ContainerTest>& tests)
{
    if (tests.empty())
        return chain.size();
    for (std::size_t i = 0; i < chain.size(); ++i)
        for (auto& t : tests)
            if (t(*chain[i]))
                return i;
    return std::nullopt;
}
} // namespace

void Appearance::add(std::function<bool(View&)> apply, std::vector<ContainerTest> containers)
{
    assertMainThread();
    entries().push_back({ std::move(apply), std::move(containers) });
}

void Appearance::applyTo(View& view)
{
    assertMainThread();
    // Looks of farther containers go first, so the nearest container's look
    // wins; at the same distance the later group wins.
    auto chain = containersOf(view);
    std::vector<std::pair<std::size_t, Entry*>> matching;
    for (auto& e : entries())
        if (auto distance = matchDistance(chain, e.containers))
            matching.emplace_back(*distance, &e);
    std::stable_sort(matching.begin(), matching.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (auto& [distance, e] : matching)
        e->apply(view);
}

void Appearance::reset() { entries().clear(); }
