/*
 * Drives the inspection window: main-thread calls set the mode, point, magnification and
 * visibility, and `publish` copies what drawing needs into a snapshot under `m_mutex`. Frames from
 * the writer's queue are thinned, and only the newest waits; a drawing on the serial output queue
 * crops it with `drawingRectForSourceExtent`, filters it and renders it. The picture then goes
 * back to main, where it is shown only if no hiding happened meanwhile, as checked through
 * `m_generation`. The last source extent and crop are kept so window points can be mapped back to
 * camera points.
 */
#include "app/core/capture/FocusHelperController.h"

#include "app/core/capture/FocusAssistFilters.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/AspectRatio.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/services/AnalyticsLogger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/SampleBuffer.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/image/Filter.h"
#include "platform/image/FilterImage.h"
#include "platform/image/ImageContext.h"
#include "platform/media/capture/CaptureConnection.h"

#include <algorithm>
#include <cmath>

namespace {

// Drawn frames per second the throttle aims at, and the rate above which it thins.
constexpr float ThrottleTarget = 24;
constexpr float ThrottleThreshold = 36;

// Rejects NaN or infinite values and zero or negative sizes, so no division or frame move uses a
// degenerate rectangle.
bool finiteNonEmpty(const Rect& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height())
        && r.width() > 0 && r.height() > 0;
}

double secondsNow() { return Clock::toSeconds(Clock::current().now()); }

} // namespace

std::shared_ptr<FocusHelperController> FocusHelperController::create()
{
    // `configure` registers the filters `currentFilter` asks for by name and creates the image
    // context before any frame can arrive.
    auto controller = std::shared_ptr<FocusHelperController>(new FocusHelperController());
    controller->configure();
    return controller;
}

// A serial queue, so drawings run one at a time and `m_imageContext` is never used by two of them
// at once.
FocusHelperController::FocusHelperController()
    : m_sampleBufferQueue(DispatchQueue::createSerial("output buffer queue"))
{
}

FocusHelperController::~FocusHelperController() = default;

void FocusHelperController::configure()
{
    registerFocusAssistFilters();
    // Two threads at most: the writer's frames must not wait behind the window.
    m_imageContext = ImageContext::create({ 2 });
    m_hidden = true;
}

void FocusHelperController::setDisplay(std::shared_ptr<FocusHelperDisplay> display)
{
    // The outgoing display is emptied so it does not keep showing a stale picture.
    if (m_display)
        m_display->showPicture(nullptr);
    m_display = std::move(display);
    if (m_display) {
        m_display->setDisplayHidden(m_hidden);
        if (m_turn)
            m_display->turn(m_turn->first, m_turn->second);
        m_display->showModeName(m_modeName);
        adjustInfoConstraints();
    }
    // The pixel size comes from the new display, so publishing opens or closes the intake.
    publish();
}

// Tables.

std::optional<std::vector<unsigned long>> FocusHelperController::modesForFunctionType(long type)
{
    switch (type) {
    case 0: return std::vector<unsigned long> { Magnify };
    case 1: return std::vector<unsigned long> { FocusPeaking, FocusLines, Magnify };
    case 2: return std::vector<unsigned long> { FalseColor, Magnify };
    case 3:
    case 4: return std::vector<unsigned long> { Magnify };
    default: return std::nullopt;
    }
}

std::string FocusHelperController::analyticsNameForFunctionType(long type)
{
    static const char* names[] = { "none", "focus", "exposure", "white balance", "zoom" };
    // Types outside 0 to 4 get an empty name rather than an out-of-range index.
    return type >= 0 && type <= 4 ? names[type] : "";
}

std::string FocusHelperController::labelForMode(unsigned long mode)
{
    switch (mode) {
    case Magnify: return Strings::localized("Inspect");
    case FocusPeaking: return Strings::localized("Focus peaking");
    case FocusLines: return Strings::localized("Focus lines");
    case FalseColor: return Strings::localized("False color");
    default: return "";
    }
}

std::shared_ptr<Filter> FocusHelperController::currentFilter(unsigned long mode)
{
    switch (mode) {
    case FocusPeaking: return Filter::filterWithName("FocusPeakOverlay");
    case FocusLines: return Filter::filterWithName("FocusPeakBlack");
    case FalseColor: return Filter::filterWithName("FalseColorFilter32");
    default: return nullptr;
    }
}

std::string FocusHelperController::isRecordingText() const
{
    auto manager = m_captureManager.lock();
    // An expired manager counts as not recording.
    return manager && manager->recording() ? "yes" : "no";
}

// Function and mode.

void FocusHelperController::setFunctionType(long type)
{
    // An unchanged type neither resets the mode nor logs anything.
    if (type == m_functionType)
        return;
    m_functionType = type;
    // For an unknown type, `modesForFunctionType` gives nothing and the previous list of modes
    // stays.
    if (auto modes = modesForFunctionType(type))
        m_modesForFunction = *modes;
    // `setMode` also logs its own "change tool" event, so a function change logs two events.
    setMode(m_modesForFunction.empty() ? Magnify : m_modesForFunction.front());
    AnalyticsLogger::logEventWithName("inspection window",
        { { "event type", Value("change function") }, { "function name", Value(analyticsNameForFunctionType(type)) },
            { "end magnification", Value(m_magnification) }, { "is recording", Value(isRecordingText()) } });
}

void FocusHelperController::setMode(unsigned long mode)
{
    m_mode = mode;
    std::string label = labelForMode(mode);
    m_modeName = label;
    if (m_display)
        m_display->showModeName(label);
    publish();
    AnalyticsLogger::logEventWithName("inspection window",
        { { "event type", Value("change tool") }, { "inspection tool", Value(label) },
            { "is recording", Value(isRecordingText()) } });
}

void FocusHelperController::nextMode()
{
    auto& modes = m_modesForFunction;
    // Wraps around: with { FocusPeaking, FocusLines, Magnify } and mode Magnify, the next mode is
    // FocusPeaking. A mode not in the list also falls back to the first.
    auto at = std::find(modes.begin(), modes.end(), m_mode);
    if (modes.empty())
        setMode(Magnify);
    else if (at == modes.end() || std::next(at) == modes.end())
        setMode(modes.front());
    else
        setMode(*std::next(at));
}

// Showing and hiding.

void FocusHelperController::showAtDevicePoint(Point point, double magnification, Rect frame)
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    std::shared_ptr<AspectRatio> aspectRatio = settings ? settings->aspectRatio() : nullptr;
    auto resolution = settings ? settings->resolution() : nullptr;
    // Without an aspect ratio in the settings, the resolution's ratio stands in.
    if (!aspectRatio && resolution)
        aspectRatio = resolution->aspectRatio();
    m_gravity = aspectRatio ? aspectRatio->gravity() : 0;
    m_ratio = aspectRatio ? double(aspectRatio->ratio()) : 0;
    // A NaN or infinite coordinate becomes the centre, 0.5, and every value is clamped to 0 to 1.
    m_focusPoint = { std::clamp(std::isfinite(point.x) ? point.x : 0.5, 0.0, 1.0),
        std::clamp(std::isfinite(point.y) ? point.y : 0.5, 0.0, 1.0) };
    m_startMagnification = m_magnification = magnification;
    // For gravity 1, the frame is reshaped into the viewport the ratio gives, using the format's
    // own ratio when the resolution has one and 0 otherwise.
    if (m_gravity == 1 && aspectRatio) {
        auto formatRatio = resolution && resolution->aspectRatio() ? double(resolution->aspectRatio()->ratio()) : 0;
        frame = aspectRatio->viewPortByApplyingRatioToFrame(frame, formatRatio, true);
    }
    m_displayFrame = frame;
    // A camera change may have changed the preview's mirroring since the last turn.
    if (auto manager = m_captureManager.lock())
        if (auto connection = manager->previewConnection();
            connection && m_turn != std::make_pair(connection->videoOrientation(), connection->isVideoMirrored()))
            rotateToOrientation(connection->videoOrientation(), connection->isVideoMirrored());
    // Only a window that was hidden resets its mode to the function's first and recomputes the
    // throttle; one already shown keeps its mode.
    if (m_hidden) {
        setMode(m_modesForFunction.empty() ? Magnify : m_modesForFunction.front());
        calculateFrameThrottle();
    }
    showFullScreen(false);
    // Set after `showFullScreen`, because `setHidden` inside it always clears `m_showTime`.
    m_showTime = secondsNow();
}

void FocusHelperController::showFullScreen(bool full)
{
    // Logged only on the change into full screen.
    if (full && !m_fullScreen)
        AnalyticsLogger::logEventWithName(
            "inspection window", { { "event type", Value("full screen") }, { "is recording", Value(isRecordingText()) } });
    m_fullScreen = full;
    Rect target = m_displayFrame;
    if (full)
        if (auto delegate = m_delegate.lock())
            target = delegate->rectForFullScreenFocusHelper(*this);
    adjustInfoConstraints();
    setHidden(false);
    // A non-finite or empty target leaves the view where it is.
    if (m_display && finiteNonEmpty(target))
        m_display->moveToFrame(target);
    publish();
}

void FocusHelperController::setHidden(bool hide)
{
    // The display is told even when the flag is unchanged, so it always matches `m_hidden`.
    if (m_display)
        m_display->setDisplayHidden(hide);
    if (m_hidden == hide)
        return;
    m_hidden = hide;
    // Publishing while hidden closes the intake and bumps `m_generation`, so pictures already on
    // their way to main are dropped.
    publish();
    if (hide) {
        clearPreviewView();
        if (m_showTime)
            AnalyticsLogger::logEventWithName("inspection window",
                { { "event type", Value("hide") }, { "inspection duration", Value(secondsNow() - *m_showTime) },
                    { "is recording", Value(isRecordingText()) } });
    }
    // Cleared on every call that changes visibility, showing included; `showAtDevicePoint` sets
    // the time afterwards.
    m_showTime.reset();
}

void FocusHelperController::clearPreviewView()
{
    if (m_display)
        m_display->showPicture(nullptr);
    std::lock_guard lock(m_mutex);
    // Under the lock, so the output queue finds no frame left to draw.
    m_pendingFrame.reset();
}

// Pinch.

void FocusHelperController::beginScaling()
{
    m_scaling = true;
    m_scaleFactor = 1;
}

void FocusHelperController::scaleViewBy(double scale)
{
    if (!std::isfinite(scale) || scale <= 0)
        return;
    // The pinch is relative to where it began. Starting at 2, a scale of 0.4 gives 0.8, which is
    // below 1, so the window goes full screen and the magnification is held at 1. A later scale of
    // 0.75 gives 1.5, which leaves full screen.
    double m = m_startMagnification * scale;
    if (m < 1) {
        showFullScreen(true);
        m = 1;
    } else if (m > 1 && m_fullScreen) {
        showFullScreen(false);
    }
    m_magnification = m;
    publish();
}

void FocusHelperController::endScaling()
{
    m_scaling = false;
    m_scaleFactor = 1;
    // The next pinch multiplies from the magnification reached now.
    m_startMagnification = m_magnification;
}

// Orientation and the mode label.

void FocusHelperController::rotateToOrientation(CaptureVideoOrientation orientation, bool isMirrored)
{
    // Every camera hands its frames over as the live picture gets them, the
    // front one included: the window turns and mirrors as that picture does.
    m_turn = std::make_pair(orientation, isMirrored);
    if (m_display)
        m_display->turn(orientation, isMirrored);
    adjustInfoConstraints();
}

void FocusHelperController::adjustInfoConstraints()
{
    if (!m_display)
        return;
    // Full screen the label keeps clear of the open panels; in its frame too,
    // so that a panel over the window's corner does not hide the mode's name.
    Point offset;
    if (auto delegate = m_delegate.lock())
        offset = delegate->infoLabelOriginForFullScreenFocusHelper(*this);
    // A non-finite offset falls back to the default Point.
    bool usable = std::isfinite(offset.x) && std::isfinite(offset.y);
    m_display->setModeNameOffset(usable ? offset : Point {});
}

void FocusHelperController::calculateFrameThrottle()
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    m_frameThrottle = frameThrottleForFrameRate(settings ? settings->frameRate() : 0);
}

double FocusHelperController::frameThrottleForFrameRate(double framesPerSecond)
{
    float fps = float(framesPerSecond);
    // Only rates above 36 are thinned: 60 fps gives 60 / 24 = 2.5, while 30 or 36 fps give 0,
    // meaning every frame is drawn.
    return fps > ThrottleThreshold ? double(fps / ThrottleTarget) : 0.0;
}

// What drawing reads.

void FocusHelperController::publish()
{
    DrawingState state;
    state.mode = m_mode;
    state.magnification = m_magnification;
    state.focusPoint = m_focusPoint;
    state.gravity = m_gravity;
    state.ratio = m_ratio;
    Size pixels = m_display ? m_display->pixelSize() : Size {};
    state.pixelWidth = int(pixels.width);
    state.pixelHeight = int(pixels.height);
    state.hidden = m_hidden;
    // An atomic read by the writer's queue without the lock: no frames are taken while hidden or
    // before the display has a width.
    m_intakeOpen = !m_hidden && state.pixelWidth > 0;
    std::lock_guard lock(m_mutex);
    m_drawingState = state;
    // Every publish while hidden counts as a new generation.
    if (m_hidden)
        ++m_generation;
}

FocusHelperController::DrawingState FocusHelperController::drawingState() const
{
    std::lock_guard lock(m_mutex);
    return m_drawingState;
}

Rect FocusHelperController::drawingRectForSourceExtent(const Rect& extent, const DrawingState& state)
{
    double w = extent.width(), h = extent.height();
    // A magnification of 0 or below is treated as 1.
    double m = state.magnification > 0 ? state.magnification : 1;
    double rw = w / m, rh = h / m;
    double va = state.pixelHeight > 0 ? double(state.pixelWidth) / double(state.pixelHeight) : 0;
    double sa = h > 0 ? w / h : 0;
    // The crop is narrowed to the view's aspect. For a 1920x1080 source, magnification 2 and a
    // 400x400 view: 960x540 becomes 540x540.
    if (va > 0) {
        if (va < sa)
            rw = rh * va;
        else if (va > sa)
            rh = rw / va;
    }
    // Gravity 1 brings the crop back to the source's aspect whenever that differs from `ratio`.
    if (state.gravity == 1) {
        if (sa > state.ratio)
            rw = sa * rh;
        else if (sa < state.ratio)
            rh = rw / sa;
    }
    double cx = w * state.focusPoint.x;
    // The point's origin is top left and the extent's is bottom left, hence 1 - y. At (0.5, 0.5),
    // the example gives a centre of (960, 540) and an origin of (690, 270).
    double cy = h * (1 - state.focusPoint.y);
    float ox = float(std::max(cx - rw / 2, 0.0));
    float oy = float(std::max(cy - rh / 2, 0.0));
    // Clamped to the far edges: at most 1920 - 540 = 1380 and 1080 - 540 = 540.
    ox = float(std::min(double(ox), w - rw));
    oy = float(std::min(double(oy), h - rh));
    return Rect(ox, oy, rw, rh);
}

Point FocusHelperController::devicePointOfInterestForPoint(Point p) const
{
    Rect source, draw;
    {
        std::lock_guard lock(m_mutex);
        source = m_sourceExtent;
        draw = m_drawRect;
    }
    // Before a frame has been drawn there is nothing to map through: the window's own point.
    if (!finiteNonEmpty(source) || !finiteNonEmpty(draw))
        return m_focusPoint;
    // The inverse of the crop with y flipped back. With the crop (690, 270, 540, 540) and p =
    // (0.5, 0.5): x = 960 / 1920 = 0.5 and y = (1080 - 270 - 540 + 270) / 1080 = 0.5.
    double x = (draw.x() + p.x * draw.width()) / source.width();
    double y = (source.height() - draw.y() - draw.height() + p.y * draw.height()) / source.height();
    if (!std::isfinite(x) || !std::isfinite(y))
        return m_focusPoint;
    return { std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0) };
}

// Frames.

void FocusHelperController::handleSampleBuffer(
    const std::shared_ptr<SampleBuffer>& sampleBuffer, const std::shared_ptr<CaptureConnection>&)
{
    if (!sampleBuffer || !m_intakeOpen.load())
        return;
    double throttle = m_frameThrottle.load();
    // `m_frameCounter` starts at 1 and is touched on this queue only. With a throttle of 2.5, two
    // frames are skipped as the counter goes to 2 and then 3, and the third is drawn, so one frame
    // in 3 is drawn (20 per second at 60 fps). A throttle of 0 draws every frame.
    if (throttle > m_frameCounter) {
        m_frameCounter += 1;
        return;
    }
    m_frameCounter = 1;
    {
        std::lock_guard lock(m_mutex);
        // Only the newest frame waits: a slow drawing never piles frames up.
        m_pendingFrame = sampleBuffer;
        // A drawing already scheduled will pick up this newer frame, so no second one is queued.
        if (m_drawingScheduled)
            return;
        m_drawingScheduled = true;
    }
    scheduleDrawing();
}

void FocusHelperController::scheduleDrawing()
{
    m_sampleBufferQueue->async(bindWeak(weak_from_this(), [](FocusHelperController& self) { self.drawPendingFrame(); }));
}

void FocusHelperController::drawPendingFrame()
{
    std::shared_ptr<SampleBuffer> frame;
    {
        std::lock_guard lock(m_mutex);
        // Taking the frame and clearing the flag under the same lock means a frame arriving later
        // schedules a new drawing rather than being stranded.
        frame = std::move(m_pendingFrame);
        m_pendingFrame.reset();
        m_drawingScheduled = false;
    }
    if (frame)
        processVideoSampleBuffer(frame);
}

void FocusHelperController::processVideoSampleBuffer(const std::shared_ptr<SampleBuffer>& frame)
{
    DrawingState state;
    std::uint64_t generation;
    {
        std::lock_guard lock(m_mutex);
        // One copy per frame, so the whole drawing uses a consistent state. The generation records
        // which showing this picture belongs to.
        state = m_drawingState;
        generation = m_generation;
    }
    if (state.hidden || state.pixelWidth <= 0 || state.pixelHeight <= 0)
        return;
    auto image = FilterImage::withPixelBuffer(frame->pixelBuffer());
    if (!image)
        return;
    ImageRect imageExtent = image->extent();
    Rect extent(imageExtent.x, imageExtent.y, imageExtent.width, imageExtent.height);
    Rect draw = drawingRectForSourceExtent(extent, state);
    if (!finiteNonEmpty(draw))
        return;
    FilterImage shown = *image;
    if (auto filter = currentFilter(state.mode)) {
        filter->setInputImage(*image);
        if (auto output = filter->outputImage())
            shown = *output;
    }
    auto picture = PixelBuffer::create(PixelFormat::BGRA32, state.pixelWidth, state.pixelHeight);
    if (!picture)
        return;
    ImageRect into { 0, 0, double(state.pixelWidth), double(state.pixelHeight) };
    // The crop is relative to the extent, so the extent's origin is added back.
    ImageRect from { draw.x() + extent.x(), draw.y() + extent.y(), draw.width(), draw.height() };
    if (m_imageContext->drawImage(shown, *picture, into, from).isError())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Stored only after a successful draw, for `devicePointOfInterestForPoint`.
        m_sourceExtent = extent;
        m_drawRect = draw;
    }
    DispatchQueue::main()->async(bindWeak(weak_from_this(), [picture, generation](FocusHelperController& self) {
        // The picture is dropped if the window has been hidden, or hidden and shown again (a
        // changed generation), since the snapshot was taken.
        if (self.m_hidden)
            return;
        {
            std::lock_guard lock(self.m_mutex);
            if (self.m_generation != generation)
                return;
        }
        if (!self.m_display)
            return;
        self.m_display->showPicture(picture);
        ++self.m_framesShown;
    }));
}
