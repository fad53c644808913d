/*
 * Rounds the preferred transform's matrix to entries of -1, 0 or 1, and swaps the shown sides when
 * it turns the picture a quarter.
 */
#include "platform/media/movie/AssetTrack.h"

#include <cmath>

AffineTransform AssetTrack::quarterTurn() const
{
    const AffineTransform& m = preferredTransform;
    auto unit = [](double v) { return double(std::lround(v)); };
    AffineTransform q { unit(m.a), unit(m.b), unit(m.c), unit(m.d), 0, 0 };
    bool straight = std::abs(q.a) == 1 && std::abs(q.d) == 1 && q.b == 0 && q.c == 0;
    bool turned = q.a == 0 && q.d == 0 && std::abs(q.b) == 1 && std::abs(q.c) == 1;
    // A 45° rotation rounds to {1, 1, -1, 1}; it is neither straight nor turned, so the identity
    // is returned.
    return straight || turned ? q : AffineTransform {};
}

std::optional<int> AssetTrack::shownWidth() const
{
    // `a` is zero only for a quarter turn.
    return quarterTurn().a == 0 ? height : width;
}

std::optional<int> AssetTrack::shownHeight() const
{
    return quarterTurn().a == 0 ? width : height;
}
