#include "app/toolkit/ViewGradient.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/View.h"

std::shared_ptr<GradientLayer> ViewGradient::addGradient(View& view)
{
    auto gradient = GradientLayer::create();
    gradient->setFrame(view.bounds());
    gradient->setColors({ AppearanceHelper::spectrumColorRed(), AppearanceHelper::spectrumColorYellow() });
    // A gradient runs top to bottom by default; a quarter turn of its
    // direction makes it run across.  Turning the layer itself instead would
    // leave a view that is not square only partly covered.
    gradient->setStartPoint({ 0, 0.5 });
    gradient->setEndPoint({ 1, 0.5 });
    view.layer().insertSublayer(gradient, 0);
    return gradient;
}
