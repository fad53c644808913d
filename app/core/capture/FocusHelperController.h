#pragma once
// FocusHelperController: the inspection window, a magnified live view of the
// camera picture around a chosen point, drawn over the preview, plain or
// through a focus-assist filter (focus peaking, focus lines on black, false
// colour of clipped areas).  It is the movie writer's video preprocessor: it
// takes every frame, thins them out above 36 frames per second (about 24
// drawn per second), crops and magnifies the region around the point and
// hands the picture to its display.  It offers the modes that fit the camera
// function being adjusted; the recorder shows it, scales it with a pinch
// (below magnification 1 it goes full screen), cycles its modes and hides it.
// The window's view is the display the recorder attaches (FocusHelperDisplay):
// without one the engine keeps its state but draws nothing.
//
// Threading: the public operations run on the main thread.  The intake
// (`handleSampleBuffer`) runs on the writer's sample-buffer queue: it only
// counts, keeps the newest frame (one waits at most; an older waiting frame
// is dropped) and wakes the "output buffer queue", where the frame is filtered
// and drawn into a BGRA picture.  What drawing needs (mode, magnification,
// point, ratio, size) is published by main as one snapshot under a mutex and
// copied per frame; the finished picture goes to main to be shown.  Main
// never waits for the output queue; the delegate is asked on main only.

#include "app/core/capture/FocusHelperDelegate.h"
#include "app/core/capture/FocusHelperDisplay.h"
#include "app/core/capture/VideoPreprocessorProtocol.h"
#include "platform/foundation/Geometry.h"
#include "platform/media/capture/CaptureTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class DispatchQueue;
class Filter;
class ImageContext;
class VideoCaptureSessionManager;

class FocusHelperController final : public VideoPreprocessorProtocol,
                                    public std::enable_shared_from_this<FocusHelperController> {
public:
    static std::shared_ptr<FocusHelperController> create();
    ~FocusHelperController() override;
    FocusHelperController(const FocusHelperController&) = delete;
    FocusHelperController& operator=(const FocusHelperController&) = delete;

    enum Mode : unsigned long { Magnify = 0, FocusPeaking = 1, FocusLines = 2, FalseColor = 3 };

    // What drawing reads: copied per frame from one snapshot.
    struct DrawingState {
        unsigned long mode = Magnify;
        double magnification = 1;
        Point focusPoint { 0.5, 0.5 };
        long gravity = 0; // 1: an anamorphic (stretched) ratio
        double ratio = 0;
        int pixelWidth = 0; // the drawable's size
        int pixelHeight = 0;
        bool hidden = true;
    };

    std::weak_ptr<FocusHelperDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<FocusHelperDelegate> delegate) { m_delegate = std::move(delegate); }
    // The capture manager asked for the camera's position and the recording flag.
    void setCaptureManager(std::weak_ptr<VideoCaptureSessionManager> manager) { m_captureManager = std::move(manager); }

    const std::shared_ptr<FocusHelperDisplay>& display() const { return m_display; }
    // Attaches the window's view and brings it up to the engine's state.
    void setDisplay(std::shared_ptr<FocusHelperDisplay> display);

    long functionType() const { return m_functionType; }
    void setFunctionType(long type);
    unsigned long mode() const { return m_mode; }
    void setMode(unsigned long mode);
    void nextMode();
    const std::vector<unsigned long>& modesForFunction() const { return m_modesForFunction; }
    bool hidden() const { return m_hidden; }
    void setHidden(bool hidden);

    double magnification() const { return m_magnification; }
    bool isFullScreen() const { return m_fullScreen; }
    bool isScaling() const { return m_scaling; }
    Point focusPoint() const { return m_focusPoint; }
    Rect displayFrame() const { return m_displayFrame; }
    double frameThrottle() const { return m_frameThrottle.load(); }

    void showAtDevicePoint(Point point, double magnification, Rect frame);
    void showFullScreen(bool full);
    void beginScaling();
    void scaleViewBy(double scale);
    void endScaling();
    void rotateToOrientation(CaptureVideoOrientation orientation, bool isMirrored);
    // A point of the window (unit coordinates, origin top left) as a camera
    // point of interest, both coordinates within 0 to 1.
    Point devicePointOfInterestForPoint(Point point) const;
    void adjustInfoConstraints();
    void calculateFrameThrottle();
    // One frame in ceil(throttle) is drawn: 0 (every frame) up to 36 per second.
    static double frameThrottleForFrameRate(double framesPerSecond);

    // The filter of a mode, made by name; null for the plain picture.
    static std::shared_ptr<Filter> currentFilter(unsigned long mode);
    // The part of a camera image of `extent` (pixels, origin bottom left) the window shows.
    static Rect drawingRectForSourceExtent(const Rect& extent, const DrawingState& state);
    // The localised name of a mode, shown in the window's label.
    static std::string labelForMode(unsigned long mode);
    // The modes offered for a camera function and its name in analytics.
    static std::optional<std::vector<unsigned long>> modesForFunctionType(long type);
    static std::string analyticsNameForFunctionType(long type);

    // VideoPreprocessorProtocol: the writer's sample-buffer queue.
    void handleSampleBuffer(
        const std::shared_ptr<SampleBuffer>& sampleBuffer, const std::shared_ptr<CaptureConnection>& connection) override;

    // For tests and automation: frames drawn and shown so far.
    long framesShown() const { return m_framesShown; }
    DrawingState drawingState() const;

private:
    FocusHelperController();
    void configure();
    void publish();
    void scheduleDrawing();
    void drawPendingFrame();
    void processVideoSampleBuffer(const std::shared_ptr<SampleBuffer>& frame);
    void clearPreviewView();
    std::string isRecordingText() const;

    std::weak_ptr<FocusHelperDelegate> m_delegate;
    std::weak_ptr<VideoCaptureSessionManager> m_captureManager;

    // Main thread.
    std::shared_ptr<FocusHelperDisplay> m_display;
    std::string m_modeName;
    std::optional<std::pair<CaptureVideoOrientation, bool>> m_turn; // orientation and mirroring, once turned
    long m_functionType = 0;
    unsigned long m_mode = Magnify;
    std::vector<unsigned long> m_modesForFunction;
    bool m_hidden = true;
    std::optional<double> m_showTime;
    Point m_focusPoint { 0.5, 0.5 };
    Rect m_displayFrame;
    double m_startMagnification = 1;
    double m_magnification = 1;
    bool m_scaling = false;
    bool m_fullScreen = false;
    double m_scaleFactor = 1;
    long m_gravity = 0;
    double m_ratio = 0;
    long m_framesShown = 0;

    // The writer's queue.
    std::atomic<bool> m_intakeOpen { false };
    std::atomic<double> m_frameThrottle { 0 };
    double m_frameCounter = 1;

    const std::shared_ptr<DispatchQueue> m_sampleBufferQueue; // "output buffer queue"
    std::shared_ptr<ImageContext> m_imageContext; // used on the output queue only

    mutable std::mutex m_mutex; // guards everything below
    DrawingState m_drawingState;
    Rect m_sourceExtent;
    Rect m_drawRect;
    std::shared_ptr<SampleBuffer> m_pendingFrame;
    bool m_drawingScheduled = false;
    std::uint64_t m_generation = 0; // counts hidings, so a late picture of a hidden window is dropped
};
