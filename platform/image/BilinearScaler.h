#pragma once
// BilinearScaler: draws a rectangle of a BGRA buffer, scaled with bilinear
// filtering, into a rectangle of another BGRA buffer, in 8-bit fixed point
// (7-bit weights).  Both rectangles are in image coordinates (origin bottom
// left).  A destination pixel is drawn when its centre lies inside the
// destination rectangle; it reads the source at the matching point, clamping
// the filter taps to the source's edges, and is transparent when that point
// lies outside the source.  Setting up precomputes the column taps; bands of
// destination rows can then be drawn on different threads.
// Threading: draw() may run concurrently for disjoint bands.

#include "platform/foundation/PixelBuffer.h"
#include "platform/image/ImageOrientation.h"
#include "platform/image/ImageRect.h"

#include <cstdint>
#include <memory>
#include <vector>

class BilinearScaler {
public:
    BilinearScaler(const PixelBuffer& source, const ImageRect& from, PixelBuffer& destination, const ImageRect& to);

    // Destination rows, in image coordinates, that the drawing covers.
    int firstRow() const { return m_rowBegin; }
    int endRow() const { return m_rowEnd; }
    void draw(int rowBegin, int rowEnd);

    // A copy of a BGRA buffer turned by `orientation`, and where a rectangle
    // of the original lands in it.
    static std::shared_ptr<PixelBuffer> orientedCopy(const PixelBuffer& source, ImageOrientation orientation);
    static ImageRect orientedRect(const ImageRect& rect, int width, int height, ImageOrientation orientation);

private:
    struct Tap {
        int offset0; // byte offsets of the two source pixels
        int offset1;
        int weight; // of the second, 0...128; -1 for a transparent column
    };
    Tap tapFor(double coordinate, int size, int stride) const;
    void filterRow(int sourceRow, std::uint16_t* out) const;

    const PixelBuffer& m_source;
    PixelBuffer& m_destination;
    ImageRect m_from;
    ImageRect m_to;
    int m_columnBegin = 0;
    int m_columnEnd = 0;
    int m_rowBegin = 0;
    int m_rowEnd = 0;
    std::vector<Tap> m_columns;
    std::vector<std::int16_t> m_weights; // each column's tap weight, four times over
};
