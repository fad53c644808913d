#pragma once
// PreviewView: what shows the live picture.  Its preview (the capture layer's
// CaptureVideoPreview) joins the capture session it is given and keeps the
// newest camera frame with the connection's orientation and mirroring; the
// recorder screen puts it on screen and draws from it.
//
// Threading: any thread; the preview is safe from any thread.

#include "platform/media/capture/CaptureVideoPreview.h"

#include <memory>

class CaptureSession;
class PixelBuffer;

class PreviewView final {
public:
    static std::shared_ptr<PreviewView> create();

    std::shared_ptr<CaptureSession> session() const { return m_preview->session(); }
    void setSession(const std::shared_ptr<CaptureSession>& session) { m_preview->setSession(session); }
    const std::shared_ptr<CaptureVideoPreview>& preview() const { return m_preview; }
    // The newest frame of the session's camera; null before the first.
    std::shared_ptr<PixelBuffer> latestPixelBuffer() const { return m_preview->latestPixelBuffer(); }

    PreviewView(const PreviewView&) = delete;
    PreviewView& operator=(const PreviewView&) = delete;

private:
    PreviewView()
        : m_preview(CaptureVideoPreview::create())
    {
    }
    const std::shared_ptr<CaptureVideoPreview> m_preview;
};
