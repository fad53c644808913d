/*
 * Builds and lays out the header strip of the recorder screen. create makes a translucent view
 * holding the settings summary, the record counter, the disk-space and battery indicators and a
 * hidden dropped-frames label. layout positions them for a given width, and the remaining methods
 * update their contents. The two counter setters format text through static helpers and also ask
 * the disk-space indicator to update at certain counts while the counter advances.
 */
#include "app/recorder/RecorderHeader.h"

#include "app/core/model/UserSettings.h"
#include "app/recorder/BatteryLevelView.h"
#include "app/recorder/HardDriveSpaceIndicatorView.h"
#include "app/recorder/RecorderMetrics.h"
#include "app/recorder/RecorderStyle.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Label.h"

#include <cstdio>

using RecorderMetrics::HeaderHeight;
using RecorderStyle::makeLabel;

std::unique_ptr<RecorderHeader> RecorderHeader::create()
{
    std::unique_ptr<RecorderHeader> header(new RecorderHeader());
    auto& view = header->m_view;
    view = View::create();
    // Off-black at 55% opacity.
    view->setBackgroundColor(AppearanceHelper::offBlackColor().withAlpha(0.55));
    header->m_settingsSummaryLabel = makeLabel(
        AppearanceHelper::medCondFontOfSize(15), 15, AppearanceHelper::offWhiteTextColor(), TextAlignment::Left);
    header->m_settingsSummaryLabel->setAccessibilityIdentifier("header.settings");
    view->addSubview(header->m_settingsSummaryLabel);
    header->m_recordCounterLabel
        = makeLabel(std::nullopt, 20, AppearanceHelper::whiteTextColor(), TextAlignment::Center);
    view->addSubview(header->m_recordCounterLabel);
    header->m_hardDriveLevel = HardDriveSpaceIndicatorView::create(Rect(0, 0, 44, 12));
    view->addSubview(header->m_hardDriveLevel);
    header->m_batteryLevel = BatteryLevelView::create(Rect(0, 0, 40, 20));
    view->addSubview(header->m_batteryLevel);
    auto& dropped = header->m_droppedFramesLabel;
    dropped
        = makeLabel(AppearanceHelper::medCondFontOfSize(13), 13, AppearanceHelper::redTextColor(), TextAlignment::Left);
    dropped->setText(Strings::localized("DROPPING FRAMES"));
    dropped->setAccessibilityIdentifier("droppedFrames");
    // Stays hidden until showDroppingFrames(true).
    dropped->setHidden(true);
    view->addSubview(dropped);
    return header;
}

void RecorderHeader::configure()
{
    // Replaces the counter font chosen in create with the light condensed face at size 20.
    m_recordCounterLabel->setFont(RecorderStyle::font(AppearanceHelper::lightCondFontOfSize(20), 20));
    m_recordCounterLabel->setTextColor(AppearanceHelper::whiteTextColor());
}

void RecorderHeader::layout(double w)
{
    m_view->setFrame(Rect(0, 0, w, HeaderHeight));
    // For w=1000 the counter spans 420–580, the dropped-frames label 580–710, the battery 944–984,
    // and the disk indicator 886–930, leaving 14 points before the battery.
    m_settingsSummaryLabel->setFrame(Rect(16, 0, w / 2 - 100, HeaderHeight));
    m_recordCounterLabel->setFrame(Rect(w / 2 - 80, 0, 160, HeaderHeight));
    m_droppedFramesLabel->setFrame(Rect(w / 2 + 80, 0, 130, HeaderHeight));
    m_batteryLevel->setFrame(Rect(w - 16 - 40, (HeaderHeight - 20) / 2, 40, 20));
    m_hardDriveLevel->setFrame(Rect(w - 16 - 40 - 14 - 44, (HeaderHeight - 10) / 2, 44, 10));
}

void RecorderHeader::showSettings(const UserSettings& settings)
{
    // Fields are separated by three spaces, and the timelapse rate is appended only in timelapse
    // mode.
    std::string summary = settings.resolutionDisplayValue() + "   " + settings.frameRateDisplayValue() + " FPS   "
        + settings.videoCodecInUseDisplayValue() + "   " + settings.audioFormatDisplayName();
    if (settings.timelapse())
        summary += "   TIMELAPSE " + settings.timelapseRateDisplayValue();
    m_settingsSummaryLabel->setText(summary);
}

void RecorderHeader::showDroppingFrames(bool dropping)
{
    m_droppedFramesLabel->setHidden(!dropping);
}

void RecorderHeader::updateDiskLevel()
{
    m_hardDriveLevel->updateLevel();
}

std::string RecorderHeader::recordCounterText(long total)
{
    // Hours have no upper limit: 3725 seconds gives "01:02:05", and 100 hours or more gives a
    // wider first field.
    long hours = total / 3600, rest = total % 3600;
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", hours, rest / 60, rest % 60);
    return text;
}

void RecorderHeader::setRecordCounterWithTotalSeconds(long total)
{
    assertMainThread();
    // Clears the attributed text left by the timelapse setter before setting plain text.
    m_recordCounterLabel->setAttributedText(std::nullopt);
    m_recordCounterLabel->setText(recordCounterText(total));
    // Equal to total % 60, so the disk level is refreshed every 20 seconds of counter time.
    long seconds = total % 3600 % 60;
    if (seconds == 0 || seconds == 20 || seconds == 40)
        m_hardDriveLevel->updateLevel();
}

std::string RecorderHeader::timelapseCounterText(long frames, long frameRate)
{
    // A rate of 0 is never divided by: the frame field then shows the whole count.
    long wholeSeconds = frameRate > 0 ? frames / frameRate : 0;
    long frame = frameRate > 0 ? frames % frameRate : frames;
    // Whole hours are dropped: 1830 frames at 30 per second gives 61 seconds and frame 0, so
    // "01:01.00".
    long rest = wholeSeconds % 3600;
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld.%02ld", rest / 60, rest % 60, frame);
    return text;
}

void RecorderHeader::setRecordCounterWithTotalFrames(long frames, long frameRate)
{
    assertMainThread();
    std::string text = timelapseCounterText(frames, frameRate);
    TextAttributes whole;
    whole.font = RecorderStyle::font(AppearanceHelper::lightCondFontOfSize(20), 20);
    whole.foregroundColor = AppearanceHelper::whiteTextColor();
    AttributedString attributed(text, whole);
    TextAttributes red;
    red.foregroundColor = Color::redColor();
    // In the "MM:SS.FF" text, index 5 is the point, so the point and the frame number are drawn in
    // red.
    if (text.size() > 5)
        attributed.addAttributes(5, text.size() - 5, red);
    m_recordCounterLabel->setAttributedText(attributed);
    long frame = frameRate > 0 ? frames % frameRate : frames;
    long wholeSeconds = frameRate > 0 ? frames / frameRate : 0;
    // Refreshes at each whole second except a minute's start: at 61 seconds it refreshes, at 60 or
    // 0 it does not.
    if (frame == 0 && wholeSeconds % 3600 % 60 >= 1)
        m_hardDriveLevel->updateLevel();
}
