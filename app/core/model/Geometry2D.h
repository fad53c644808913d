#pragma once
// Sizes and rectangles of the frame geometry that aspect ratios compute: pixel
// sizes of recorded frames and view ports in points.  Plain values.

struct Size2D {
    double width = 0;
    double height = 0;
    bool operator==(const Size2D&) const = default;
};

struct Rect2D {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect2D&) const = default;

    // The smallest rectangle with whole-number edges that contains this one.
    Rect2D integral() const;
};
