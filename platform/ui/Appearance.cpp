#include "platform/ui/Appearance.h"

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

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

bool inside(View& view, const std::vector<Appearance::ContainerTest>& tests)
{
    if (tests.empty())
        return true;
    for (View* v = &view; v; v = v->superview())
        if (auto* c = v->viewController())
            for (ViewController* vc = c; vc; vc = vc->parentViewController())
                for (auto& t : tests)
                    if (t(*vc))
                        return true;
    return false;
}
} // namespace

void Appearance::add(std::function<bool(View&)> apply, std::vector<ContainerTest> containers)
{
    entries().push_back({ std::move(apply), std::move(containers) });
}

void Appearance::applyTo(View& view)
{
    for (auto& e : entries())
        if (inside(view, e.containers))
            e.apply(view);
}

void Appearance::reset() { entries().clear(); }
