#pragma once
// ImageOrientation: how a drawn picture is turned on its way to the screen —
// first rotated by quarter turns counter-clockwise, then, when mirrored,
// flipped left to right.  A plain value.

struct ImageOrientation {
    int quarterTurns = 0; // counter-clockwise; any integer, taken modulo 4
    bool mirrored = false;

    int normalizedTurns() const { return ((quarterTurns % 4) + 4) % 4; }
    bool isIdentity() const { return normalizedTurns() == 0 && !mirrored; }
    bool operator==(const ImageOrientation&) const = default;
};
