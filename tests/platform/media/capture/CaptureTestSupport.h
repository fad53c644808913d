/*
 * makeCamera builds a camera from a shipped profile with a simulated backend, and findFormat picks
 * one of its formats by exact match. ToneSource acts as a microphone, producing sine buffers on a
 * PacedThread whose deadlines come from Clock::current(), so tests drive the audio by advancing
 * the clock. The luma and chroma helpers average pixel values over unit-coordinate regions of a
 * PixelBuffer.
 */
#pragma once
// Helpers for the capture tests: simulated cameras made straight from the
// shipped profiles, a tone source on the virtual clock, and picture measures.

#include "platform/audio/Microphone.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/PacedThread.h"
#include "platform/media/capture/SimulatedCamera.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

// Reloads the profile directory on every call and returns nullptr when no profile has the
// requested uniqueID.
inline std::shared_ptr<CaptureDevice> makeCamera(const std::string& uniqueID = "sim.back.wide")
{
    auto profiles = CameraProfile::loadDirectory(CameraProfile::defaultDirectory());
    for (auto& profile : *profiles)
        if (profile.uniqueID == uniqueID)
            return CaptureDevice::createCamera(profile, SimulatedCamera::create());
    return nullptr;
}

// The max rate is compared with == on doubles, so the rate must match exactly, for example 30 or
// 240. Returns nullptr when nothing matches.
inline std::shared_ptr<const CaptureDeviceFormat> findFormat(const CaptureDevice& device, int width, double maxRate,
    PixelFormat pixels = PixelFormat::YUV420BiPlanar8Video)
{
    for (auto& format : device.formats())
        if (format->width() == width && format->maxFrameRate() == maxRate && format->mediaSubType() == pixels)
            return format;
    return nullptr;
}

// A sine of known amplitude, 10 ms buffers of interleaved float samples,
// made on a paced thread on Clock::current().
class ToneSource final : public Microphone {
public:
    ToneSource(double amplitude, int channels, double sampleRate = 48000, bool failsToStart = false)
        : m_amplitude(amplitude)
        , m_failsToStart(failsToStart)
    {
        m_format.sampleRate = sampleRate;
        m_format.channelCount = channels;
        m_format.sampleFormat = AudioSampleFormat::Float32;
    }
    ~ToneSource() override { stop(); }
    AudioStreamFormat format() const override { return m_format; }
    ErrorOr<void> start(Handler handler) override
    {
        // The failure returns before stop(), so a thread that is already running keeps going.
        if (m_failsToStart)
            return Error("test", 1, "The microphone is busy");
        // Stopping first ensures a restart leaves only one emitting thread.
        stop();
        // The first buffer is due 10 ms after now. Each run returns the next deadline 10 ms later,
        // giving 100 buffers per simulated second.
        auto first = Clock::current().now() + std::chrono::milliseconds(10);
        m_thread = PacedThread::start(first, [this, handler = std::move(handler), next = first]() mutable {
            emit(handler);
            next += std::chrono::milliseconds(10);
            return std::optional<Clock::Instant>(next);
        });
        return {};
    }
    void stop() override { m_thread.reset(); }
    bool isRunning() const override { return m_thread != nullptr; }

private:
    void emit(const Handler& handler)
    {
        // One buffer holds a hundredth of a second of frames: 480 at 48000 Hz, or 441 at 44100 Hz.
        int frames = int(m_format.sampleRate / 100);
        std::vector<std::uint8_t> data(size_t(frames) * m_format.bytesPerFrame());
        for (int i = 0; i < frames; ++i) {
            // Continuing from m_position keeps the 1 kHz phase unbroken across buffers. Each float
            // is written to every channel, 4 bytes apart, interleaved.
            float v = float(m_amplitude * std::sin(2 * std::numbers::pi * 1000 * double(m_position + i) / m_format.sampleRate));
            for (int c = 0; c < m_format.channelCount; ++c)
                std::memcpy(data.data() + (size_t(i) * m_format.channelCount + c) * 4, &v, 4);
        }
        // The timestamp is m_position counted in sample-rate units, so 480 frames at 48000 Hz is
        // 10 ms.
        auto time = Time(m_position, int(m_format.sampleRate));
        m_position += frames;
        handler(SampleBuffer::createAudio(m_format, std::move(data), time));
    }

    AudioStreamFormat m_format;
    double m_amplitude;
    bool m_failsToStart;
    std::unique_ptr<PacedThread> m_thread;
    std::int64_t m_position = 0; // the paced thread's
};

// Picture measures over a region given in unit coordinates.
struct Region {
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};

inline double lumaAt(const PixelBuffer& buffer, int x, int y)
{
    if (buffer.isTenBit())
        return (buffer.row<std::uint16_t>(0, y)[x] >> 6) / 4.0;
    return buffer.row<std::uint8_t>(0, y)[x];
}

template <typename F> void forEachPixel(const PixelBuffer& buffer, Region r, F f)
{
    // Edges are truncated and the far edge is exclusive. For example, x0 = 0.25 on a width of 1280
    // starts at column 320.
    int x0 = int(r.x0 * buffer.width()), x1 = int(r.x1 * buffer.width());
    int y0 = int(r.y0 * buffer.height()), y1 = int(r.y1 * buffer.height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            f(x, y);
}

inline double meanLuma(const PixelBuffer& buffer, Region r = {})
{
    double sum = 0;
    long count = 0;
    forEachPixel(buffer, r, [&](int x, int y) {
        sum += lumaAt(buffer, x, y);
        ++count;
    });
    // A region that covers no pixels gives 0 rather than dividing by zero.
    return count ? sum / count : 0;
}

inline double lumaDeviation(const PixelBuffer& buffer, Region r)
{
    double mean = meanLuma(buffer, r), sum = 0;
    long count = 0;
    forEachPixel(buffer, r, [&](int x, int y) {
        double d = lumaAt(buffer, x, y) - mean;
        sum += d * d;
        ++count;
    });
    return count ? std::sqrt(sum / count) : 0;
}

// Mean Cb and Cr of an 8-bit 4:2:0 buffer.
inline std::pair<double, double> meanChroma(const PixelBuffer& buffer)
{
    double cb = 0, cr = 0;
    long count = 0;
    // Plane 1 holds Cb,Cr byte pairs, so column x reads bytes 2x and 2x+1.
    for (int y = 0; y < buffer.planeHeight(1); ++y) {
        auto* row = buffer.row<std::uint8_t>(1, y);
        for (int x = 0; x < buffer.planeWidth(1); ++x) {
            cb += row[2 * x];
            cr += row[2 * x + 1];
            ++count;
        }
    }
    return { cb / count, cr / count };
}
