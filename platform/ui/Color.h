#pragma once
// A colour in the device's standard RGB space, components 0 to 1, not
// premultiplied; or a pattern colour that tiles an image.
// Threading: plain value, safe anywhere.

#include <memory>
#include <string>

class Image;

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    // Set for a pattern colour; the components then only carry the alpha.
    std::shared_ptr<const Image> patternImage;

    static Color rgb(double r, double g, double b, double a = 1) { return { r, g, b, a, nullptr }; }
    static Color white(double level, double a = 1) { return { level, level, level, a, nullptr }; }
    static Color pattern(std::shared_ptr<const Image> image);
    static Color clearColor() { return { 0, 0, 0, 0, nullptr }; }
    static Color blackColor() { return white(0); }
    static Color whiteColor() { return white(1); }
    static Color darkGrayColor() { return white(1.0 / 3); }
    static Color lightGrayColor() { return white(2.0 / 3); }
    static Color grayColor() { return white(0.5); }
    static Color redColor() { return rgb(1, 0, 0); }

    Color withAlpha(double a) const
    {
        Color c = *this;
        c.alpha = a;
        return c;
    }
    bool isPattern() const { return patternImage != nullptr; }
    bool isClear() const { return !patternImage && alpha <= 0; }
    bool operator==(const Color& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha && patternImage == o.patternImage;
    }
    std::string description() const;
};

// Component-wise interpolation (patterns switch half-way).
Color interpolate(const Color& from, const Color& to, double t);
