#pragma once
// LivePictureView: puts the capture engine's preview on screen.  Each new
// camera frame is shown once the main thread gets to it; frames that arrive
// while one is waiting to be shown are skipped, so a slow interface never
// queues pictures.  It tells the preview its size, so that points of
// interest map onto the picture.
//
// Threading: main thread only (the frame handler only hops to main).

#include "platform/ui/View.h"

#include <atomic>
#include <functional>
#include <memory>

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

    void layoutSubviews() override;
    std::string className() const override { return "PreviewView"; }

protected:
    explicit LivePictureView(const Rect& frame);

private:
    void start();
    void showLatestFrame();
    std::shared_ptr<PreviewView> m_previewView;
    std::shared_ptr<std::atomic<bool>> m_framePending = std::make_shared<std::atomic<bool>>(false);
    long m_framesShown = 0;
    std::function<void()> m_firstFrameHandler;
};
