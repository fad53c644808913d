#pragma once
// SimulatedCamera: the frame source of the simulated cameras.  While started
// it renders one frame per active frame duration on a thread of its own,
// timed by Clock::current() (so tests run it on the virtual clock: each frame
// is a deadline the test loop steps to).  Frames keep to a grid of frame
// durations from the first one: a frame made late still carries its slot's
// time; a camera up to a few frames behind makes every slot, late, and
// catches up, as a sensor's queue of buffers rides out a slow reader; beyond
// that the slots that passed are skipped, as a real sensor drops them.  The
// grid never shifts.  Frames come from a pool that keeps every buffer it has
// made, with some made ahead on another thread, so streaming seldom
// allocates (and the kernel zeroes) anything on the camera's thread.
//
// Threading: `start`, `stop` and `measure` are safe from any thread; frames,
// the device's frame hooks and the handler run on the camera's thread.  After
// `stop` returns no frame is in progress or begun (unless stop was called
// from the camera's own thread, where the current frame finishes).

#include "platform/media/capture/CaptureFrameSource.h"
#include "platform/media/capture/PacedThread.h"
#include "platform/media/capture/SimulatedCameraRenderer.h"

#include <atomic>
#include <memory>
#include <mutex>

class SimulatedCamera final : public CaptureFrameSource, public std::enable_shared_from_this<SimulatedCamera> {
public:
    static std::shared_ptr<SimulatedCamera> create(SimulatedScene scene = {});

    void start(std::weak_ptr<CaptureDevice> device, FrameHandler handler) override;
    void stop() override;
    CaptureFrameStatistics measure(const CaptureDeviceFrameSettings& settings) override;

    std::uint64_t framesRendered() const { return m_framesRendered.load(); }

private:
    // The deadline of the next frame after the one due at `deadline`: the
    // next slot of the grid, or the latest slot that has begun by `now` when
    // the camera fell more than its queue of frames behind.
    static Clock::Instant nextDeadline(Clock::Instant deadline, Clock::Duration frameDuration, Clock::Instant now);

    explicit SimulatedCamera(SimulatedScene scene) : m_scene(scene) { }
    // Makes the frame due at `deadline`; answers when the next one is due.
    std::optional<Clock::Instant> renderFrame(Clock::Instant deadline);

    std::mutex m_mutex; // guards the members up to m_renderer
    std::unique_ptr<PacedThread> m_thread;
    FrameHandler m_handler;
    std::weak_ptr<CaptureDevice> m_device;

    const SimulatedScene m_scene;
    SimulatedCameraRenderer m_renderer; // camera thread only
    std::shared_ptr<PixelBufferPool> m_pool; // camera thread only
    std::mutex m_measureMutex;
    SimulatedCameraRenderer m_measureRenderer { 160 };
    std::atomic<std::uint64_t> m_framesRendered { 0 };
};
