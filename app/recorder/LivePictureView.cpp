/*
 * Shows the camera preview's frames as this view's layer contents. The preview's frame handler
 * sets a shared pending flag, so at most one frame is scaled at a time; the serial queue scales
 * the latest pixel buffer to the view's pixel size, and the main queue shows it. layoutSubviews
 * keeps that pixel size in atomics that the queue reads for each frame. create calls start, and
 * stop or the destructor detach the handler.
 */
#include "app/recorder/LivePictureView.h"

#include "app/core/capture/PreviewView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/WeakBinding.h"
#include "app/recorder/PreviewPictureScaler.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::shared_ptr<LivePictureView> LivePictureView::create(const Rect& frame)
{
    auto view = std::shared_ptr<LivePictureView>(new LivePictureView(frame));
    view->start();
    return view;
}

LivePictureView::LivePictureView(const Rect& frame)
    : View(frame)
    , m_previewView(PreviewView::create())
    , m_pictureQueue(DispatchQueue::createSerial("live picture"))
    , m_scaler(std::make_shared<PreviewPictureScaler>())
{
    setBackgroundColor(Color::blackColor());
    layer().setContentsGravity(ContentsGravity::ResizeAspect);
}

LivePictureView::~LivePictureView() { m_previewView->preview()->setFrameHandler(nullptr); }

void LivePictureView::start()
{
    // Every closure captures shared pointers by value and holds the view only weakly, so frames
    // never keep the view alive.
    auto weak = weakFrom(this);
    auto pending = m_framePending;
    auto queue = m_pictureQueue;
    auto scaler = m_scaler;
    auto preview = m_previewView;
    auto maxWidth = m_pixelWidth, maxHeight = m_pixelHeight;
    m_previewView->preview()->setFrameHandler([=] {
        // While a frame is in flight, new frames are dropped rather than queued.
        if (pending->exchange(true))
            return;
        queue->async([=] {
            auto frame = preview->latestPixelBuffer();
            // The size is read when the job runs, so a layout change applies to the next frame; a
            // missing buffer yields null, which showPicture ignores.
            auto picture = frame ? scaler->scaledPicture(*frame, maxWidth->load(), maxHeight->load()) : nullptr;
            DispatchQueue::main()->async([weak, pending, picture] {
                // Cleared even when the view is gone: the flag is shared with the frame handler.
                pending->store(false);
                if (auto self = weak.lock())
                    self->showPicture(picture);
            });
        });
    });
}

void LivePictureView::stop()
{
    m_previewView->preview()->setFrameHandler(nullptr);
    // The empty synchronous block waits for a scaling job already running; its delivery to the
    // main queue may still be pending.
    m_pictureQueue->sync([] { });
}

void LivePictureView::showPicture(std::shared_ptr<PixelBuffer> picture)
{
    if (!picture)
        return;
    updateOrientation();
    layer().setContentsPixelBuffer(std::move(picture));
    // The handler is moved out and cleared before it runs, so it fires once, for the first picture
    // shown.
    if (++m_framesShown == 1 && m_firstFrameHandler) {
        auto handler = std::move(m_firstFrameHandler);
        m_firstFrameHandler = nullptr;
        handler();
    }
}

void LivePictureView::layoutSubviews()
{
    View::layoutSubviews();
    m_previewView->preview()->setBounds({ bounds().width(), bounds().height() });
    double scale = Screen::main().scale();
    // At least 16 pixels per side; 375 points at scale 3 give 1125.
    m_pixelWidth->store(std::max(16, int(bounds().width() * scale)));
    m_pixelHeight->store(std::max(16, int(bounds().height() * scale)));
}

void LivePictureView::setVideoGravity(CaptureVideoGravity gravity)
{
    m_previewView->preview()->setVideoGravity(gravity);
    layer().setContentsGravity(gravity == CaptureVideoGravity::Resize ? ContentsGravity::Resize
            : gravity == CaptureVideoGravity::ResizeAspectFill      ? ContentsGravity::ResizeAspectFill
                                                                    : ContentsGravity::ResizeAspect);
}

void LivePictureView::updateOrientation()
{
    auto connection = m_previewView->preview()->connection();
    // Without a connection the frames count as landscape right and unmirrored, so no turn is
    // applied.
    auto orientation = connection ? connection->videoOrientation() : CaptureVideoOrientation::LandscapeRight;
    bool mirrored = connection && connection->isVideoMirrored();
    // The camera's frames stand in landscape right; landscape left is a half turn.
    auto turn = orientation == CaptureVideoOrientation::LandscapeLeft ? AffineTransform::rotation(std::numbers::pi)
                                                                       : AffineTransform::identity();
    if (mirrored)
        turn = turn.concat(AffineTransform::scale(-1, 1));
    if (!(transform() == turn))
        setTransform(turn);
}

void LivePictureView::setUnturnedFrame(const Rect& frame)
{
    // Size and place are set through bounds and centre, so the turn or flip from updateOrientation
    // does not change the size given.
    setBounds(Rect(bounds().x(), bounds().y(), frame.width(), frame.height()));
    setCenter(frame.center());
}
