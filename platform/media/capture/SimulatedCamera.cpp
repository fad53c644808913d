#include "platform/media/capture/SimulatedCamera.h"

#include "platform/media/capture/CaptureDevice.h"

std::shared_ptr<SimulatedCamera> SimulatedCamera::create() { return std::shared_ptr<SimulatedCamera>(new SimulatedCamera()); }

void SimulatedCamera::start(std::weak_ptr<CaptureDevice> device, FrameHandler handler)
{
    std::uint64_t generation;
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue)
            m_queue = DispatchQueue::createSerial("simulated camera frames");
        generation = ++m_generation;
        m_handler = std::move(handler);
        m_device = std::move(device);
    }
    schedule(generation, Clock::current().now());
}

void SimulatedCamera::stop()
{
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_handler = nullptr;
        m_device.reset();
        queue = m_queue;
    }
    // Wait out a frame that is being made, so none is delivered after we return.
    if (queue && !queue->isCurrent())
        queue->sync([] { });
}

CaptureFrameStatistics SimulatedCamera::measure(const CaptureDeviceFrameSettings& settings)
{
    std::lock_guard lock(m_measureMutex);
    return m_measureRenderer.measure(settings);
}

void SimulatedCamera::schedule(std::uint64_t generation, Clock::Instant deadline)
{
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
        queue = m_queue;
    }
    auto task = [weak = weak_from_this(), generation, deadline] {
        if (auto self = weak.lock())
            self->renderFrame(generation, deadline);
    };
    auto delay = deadline - Clock::current().now();
    if (delay.count() <= 0)
        queue->async(std::move(task));
    else
        queue->after(delay, std::move(task));
}

void SimulatedCamera::renderFrame(std::uint64_t generation, Clock::Instant deadline)
{
    FrameHandler handler;
    std::shared_ptr<CaptureDevice> device;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
        handler = m_handler;
        device = m_device.lock();
    }
    if (!device)
        return;
    auto settings = device->beginFrame();
    if (!settings.format)
        return;
    auto& format = *settings.format;
    if (!m_pool || m_pool->width() != format.width() || m_pool->height() != format.height()
        || m_pool->pixelFormat() != format.mediaSubType())
        m_pool = PixelBufferPool::create(format.mediaSubType(), format.width(), format.height());
    auto pixels = m_pool->makeBuffer();
    auto presentationTime = Time::withSeconds(Clock::toSeconds(deadline), 1000000000);
    if (pixels) {
        auto statistics = m_renderer.render(settings, *pixels);
        ++m_framesRendered;
        device->finishFrame(statistics, presentationTime);
        if (handler)
            handler(SampleBuffer::createVideo(pixels, presentationTime, Time::withSeconds(settings.frameDuration, 1000000000)));
    }
    // Keep to the frame grid; when a frame is late, drop the ones missed.
    auto next = deadline + Clock::fromSeconds(settings.frameDuration);
    auto now = Clock::current().now();
    if (next < now)
        next = now;
    schedule(generation, next);
}
