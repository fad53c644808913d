#pragma once
// CaptureOutput: where a session sends what its inputs capture — the data
// outputs and the preview.  The session joins each output to the inputs of
// its media type with a CaptureConnection.
//
// Threading: safe from any thread; the session delivers buffers on the
// device's thread (camera queue or microphone thread).

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SampleBuffer.h"
#include "platform/media/capture/CaptureTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CaptureConnection;
class CaptureDeviceFormat;
class CaptureSession;

class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
public:
    virtual ~CaptureOutput() = default;
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    virtual MediaType mediaType() const = 0;
    // Whether the output shows the picture itself, so orientation and
    // mirroring of its connection apply.
    virtual bool drawsPicture() const { return false; }
    // The media the session joins to this output: its own type unless it
    // records more than one (a movie file takes pictures and sound).
    virtual bool acceptsMediaType(MediaType type) const { return type == mediaType(); }
    // Whether its video connection takes an orientation (a preview turns the
    // picture, a movie file records the turn).
    virtual bool supportsVideoOrientation() const { return drawsPicture(); }
    // Whether the output can take the pictures of `format`; its video
    // connection is inactive while the camera's active format is refused.
    virtual bool supportsFormat(const CaptureDeviceFormat&) const { return true; }

    std::vector<std::shared_ptr<CaptureConnection>> connections() const;
    std::shared_ptr<CaptureConnection> connectionWithMediaType(MediaType type) const;
    std::shared_ptr<CaptureSession> session() const;

    // Buffers dropped because the receiver was still busy with an earlier one.
    std::uint64_t droppedSampleBufferCount() const { return m_dropped.load(); }

protected:
    CaptureOutput() = default;

    // Runs `call` on `queue`; when `discardWhenBusy` and an earlier call has
    // not finished, drops it instead and answers false.
    bool dispatch(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> call, bool discardWhenBusy);

    // A data output's delegate and the queue it is called on.
    template <typename Delegate> class DelegateSlot {
    public:
        void set(std::weak_ptr<Delegate> delegate, std::shared_ptr<DispatchQueue> queue)
        {
            std::lock_guard lock(m_mutex);
            m_delegate = std::move(delegate);
            m_queue = std::move(queue);
        }
        std::pair<std::weak_ptr<Delegate>, std::shared_ptr<DispatchQueue>> get() const
        {
            std::lock_guard lock(m_mutex);
            return { m_delegate, m_queue };
        }

    private:
        mutable std::mutex m_mutex;
        std::weak_ptr<Delegate> m_delegate;
        std::shared_ptr<DispatchQueue> m_queue;
    };

    // Hands a buffer to the delegate in `slot` (anything with `captureOutput`).
    template <typename Delegate>
    void deliverToDelegate(const DelegateSlot<Delegate>& slot, const std::shared_ptr<SampleBuffer>& buffer,
        const std::shared_ptr<CaptureConnection>& connection, bool discardWhenBusy)
    {
        auto [delegate, queue] = slot.get();
        if (!queue || delegate.expired())
            return;
        dispatch(queue,
            [delegate = delegate, self = weak_from_this(), buffer, connection] {
                auto receiver = delegate.lock();
                auto output = self.lock();
                if (receiver && output)
                    receiver->captureOutput(output, buffer, connection);
            },
            discardWhenBusy);
    }

private:
    friend class CaptureSession;
    virtual void deliver(const std::shared_ptr<SampleBuffer>& buffer, const std::shared_ptr<CaptureConnection>& connection) = 0;
    void attach(std::weak_ptr<CaptureSession> session);
    void setConnections(std::vector<std::shared_ptr<CaptureConnection>> connections);

    mutable std::mutex m_mutex; // guards m_session and m_connections
    std::weak_ptr<CaptureSession> m_session;
    std::vector<std::shared_ptr<CaptureConnection>> m_connections;
    std::shared_ptr<std::atomic<int>> m_inFlight = std::make_shared<std::atomic<int>>(0);
    std::atomic<std::uint64_t> m_dropped { 0 };
};
