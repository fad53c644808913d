/*
 * Draws a vertical segmented level meter with a decibel scale and recolours it on a repeating
 * timer from a levels source. createMeterView fits segments to the view's current height and calls
 * createScale. createScale places labels with the same yForLevel mapping that updateLevels uses
 * for the live levels. updateLevels reads average and peak from the first channel's dictionary and
 * paints each segment empty, full or peak-marked. Polling needs the view to have its height; the
 * timer holds only a weak reference, and the destructor stops it.
 */
#include "app/recorder/audio/AudioLevelMeterViewController.h"

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Label.h"

#include <cmath>
#include <limits>

namespace {

constexpr double ScaleX = 30;
constexpr double ScaleWidth = 20;
constexpr double LabelHeight = 10;
constexpr double ScalePositions[] = { 0, 3, 6, 12, 20, 40, 60 };

}

std::shared_ptr<AudioLevelMeterViewController> AudioLevelMeterViewController::create(LevelsSource levels)
{
    if (!levels)
        levels = [] { return VideoCaptureSessionManager::sharedManager()->currentAudioLevels(); };
    return std::shared_ptr<AudioLevelMeterViewController>(new AudioLevelMeterViewController(std::move(levels)));
}

AudioLevelMeterViewController::AudioLevelMeterViewController(LevelsSource levels)
    : m_levels(std::move(levels))
{
}

AudioLevelMeterViewController::~AudioLevelMeterViewController() { stopPolling(); }

Color AudioLevelMeterViewController::emptyColor() const
{
    // Each colour uses its override when set, otherwise a 70% alpha appearance colour.
    return m_emptyColor.value_or(AppearanceHelper::veryVeryDarkGrayColor().withAlpha(0.7));
}

Color AudioLevelMeterViewController::fullColor() const
{
    return m_fullColor.value_or(AppearanceHelper::whiteColor().withAlpha(0.7));
}

Color AudioLevelMeterViewController::peakColor() const
{
    return m_peakColor.value_or(AppearanceHelper::orangeColor().withAlpha(0.7));
}

// Maps a negative dB level to a y offset from the top. Anything above -1 dB is 0, NaN is infinity,
// and -infinity also gives infinity through log10. With height 200, -10 dB gives 100, -40 dB gives
// about 160 and -100 dB gives 200.
double AudioLevelMeterViewController::yForLevel(double level, double height)
{
    if (std::isnan(level))
        return std::numeric_limits<double>::infinity();
    if (level > -1)
        return 0;
    return std::log10(-level) * 0.5 * height;
}

void AudioLevelMeterViewController::startPolling()
{
    assertMainThread();
    // A meter built while its view had no height yet has no segments: build it again.
    if (m_segments.empty())
        createMeterView();
    // A running timer is kept, so repeated starts never stack timers.
    if (m_timer)
        return;
    // A weak reference lets the controller be destroyed while the repeating timer still exists.
    // shared_from_this needs shared ownership, which create provides.
    std::weak_ptr<ViewController> weak = shared_from_this();
    m_timer = Timer::scheduled(PollingInterval, true, [weak](Timer&) {
        if (auto self = weak.lock())
            static_cast<AudioLevelMeterViewController&>(*self).updateLevels();
    });
}

void AudioLevelMeterViewController::stopPolling()
{
    assertMainThread();
    if (!m_timer)
        return;
    m_timer->invalidate();
    m_timer.reset();
}

void AudioLevelMeterViewController::createMeterView()
{
    auto root = view();
    for (auto& segment : m_segments)
        segment->removeFromSuperview();
    m_segments.clear();
    if (m_scaleView)
        m_scaleView->removeFromSuperview();
    double height = root->bounds().height();
    // floor(height / SegmentPitch) segments, laid out downward from y 0. A zero height gives none,
    // which startPolling later rebuilds. Inserting at the front leaves m_segments ordered bottom
    // to top.
    auto count = static_cast<std::size_t>(std::max(0.0, std::floor(height / SegmentPitch)));
    for (std::size_t i = 0; i < count; ++i) {
        auto segment = View::create(Rect(0, SegmentPitch * double(i), SegmentWidth, SegmentHeight));
        segment->setBackgroundColor(emptyColor());
        segment->setUserInteractionEnabled(false);
        root->addSubview(segment);
        m_segments.insert(m_segments.begin(), segment);
    }
    createScale();
}

void AudioLevelMeterViewController::createScale()
{
    double height = view()->bounds().height();
    m_scaleView = View::create(Rect(ScaleX, 0, ScaleWidth, height));
    m_scaleView->setUserInteractionEnabled(false);
    view()->addSubview(m_scaleView);
    // Positions are dB magnitudes. 0 sits at the top, and 60 sits at log10(60)·0.5 ≈ 0.89 of the
    // height. The "dB" label goes 10 points below the meter.
    for (double position : ScalePositions)
        m_scaleView->addSubview(labelForScalePosition(position));
    m_scaleView->addSubview(labelWithText("dB", height + 10));
}

std::shared_ptr<Label> AudioLevelMeterViewController::labelForScalePosition(double decibels)
{
    // Negated because yForLevel expects negative levels.
    return labelWithText(format("%1.0f", decibels), yForLevel(-decibels, view()->bounds().height()));
}

std::shared_ptr<Label> AudioLevelMeterViewController::labelWithText(const std::string& text, double yPositon)
{
    auto label = Label::create(Rect(0, yPositon, ScaleWidth, LabelHeight));
    label->setFont(AppearanceHelper::romanFontOfSize(9).value_or(Font::systemFont(9)));
    label->setTextColor(AppearanceHelper::whiteColor());
    label->setText(text);
    return label;
}

void AudioLevelMeterViewController::updateLevels()
{
    assertMainThread();
    ++m_updateCount;
    double height = view()->bounds().height();
    // No channel is silence: both lines fall below the meter, nothing shows full or marked.
    double average = -std::numeric_limits<double>::infinity();
    double peak = average;
    // Only the first dictionary is read. A missing or non-numeric key reads as -infinity, which
    // yForLevel places below the meter.
    auto levels = m_levels ? m_levels() : std::vector<ValueDictionary> {};
    if (!levels.empty()) {
        auto& first = levels.front();
        auto read = [&](const char* key) {
            auto entry = first.find(key);
            return entry != first.end() && entry->second.isNumber() ? entry->second.toDouble()
                                                                    : -std::numeric_limits<double>::infinity();
        };
        average = read(QVMAudioLevelAverageKey);
        peak = read(QVMAudioLevelPeakKey);
    }
    double averageLine = yForLevel(average, height);
    double peakLine = yForLevel(peak, height);
    auto empty = emptyColor(), full = fullColor(), marked = peakColor();
    for (auto& segment : m_segments) {
        Rect frame = segment->frame();
        double top = frame.y(), h = frame.height();
        // The peak takes precedence, matching a segment whose span, widened 2 points below, holds
        // the peak line; a segment at top 40, height 4 matches a line up to 46. Otherwise a
        // segment lying wholly below the average line is full, since louder levels sit nearer y 0.
        if (top <= peakLine && peakLine <= top + h + 2)
            segment->setBackgroundColor(marked);
        else if (averageLine < top)
            segment->setBackgroundColor(full);
        else
            segment->setBackgroundColor(empty);
    }
}
