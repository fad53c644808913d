#include "app/recorder/LivePictureView.h"

#include "app/core/capture/PreviewView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Layer.h"

std::shared_ptr<LivePictureView> LivePictureView::create(const Rect& frame)
{
    auto view = std::shared_ptr<LivePictureView>(new LivePictureView(frame));
    view->start();
    return view;
}

LivePictureView::LivePictureView(const Rect& frame) : View(frame), m_previewView(PreviewView::create())
{
    setBackgroundColor(Color::blackColor());
    layer().setContentsGravity(ContentsGravity::ResizeAspect);
}

LivePictureView::~LivePictureView() { m_previewView->preview()->setFrameHandler(nullptr); }

void LivePictureView::start()
{
    std::weak_ptr<View> weak = shared_from_this();
    auto pending = m_framePending;
    m_previewView->preview()->setFrameHandler([weak, pending] {
        if (pending->exchange(true))
            return;
        DispatchQueue::main()->async([weak, pending] {
            pending->store(false);
            if (auto self = std::static_pointer_cast<LivePictureView>(weak.lock()))
                self->showLatestFrame();
        });
    });
}

void LivePictureView::showLatestFrame()
{
    auto buffer = m_previewView->latestPixelBuffer();
    if (!buffer)
        return;
    layer().setContentsPixelBuffer(buffer);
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
}
