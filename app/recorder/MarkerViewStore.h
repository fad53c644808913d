#pragma once
// MarkerViewStore: the views of the marks on a function's sliders.  A memory
// mark shows the slot's label on the "sliderMemory" picture; a sequence mark
// is an orange dot that pulses once when its step begins and then goes away.
// A mark's view is made on first use and kept as long as the mark lives; the
// marks themselves are model objects without views.
//
// Threading: main thread only.

#include "app/core/model/Marker.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

#include <map>
#include <memory>

class MarkerViewStore {
public:
    // A sequence mark sits this far right of the thumb's left edge.
    static constexpr double SequenceMarkerOffset = 13.5;
    static constexpr double MarkerAnimationDuration = 0.75;

    // The mark's view; none for a mark of no known kind.
    std::shared_ptr<View> viewForMarker(const std::shared_ptr<Marker>& marker);
    // Places the mark's view over `slider` at the mark's value (clamped into
    // the slider's range) and returns it.
    std::shared_ptr<View> markerViewWithSlider(const std::shared_ptr<Marker>& marker, Slider& slider);
    // One pulse of a sequence mark; the view leaves its superview afterwards.
    void animateMarker(const std::shared_ptr<Marker>& marker);

private:
    struct Entry {
        std::weak_ptr<Marker> marker;
        std::shared_ptr<View> view;
    };
    void dropViewsOfGoneMarkers();

    std::map<const Marker*, Entry> m_views;
};
