/*
 * Implements pattern colours, a text form of colours, and blending between two colours.
 */
#include "platform/ui/Color.h"

#include "platform/ui/Image.h"

#include <cstdio>

Color Color::pattern(std::shared_ptr<const Image> image)
{
    Color c = white(1, 1);
    c.patternImage = std::move(image);
    return c;
}

std::string Color::description() const
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "rgba(%.3f, %.3f, %.3f, %.3f)%s", red, green, blue, alpha, patternImage ? " pattern" : "");
    return buf;
}

Color interpolate(const Color& f, const Color& t, double p)
{
    // Images cannot be blended component-wise, so the result jumps: a p of 0.5 already yields t.
    if (f.patternImage || t.patternImage)
        return p < 0.5 ? f : t;
    // For example, p of 0.25 from 0 to 1 gives 0.25.
    auto lerp = [p](double a, double b) { return a + (b - a) * p; };
    return Color::rgb(lerp(f.red, t.red), lerp(f.green, t.green), lerp(f.blue, t.blue), lerp(f.alpha, t.alpha));
}
