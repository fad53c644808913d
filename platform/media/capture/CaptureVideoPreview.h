#pragma once
// CaptureVideoPreview: what a preview view draws — the session's latest
// camera frame, with its connection's orientation and mirroring, fitted into
// the view's bounds by the gravity.  The view sets `bounds` when laid out and
// a frame handler to learn when to redraw; PreviewGeometry does the math.
//
// Threading: safe from any thread.  The frame handler runs on the camera's
// queue, must be quick and must not stop the session; hop to the main
// thread before touching views.

#include "platform/foundation/PixelBuffer.h"
#include "platform/media/capture/CaptureOutput.h"

#include <functional>
#include <memory>
#include <mutex>

class CaptureVideoPreview final : public CaptureOutput {
public:
    static std::shared_ptr<CaptureVideoPreview> create();

    MediaType mediaType() const override { return MediaType::Video; }
    bool drawsPicture() const override { return true; }

    // Leaves the previous session, if any, and joins this one (null: none).
    void setSession(const std::shared_ptr<CaptureSession>& session);
    std::shared_ptr<CaptureConnection> connection() const { return connectionWithMediaType(MediaType::Video); }

    CaptureVideoGravity videoGravity() const { return m_gravity.load(); }
    void setVideoGravity(CaptureVideoGravity gravity) { m_gravity = gravity; }
    Size bounds() const;
    void setBounds(Size bounds);

    // The newest frame; null before the first.
    std::shared_ptr<PixelBuffer> latestPixelBuffer() const;
    void setFrameHandler(std::function<void()> handler);

    // Where the picture lands in the bounds, and point conversions with the
    // connection's current orientation and mirroring.
    Rect videoRect() const;
    Point captureDevicePointOfInterestForPoint(Point viewPoint) const;
    Point pointForCaptureDevicePointOfInterest(Point devicePoint) const;

private:
    CaptureVideoPreview() = default;
    void deliver(const std::shared_ptr<SampleBuffer>& buffer, const std::shared_ptr<CaptureConnection>& connection) override;
    Size frameSize() const;
    CaptureVideoOrientation orientation() const;
    bool mirrored() const;

    std::atomic<CaptureVideoGravity> m_gravity { CaptureVideoGravity::ResizeAspect };
    mutable std::mutex m_frameMutex; // guards the members below
    Size m_bounds;
    std::shared_ptr<PixelBuffer> m_latest;
    std::function<void()> m_frameHandler;
};
