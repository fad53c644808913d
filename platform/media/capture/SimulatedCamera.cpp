#include "platform/media/capture/SimulatedCamera.h"

#include "platform/media/capture/CaptureDevice.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// How far behind the camera may fall and still catch up with every slot, as
// a sensor's queue of buffers rides out a late reader.
constexpr int QueuedFrames = 4;
constexpr int MinimumBuffersAhead = 6;
constexpr double SecondsAhead = 0.15;

} // namespace

std::shared_ptr<SimulatedCamera> SimulatedCamera::create(SimulatedScene scene)
{
    return std::shared_ptr<SimulatedCamera>(new SimulatedCamera(scene));
}

Clock::Instant SimulatedCamera::nextDeadline(Clock::Instant deadline, Clock::Duration frameDuration, Clock::Instant now)
{
    if (frameDuration <= Clock::Duration::zero())
        return now;
    const auto next = deadline + frameDuration;
    if (now < next + QueuedFrames * frameDuration)
        return next;
    return deadline + (now - deadline) / frameDuration * frameDuration;
}

void SimulatedCamera::start(std::weak_ptr<CaptureDevice> device, FrameHandler handler)
{
    stop();
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
    m_device = std::move(device);
    auto first = Clock::current().now();
    m_thread = PacedThread::start(first, [weak = weak_from_this(), deadline = first]() mutable -> std::optional<Clock::Instant> {
        auto self = weak.lock();
        if (!self)
            return std::nullopt;
        auto next = self->renderFrame(deadline);
        if (next)
            deadline = *next;
        return next;
    });
}

void SimulatedCamera::stop()
{
    std::unique_ptr<PacedThread> thread;
    {
        std::lock_guard lock(m_mutex);
        thread = std::move(m_thread);
        m_handler = nullptr;
        m_device.reset();
    }
    thread.reset(); // waits for a frame in progress
}

CaptureFrameStatistics SimulatedCamera::measure(const CaptureDeviceFrameSettings& settings)
{
    std::lock_guard lock(m_measureMutex);
    return m_measureRenderer.measure(settings);
}

std::optional<Clock::Instant> SimulatedCamera::renderFrame(Clock::Instant deadline)
{
    FrameHandler handler;
    std::shared_ptr<CaptureDevice> device;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
        device = m_device.lock();
    }
    if (!device)
        return std::nullopt;
    auto settings = device->beginFrame();
    if (!settings.format)
        return std::nullopt;
    auto& format = *settings.format;
    if (!m_pool || m_pool->width() != format.width() || m_pool->height() != format.height()
        || m_pool->pixelFormat() != format.mediaSubType()) {
        // Buffers the writer, preview and filters still hold come back later;
        // keeping all of them means no frame is ever a fresh allocation.  A
        // take's first frames wait in the writer while its encoder starts:
        // buffers made ahead for them keep fresh memory off this thread.
        m_pool = PixelBufferPool::create(format.mediaSubType(), format.width(), format.height(), INT_MAX);
        if (m_pool)
            m_pool->keepAhead(std::max(MinimumBuffersAhead, int(std::ceil(SecondsAhead / settings.frameDuration))));
    }
    auto pixels = m_pool->makeBuffer();
    auto presentationTime = Time::withSeconds(Clock::toSeconds(deadline), 1000000000);
    if (pixels) {
        auto statistics = m_renderer.render(settings, *pixels, m_scene, Clock::toSeconds(deadline));
        ++m_framesRendered;
        device->finishFrame(statistics, presentationTime);
        if (handler)
            handler(SampleBuffer::createVideo(pixels, presentationTime, Time::withSeconds(settings.frameDuration, 1000000000)));
    }
    return nextDeadline(deadline, Clock::fromSeconds(settings.frameDuration), Clock::current().now());
}
