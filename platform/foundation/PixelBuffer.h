#pragma once
// PixelBuffer: an image in memory as the camera delivers it and the writer,
// filters and preview consume it.  Planes are reference-counted together with
// the buffer; rows are padded to 64 bytes.  10-bit formats keep each sample
// in 16 bits with the value in the high 10 bits (like P010/P210).
//
// Threading: a buffer's pixels belong to whoever holds it; the producer fills
// it before handing it on and nobody writes it afterwards.  Colour tags may
// be set only before the buffer is handed on.  PixelBufferPool is thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr std::uint32_t fourCC(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16)
        | (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
std::string fourCCString(std::uint32_t code);

enum class PixelFormat : std::uint32_t {
    YUV420BiPlanar8Video = fourCC("420v"), // NV12, luma 16-235
    YUV420BiPlanar8Full = fourCC("420f"), // NV12, luma 0-255
    YUV420BiPlanar10Video = fourCC("x420"), // 10-bit 4:2:0, two planes
    YUV422BiPlanar10Video = fourCC("x422"), // 10-bit 4:2:2, two planes
    BGRA32 = fourCC("BGRA"),
};

enum class ColorPrimaries { Unspecified, BT709, P3D65, BT2020 };
enum class TransferFunction { Unspecified, BT709, SRGB, HLG, Linear };
enum class YCbCrMatrix { Unspecified, BT601, BT709, BT2020 };

struct PixelFormatInfo {
    int planeCount;
    int bytesPerSample; // per component sample: 1 or 2
    int chromaShiftX; // log2 of horizontal chroma subsampling
    int chromaShiftY; // log2 of vertical chroma subsampling
    bool fullRange;
    bool isYUV;
    static PixelFormatInfo of(PixelFormat format);
};

class PixelBuffer {
public:
    // Null when the size is not positive or too large (more than 16384 on a side).
    static std::shared_ptr<PixelBuffer> create(PixelFormat format, int width, int height);

    PixelFormat pixelFormat() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int planeCount() const { return static_cast<int>(m_planes.size()); }
    int planeWidth(int plane) const; // in samples (for the chroma plane: Cb/Cr pairs)
    int planeHeight(int plane) const;
    std::size_t bytesPerRow(int plane) const { return m_planes[plane].bytesPerRow; }
    std::uint8_t* baseAddress(int plane) { return m_planes[plane].data; }
    const std::uint8_t* baseAddress(int plane) const { return m_planes[plane].data; }
    template<typename T> T* row(int plane, int y) { return reinterpret_cast<T*>(baseAddress(plane) + y * bytesPerRow(plane)); }
    template<typename T> const T* row(int plane, int y) const
    {
        return reinterpret_cast<const T*>(baseAddress(plane) + y * bytesPerRow(plane));
    }

    bool isFullRange() const { return PixelFormatInfo::of(m_format).fullRange; }
    bool isTenBit() const { return PixelFormatInfo::of(m_format).bytesPerSample == 2; }

    ColorPrimaries colorPrimaries() const { return m_primaries; }
    TransferFunction transferFunction() const { return m_transfer; }
    YCbCrMatrix yCbCrMatrix() const { return m_matrix; }
    void setColorPrimaries(ColorPrimaries p) { m_primaries = p; }
    void setTransferFunction(TransferFunction t) { m_transfer = t; }
    void setYCbCrMatrix(YCbCrMatrix m) { m_matrix = m; }

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

private:
    friend class PixelBufferPool;
    PixelBuffer(PixelFormat format, int width, int height);
    struct Plane {
        std::uint8_t* data = nullptr;
        std::size_t bytesPerRow = 0;
        int width = 0;
        int height = 0;
    };
    PixelFormat m_format;
    int m_width;
    int m_height;
    std::vector<Plane> m_planes;
    std::uint8_t* m_storage = nullptr;
    ColorPrimaries m_primaries = ColorPrimaries::BT709;
    TransferFunction m_transfer = TransferFunction::BT709;
    YCbCrMatrix m_matrix = YCbCrMatrix::BT709;
};

// Hands out buffers of one format and size, taking their memory back for
// reuse when the last holder lets go.  Keeps at most `maximumRetained` idle.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static std::shared_ptr<PixelBufferPool> create(PixelFormat format, int width, int height, int maximumRetained = 8);
    std::shared_ptr<PixelBuffer> makeBuffer();
    // Keeps up to `count` idle buffers made ahead, on a background thread,
    // so that a producer which must not wait (a camera) rarely meets fresh
    // memory: the first touch of new pages can cost longer than a frame.
    void keepAhead(int count);
    int idleCount() const;
    PixelFormat pixelFormat() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    PixelBufferPool(PixelFormat format, int width, int height, int maximumRetained);
    void recycle(PixelBuffer* buffer);
    // Under m_mutex: starts a refill when fewer than m_ahead are idle.
    void refillIfLowLocked();
    static void refill(const std::weak_ptr<PixelBufferPool>& weakPool);
    PixelFormat m_format;
    int m_width;
    int m_height;
    int m_maximumRetained;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<PixelBuffer>> m_idle;
    int m_ahead = 0;
    bool m_refilling = false;
};
