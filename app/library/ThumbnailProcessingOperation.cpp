#include "app/library/ThumbnailProcessingOperation.h"

#include "app/library/RecordedClip.h"
#include "app/toolkit/vlk/VLKImageViewCaching.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

#include <cmath>

std::shared_ptr<ThumbnailProcessingOperation> ThumbnailProcessingOperation::create(
    std::shared_ptr<RecordedClip> clip, std::shared_ptr<ImageView> imageView)
{
    return std::shared_ptr<ThumbnailProcessingOperation>(
        new ThumbnailProcessingOperation(std::move(clip), std::move(imageView)));
}

ThumbnailProcessingOperation::ThumbnailProcessingOperation(
    std::shared_ptr<RecordedClip> clip, std::shared_ptr<ImageView> imageView)
    : m_clip(std::move(clip))
    , m_imageView(std::move(imageView))
{
}

void ThumbnailProcessingOperation::cancel()
{
    std::shared_ptr<VLKCancelableOperation> load;
    {
        std::lock_guard lock(m_mutex);
        load = m_imageViewOperation;
    }
    if (load)
        load->cancel();
    Operation::cancel();
}

std::shared_ptr<const Image> ThumbnailProcessingOperation::makeThumbnail(RecordedClip& clip)
{
    // A reading cut short (its judging child killed, say) says nothing of the
    // clip: the thumbnail asks once more rather than stay blank until the
    // library is opened again.
    auto asset = clip.assetCheckedAgain();
    if (!asset && clip.refusal() == MovieVerdict::NotChecked)
        asset = clip.assetCheckedAgain();
    // The first frame after the start; a clip without pictures has no valid time.
    int frameRate = int(clip.recordedFrameRate());
    if (!asset || frameRate <= 0)
        return nullptr;
    auto grabber = FrameGrabber::create(asset->path());
    if (grabber.isError())
        return nullptr;
    double scale = Image::defaultScale();
    auto frame = grabber.value()->copyFrameAtTime(Time(1, frameRate), int(std::lround(ThumbnailHeight * scale)));
    if (frame.isError() || frame.value()->pixelFormat() != PixelFormat::BGRA32)
        return nullptr;
    auto& pixels = *frame.value();
    return Image::fromPixels(pixels.width(), pixels.height(), pixels.baseAddress(0), pixels.bytesPerRow(0), scale);
}

void ThumbnailProcessingOperation::main()
{
    if (isCancelled())
        return;
    auto weak = std::weak_ptr<ThumbnailProcessingOperation>(
        std::static_pointer_cast<ThumbnailProcessingOperation>(Operation::shared_from_this()));
    auto path = m_clip->thumbnailPath();
    if (!path)
        return;
    // One operation makes a clip's thumbnail at a time (the grid's cell and
    // the details ask at once): whoever waited finds it made and only reads it.
    auto making = m_clip->lockThumbnailMaking();
    if (FileManager::exists(*path)) {
        DispatchQueue::main()->async([weak, url = m_clip->thumbnailURL()] {
            auto self = weak.lock();
            if (!self || self->isCancelled())
                return;
            auto load = VLKImageViewCaching::setImageWithURL(self->m_imageView, url, true);
            std::lock_guard lock(self->m_mutex);
            self->m_imageViewOperation = std::move(load);
        });
        return;
    }
    if (isCancelled())
        return;
    auto image = makeThumbnail(*m_clip);
    if (!image)
        return;
    auto folder = path->substr(0, path->find_last_of('/'));
    // A thumbnail that cannot be written is made again next time.
    auto png = image->pngData();
    auto written = FileManager::createDirectory(folder);
    if (!written.isError())
        written = !png.isError() ? FileManager::writeAtomically(*path, png.value()) : ErrorOr<void>(png.error());
    if (written.isError())
        BREADCRUMB("error writing thumbnail %@:\n%@", *path, written.error());
    if (isCancelled())
        return;
    DispatchQueue::main()->async([weak, image] {
        auto self = weak.lock();
        if (!self || self->isCancelled())
            return;
        VLKImageViewCaching::setImageAnimated(*self->m_imageView, image);
    });
}
