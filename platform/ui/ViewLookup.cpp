/*
 * Finds views by accessibility identifier across the visible windows and sums up a view's state in
 * one line. find reverses the list from visibleWindows so the highest window comes first, and
 * searches each one depth first with later subviews first. A pass that skips hidden and
 * transparent views runs over every window before a pass that ignores visibility. isShown walks
 * the superview chain, and describe learns which fields to add by testing the view's type with
 * dynamic_cast, putting text last.
 */
#include "platform/ui/ViewLookup.h"

#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <sstream>

namespace {

// Depth first, later subviews (drawn on top) before earlier ones.
std::shared_ptr<View> search(const std::shared_ptr<View>& v, const std::string& id, bool visibleOnly)
{
    // In the visible-only pass, a hidden or nearly transparent view cuts off its whole subtree.
    // Alpha below 0.01, such as 0.005, counts as invisible.
    if (visibleOnly && (v->isHidden() || v->alpha() < 0.01))
        return nullptr;
    auto& subs = v->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto found = search(*it, id, visibleOnly))
            return found;
    // The view itself is matched only after all its subviews, so a descendant with the same
    // identifier, drawn above it, wins.
    return v->accessibilityIdentifier() == id ? v : nullptr;
}

// Uses the stream's default formatting, so 0.5 prints as 0.5 and 1.0 prints as 1 rather than
// 1.000000.
std::string number(double v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

} // namespace

std::shared_ptr<View> ViewLookup::find(const std::string& identifier)
{
    // An empty identifier is rejected before any window is searched.
    if (identifier.empty())
        return nullptr;
    auto windows = Window::visibleWindows();
    // The visible-only pass covers every window before the fallback pass starts. A visible match
    // in a lower window therefore beats a hidden match in the top window.
    for (bool visibleOnly : { true, false })
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (auto found = search(*it, identifier, visibleOnly))
                return found;
    return nullptr;
}

bool ViewLookup::isShown(const View& view)
{
    Window* w = view.window();
    if (!w)
        return false;
    // Having a window is not enough: the window must also be among the live, unhidden windows that
    // visibleWindows returns.
    auto visible = Window::visibleWindows();
    if (std::none_of(visible.begin(), visible.end(), [&](auto& v) { return v.get() == w; }))
        return false;
    // Starts at the view itself and goes up through every superview. Any hidden or nearly
    // transparent link hides the view.
    for (const View* v = &view; v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01)
            return false;
    return true;
}

std::string ViewLookup::describe(const View& view)
{
    auto* control = dynamic_cast<const Control*>(&view);
    // Controls report their own enabled flag; other views fall back to whether they accept user
    // interaction.
    bool enabled = control ? control->isEnabled() : view.isUserInteractionEnabled();
    bool selected = control && control->isSelected();
    // Table and collection cells replace the control-derived selected flag with their own
    // selection state.
    if (auto* cell = dynamic_cast<const TableViewCell*>(&view))
        selected = cell->isSelected();
    if (auto* cell = dynamic_cast<const CollectionViewCell*>(&view))
        selected = cell->isSelected();
    std::ostringstream out;
    out << "shown=" << (isShown(view) ? 1 : 0) << " enabled=" << (enabled ? 1 : 0) << " selected=" << (selected ? 1 : 0);
    if (auto* slider = dynamic_cast<const Slider*>(&view))
        out << " value=" << number(slider->value());
    if (auto* toggle = dynamic_cast<const Switch*>(&view))
        out << " value=" << (toggle->isOn() ? 1 : 0);
    if (auto* segments = dynamic_cast<const SegmentedControl*>(&view))
        out << " segment=" << segments->selectedSegmentIndex();
    // A table's items are the sum of rows over all sections, so sections of 3 and 2 rows give
    // items=5. A collection view reports only section 0.
    if (auto* table = dynamic_cast<const TableView*>(&view)) {
        std::int64_t rows = 0;
        for (std::int64_t s = 0; s < table->numberOfSections(); ++s)
            rows += table->numberOfRowsInSection(s);
        out << " items=" << rows;
    }
    if (auto* collection = dynamic_cast<const CollectionView*>(&view))
        out << " items=" << collection->numberOfItemsInSection(0);
    // Each type test is independent, so a view that matches several casts gets one field from
    // each.
    if (auto* scroll = dynamic_cast<const ScrollView*>(&view))
        out << " offset=" << number(scroll->contentOffset().x) << "," << number(scroll->contentOffset().y);
    // Later matches overwrite earlier ones, so a table cell's text label wins over anything set
    // above it.
    std::optional<std::string> text;
    if (auto* label = dynamic_cast<const Label*>(&view))
        text = label->effectiveText().text;
    if (auto* button = dynamic_cast<const Button*>(&view))
        text = button->currentTitle();
    if (auto* field = dynamic_cast<const TextField*>(&view))
        text = field->text();
    // hasTextLabel guards the call, and the const_cast is needed because textLabel() is non-const.
    if (auto* cell = dynamic_cast<const TableViewCell*>(&view); cell && cell->hasTextLabel())
        text = const_cast<TableViewCell*>(cell)->textLabel().text();
    if (text) {
        // One answer is one line.
        std::string t = *text;
        // Newlines and carriage returns become spaces to keep the answer on one line, so "a\nb"
        // becomes "a b".
        for (auto& c : t)
            if (c == '\n' || c == '\r')
                c = ' ';
        out << " text=" << t;
    }
    return out.str();
}

Point ViewLookup::pointInWindow(const View& view, double fx, double fy)
{
    // fx and fy scale the bounds from their origin: (0.5, 0.5) is the centre and (0, 0) is the
    // bounds origin, before conversion to window coordinates.
    Rect b = view.bounds();
    return view.convertPointToWindow({ b.x() + b.width() * fx, b.y() + b.height() * fy });
}
