#pragma once
// ThumbnailProcessingOperation: makes a clip's thumbnail the first time it is
// needed — the picture one frame into the clip, 300 points high at the
// screen's scale, written as PNG next to the clips — and shows it in an
// image view.  A thumbnail file made meanwhile is loaded instead.  A
// cancelled operation may still write the file (a later request finds it)
// but never shows its picture: cancellation is tested again on the main
// thread, right before the picture would be set, so a cell reused for
// another clip never gets this one's picture.
//
// Threading: `main` runs on the library's thumbnail queue; the view is only
// touched on the main thread; `cancel` from any thread.

#include "app/toolkit/vlk/VLKCancelableOperation.h"
#include "platform/foundation/OperationQueue.h"

#include <memory>
#include <mutex>

class Image;
class ImageView;
class RecordedClip;

class ThumbnailProcessingOperation final : public Operation, public VLKCancelableOperation {
public:
    static constexpr double ThumbnailHeight = 300;

    // initWithRecordedClip:imageView:
    static std::shared_ptr<ThumbnailProcessingOperation> create(
        std::shared_ptr<RecordedClip> clip, std::shared_ptr<ImageView> imageView);

    const std::shared_ptr<RecordedClip>& clip() const { return m_clip; }
    void main() override;
    void cancel() override;

    // The thumbnail of a clip, made from its movie (nothing when no frame can be read).
    static std::shared_ptr<const Image> makeThumbnail(RecordedClip& clip);

private:
    ThumbnailProcessingOperation(std::shared_ptr<RecordedClip> clip, std::shared_ptr<ImageView> imageView);

    const std::shared_ptr<RecordedClip> m_clip;
    const std::shared_ptr<ImageView> m_imageView;
    std::mutex m_mutex; // guards m_imageViewOperation
    std::shared_ptr<VLKCancelableOperation> m_imageViewOperation;
};
