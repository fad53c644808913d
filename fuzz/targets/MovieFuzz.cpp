// A clip in the library: any bytes as a movie file, read for its tracks and its pictures.
#include "fuzz/FuzzTargets.h"

#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"

int fuzzMovie(const std::uint8_t* data, std::size_t size)
{
    clearFuzzScratchFolder();
    auto path = writeFuzzInput("clip.mov", data, size);
    auto asset = MovieAsset::open(path);
    auto grabber = FrameGrabber::create(path);
    if (grabber.isError())
        return 0;
    // The thumbnail's picture, and one past the end as a damaged duration may ask for.
    (void)grabber.value()->copyFrameAtTime(Time::zero(), 90);
    if (!asset.isError() && asset.value()->duration())
        (void)grabber.value()->copyFrameAtTime(*asset.value()->duration(), 0);
    return 0;
}
