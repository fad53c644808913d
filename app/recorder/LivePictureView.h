#pragma once
// LivePictureView: puts the capture engine's preview on screen.  Camera
// frames (YUV) are turned into screen pictures at no more than the view's
// pixel size on a queue of the view's own, then shown on the main thread;
// frames that arrive while one is being prepared are skipped, so a slow
// machine never queues pictures.  It tells the preview its size, so that
// points of interest map onto the picture.  It shows the picture as the
// preview's gravity says (fitted or stretched) and turned and mirrored as the
// preview connection is, so a camera mounted upside down looks upright.
//
// Threading: main thread only (the frame handler only hands on to the queue).

#include "platform/media/capture/CaptureTypes.h"
#include "platform/ui/View.h"

#include <atomic>
#include <functional>
#include <memory>

class DispatchQueue;
class PixelBuffer;
class PreviewPictureScaler;
class PreviewView;

class LivePictureView : public View {
public:
    static std::shared_ptr<LivePictureView> create(const Rect& frame = {});
    ~LivePictureView() override;

    const std::shared_ptr<PreviewView>& previewView() const { return m_previewView; }
    // Frames put on screen so far.
    long framesShown() const { return m_framesShown; }
    // Called on the main thread after the first frame is on screen.
    void setFirstFrameHandler(std::function<void()> handler) { m_firstFrameHandler = std::move(handler); }

    void setVideoGravity(CaptureVideoGravity gravity);
    // Follows the preview connection's orientation and mirroring (also checked at every picture).
    void updateOrientation();
    // Places the view by bounds and centre, which a turned view needs.
    void setUnturnedFrame(const Rect& frame);

    // Takes no more frames and waits for the one being prepared (before the process ends).
    void stop();

    void layoutSubviews() override;
    std::string className() const override { return "PreviewView"; }

protected:
    explicit LivePictureView(const Rect& frame);

private:
    void start();
    void showPicture(std::shared_ptr<PixelBuffer> picture);
    std::shared_ptr<PreviewView> m_previewView;
    std::shared_ptr<std::atomic<bool>> m_framePending = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<DispatchQueue> m_pictureQueue;
    std::shared_ptr<PreviewPictureScaler> m_scaler; // used on the picture queue only
    std::shared_ptr<std::atomic<int>> m_pixelWidth = std::make_shared<std::atomic<int>>(1280);
    std::shared_ptr<std::atomic<int>> m_pixelHeight = std::make_shared<std::atomic<int>>(720);
    long m_framesShown = 0;
    std::function<void()> m_firstFrameHandler;
};
