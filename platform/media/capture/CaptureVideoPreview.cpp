/*
 * Keeps the newest camera frame for a preview and maps between view points and sensor points.
 * Frames arrive through deliver, which stores the pixel buffer and calls the frame handler. The
 * geometry methods gather the frame size, bounds, gravity, orientation and mirroring and pass them
 * to PreviewGeometry.
 */
#include "platform/media/capture/CaptureVideoPreview.h"

#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/CaptureSession.h"
#include "platform/media/capture/PreviewGeometry.h"

std::shared_ptr<CaptureVideoPreview> CaptureVideoPreview::create()
{
    return std::shared_ptr<CaptureVideoPreview>(new CaptureVideoPreview());
}

void CaptureVideoPreview::setSession(const std::shared_ptr<CaptureSession>& session)
{
    // shared_from_this needs the preview to be owned by a shared_ptr already, which create
    // ensures.
    auto self = std::static_pointer_cast<CaptureVideoPreview>(shared_from_this());
    // Passing a null session only detaches from the current one; passing the current session again
    // changes nothing.
    if (auto previous = this->session(); previous && previous != session)
        previous->removeOutput(self);
    if (session && this->session() != session)
        session->addOutput(self);
}

Size CaptureVideoPreview::bounds() const
{
    std::lock_guard lock(m_frameMutex);
    return m_bounds;
}

void CaptureVideoPreview::setBounds(Size bounds)
{
    std::lock_guard lock(m_frameMutex);
    m_bounds = bounds;
}

std::shared_ptr<PixelBuffer> CaptureVideoPreview::latestPixelBuffer() const
{
    std::lock_guard lock(m_frameMutex);
    return m_latest;
}

void CaptureVideoPreview::setFrameHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_frameMutex);
    m_frameHandler = std::move(handler);
}

void CaptureVideoPreview::deliver(const std::shared_ptr<SampleBuffer>& buffer, const std::shared_ptr<CaptureConnection>&)
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_frameMutex);
        m_latest = buffer->pixelBuffer();
        handler = m_frameHandler;
    }
    // The handler runs after the lock is released, so it may call latestPixelBuffer or bounds,
    // which take the same lock.
    if (handler)
        handler();
}

Size CaptureVideoPreview::frameSize() const
{
    // The size falls back from the latest frame to the camera's active format, then to 16 × 9, so
    // the geometry has an aspect ratio before any frame arrives.
    if (auto latest = latestPixelBuffer())
        return { double(latest->width()), double(latest->height()) };
    auto connection = this->connection();
    auto device = connection ? connection->device() : nullptr;
    if (device && device->activeFormat())
        return { double(device->activeFormat()->width()), double(device->activeFormat()->height()) };
    return { 16, 9 };
}

CaptureVideoOrientation CaptureVideoPreview::orientation() const
{
    auto connection = this->connection();
    // Without a connection LandscapeRight is used, the sensor's own orientation.
    return connection ? connection->videoOrientation() : CaptureVideoOrientation::LandscapeRight;
}

bool CaptureVideoPreview::mirrored() const
{
    auto connection = this->connection();
    return connection && connection->isVideoMirrored();
}

Rect CaptureVideoPreview::videoRect() const
{
    return PreviewGeometry::videoRect(frameSize(), bounds(), videoGravity(), orientation());
}

Point CaptureVideoPreview::captureDevicePointOfInterestForPoint(Point viewPoint) const
{
    return PreviewGeometry::captureDevicePointOfInterestForPoint(viewPoint, frameSize(), bounds(), videoGravity(), orientation(),
        mirrored());
}

Point CaptureVideoPreview::pointForCaptureDevicePointOfInterest(Point devicePoint) const
{
    return PreviewGeometry::pointForCaptureDevicePointOfInterest(devicePoint, frameSize(), bounds(), videoGravity(),
        orientation(), mirrored());
}
