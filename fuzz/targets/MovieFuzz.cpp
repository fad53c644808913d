// A clip in the library: any bytes as a movie file, judged apart by the movie
// reader program within its limits (as the app judges a clip from outside),
// then, when it passes, read for its tracks and its pictures in this process,
// and played for a few pictures and the sound beside them as the player
// decodes them (every decoder bounded where it allocates).  Its seeds hold
// sound in several codecs (AAC, ALAC, PCM) beside H.264, MPEG-4 Part 2 and
// H.263 pictures.
#include "fuzz/FuzzTargets.h"
#include "fuzz/targets/MovieFuzzLimits.h"

#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/internal/PlayerDecoder.h"

int fuzzMovie(const std::uint8_t* data, std::size_t size)
{
    useFuzzMovieLimits();
    clearFuzzScratchFolder();
    // Each input rewrites the same file, whose identity may then repeat: it is judged afresh.
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto path = writeFuzzInput("clip.mov", data, size);
    auto asset = MovieAsset::open(path);
    if (auto player = PlayerDecoder::open(path); !player.isError()) {
        std::deque<PlayerVideoFrame> pictures;
        std::deque<PlayerAudioBlock> sound;
        for (int step = 0; step < 64 && pictures.size() < 3 && player.value()->decodeStep(pictures, sound); ++step) { }
    }
    auto grabber = FrameGrabber::create(path);
    if (grabber.isError())
        return 0;
    // The thumbnail's picture, and one past the end as a damaged duration may ask for.
    (void)grabber.value()->copyFrameAtTime(Time::zero(), 90);
    if (!asset.isError() && asset.value()->duration())
        (void)grabber.value()->copyFrameAtTime(*asset.value()->duration(), 0);
    return 0;
}
