#pragma once
// SimulatedCameraRenderer: draws the simulated camera's synthetic scene for
// one frame's settings, so that every control shows in the picture.  The
// scene is a grey wall with a colour chart and a bright window far away
// (6 m), a striped poster in the middle distance (1.5 m) and a checkered card
// close by (0.4 m) in the centre, lit by a 4500 K light.
//
// - exposure duration × ISO × 2^bias sets the brightness;
// - white-balance gains multiply the raw channels;
// - each object is blurred by how far its depth lies from the distance the
//   lens position focuses at (0 closest, 1 infinity);
// - zoom crops the centre and scales it up; the field of view of the format
//   decides how much of the scene each camera sees.
//
// With a live scene (CameraProfile's SimulatedScene) every sample gets
// sensor noise of its own and the view sways with time, so that consecutive
// frames differ as a real camera's do.
//
// Objects are drawn once per picture size into layers and blurred lazily into
// a few cached levels; a frame mixes the two levels around each object's blur
// and works at chroma resolution; a large picture is drawn in bands on a few
// threads, so even a 240 frames a second format stays well within a frame's
// time beside the encoders.
//
// Threading: one thread at a time (the camera's frame queue); `render` uses
// its own helper threads and returns when they are done.

#include "platform/foundation/PixelBuffer.h"
#include "platform/media/capture/CameraProfile.h"
#include "platform/media/capture/CaptureFrameSource.h"

#include <memory>

class SimulatedCameraRenderer {
public:
    // `maximumWidth` caps the width of the internal scene picture (the
    // chroma width of the output when smaller).
    explicit SimulatedCameraRenderer(int maximumWidth = 960);
    ~SimulatedCameraRenderer();
    SimulatedCameraRenderer(const SimulatedCameraRenderer&) = delete;
    SimulatedCameraRenderer& operator=(const SimulatedCameraRenderer&) = delete;

    // Fills `output` (any of the four YUV formats; its size is the format's)
    // and tags its colours; answers what the scene offered.  `seconds`, the
    // frame's time, moves a live scene and seeds its noise.
    CaptureFrameStatistics render(const CaptureDeviceFrameSettings& settings, PixelBuffer& output,
        const SimulatedScene& scene = {}, double seconds = 0);
    // The statistics alone, from a small picture.
    CaptureFrameStatistics measure(const CaptureDeviceFrameSettings& settings);

    // Depth in metres of the nearest object under a point of the frame.
    static double depthAt(const CaptureDeviceFrameSettings& settings, Point point);

private:
    struct Cache;
    static CaptureFrameStatistics compose(Cache& cache, const CaptureDeviceFrameSettings& settings, int siteColumns,
        int siteRows, PixelBuffer* output, const SimulatedScene& scene, double seconds);
    std::unique_ptr<Cache> m_cache;
    int m_maximumWidth;
};
