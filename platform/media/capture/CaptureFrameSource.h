#pragma once
// CaptureFrameSource: what makes a camera device's pictures.  The simulated
// camera is one; real cameras will be others.  The device hands it a snapshot
// of its settings per frame (`CaptureDevice::beginFrame`) and gets back what
// the frame showed (`CaptureDevice::finishFrame`), from which the automatic
// modes, ramps and completions advance.
//
// Threading: `start`/`stop` from any thread; frames, `beginFrame` and
// `finishFrame` happen on the source's own queue.  `measure` is safe anywhere.

#include "platform/foundation/SampleBuffer.h"
#include "platform/media/capture/CaptureDeviceFormat.h"

#include <functional>
#include <memory>

class CaptureDevice;

// Everything about the device that shows in one frame.
struct CaptureDeviceFrameSettings {
    std::shared_ptr<const CaptureDeviceFormat> format;
    double frameDuration = 1.0 / 30; // seconds
    double zoomFactor = 1;
    float lensPosition = 0.5f;
    float minimumFocusDistance = 0.1f; // metres at lens position 0
    double exposureDuration = 1.0 / 60; // seconds
    float ISO = 100;
    float exposureTargetBias = 0;
    WhiteBalanceGains gains;
    CaptureColorSpace colorSpace = CaptureColorSpace::SRGB;
    Point focusPointOfInterest { 0.5, 0.5 };
    Point exposurePointOfInterest { 0.5, 0.5 };
};

// What the scene offered in one frame, before exposure and gains.
struct CaptureFrameStatistics {
    double meanRed = 0.18; // linear light reaching the sensor, per channel
    double meanGreen = 0.18;
    double meanBlue = 0.18;
    double meteredLuminance = 0.18; // around the exposure point of interest
    double focusDistance = 1; // metres, of what lies under the focus point of interest
};

class CaptureFrameSource {
public:
    using FrameHandler = std::function<void(const std::shared_ptr<SampleBuffer>&)>;

    virtual ~CaptureFrameSource() = default;
    // Starts making frames for `device` at its frame rate; each goes to `handler`.
    virtual void start(std::weak_ptr<CaptureDevice> device, FrameHandler handler) = 0;
    // After stop returns no frame is begun any more.
    virtual void stop() = 0;
    // What a frame with these settings would show, without making it.
    virtual CaptureFrameStatistics measure(const CaptureDeviceFrameSettings& settings) = 0;
};

// Light reaching the picture = scene light × exposure duration (s) × ISO ×
// 2^bias × this scale, so that 1/60 s at ISO 100 shows the scene as it is.
inline constexpr double SensorExposureScale = 0.6;
