/*
 * Builds the settings overview panel in code: fifteen tappable areas indexed by
 * SettingsOverviewCellIdentifier, each holding one setting's labels, plus version labels on the
 * root view. The parent calls parentViewDidConfigure once layout is in place, which derives font
 * sizes from label frames, styles the labels and fills them. Observations of the preset name and
 * of the edited UserSettings' keys hop to the main queue and refresh only the affected area,
 * flashing it. Replacing the edited settings re-registers them; apply-and-purge drops them. A
 * single tap finds the area under the finger, flashes it and tells the delegate.
 */
#include "app/settings/SettingsOverviewViewController.h"

#include "app/core/capture/MovieWriterNotifications.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/settings/SettingsIdentifiers.h"
#include "app/settings/SettingsNotifications.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/system/BundleInfo.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <cctype>

namespace {

using O = SettingsOverviewCellIdentifier;
constexpr double Margin = 16;
// Height of the big value lines; configureFontSizes turns it into the main font size.
constexpr double MainHeight = 36;
// Height of the small lines; one less is the secondary font size.
constexpr double SubHeight = 16;
constexpr double Gap = 10;

std::string upper(std::string text)
{
    // Uppercases byte by byte; the cast to unsigned char keeps bytes above 127 from reaching
    // toupper as negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

}

std::shared_ptr<SettingsOverviewViewController> SettingsOverviewViewController::create()
{
    // Always owned by a shared_ptr, which weakSelf's shared_from_this needs.
    return std::shared_ptr<SettingsOverviewViewController>(new SettingsOverviewViewController());
}

SettingsOverviewViewController::~SettingsOverviewViewController() = default;

std::weak_ptr<SettingsOverviewViewController> SettingsOverviewViewController::weakSelf()
{
    return std::static_pointer_cast<SettingsOverviewViewController>(shared_from_this());
}

std::shared_ptr<UserSettings> SettingsOverviewViewController::updatedSettings() const
{
    return SettingsManager::sharedManager()->updatedSettings();
}

std::shared_ptr<Label> SettingsOverviewViewController::addLabel(View& area, std::vector<std::shared_ptr<Label>>& collection)
{
    // Starts at 100 by SubHeight until layoutAreas sets its frame. It ignores touches, so taps
    // fall to the root's recognizers. Its collection decides the font it gets in configureView.
    auto label = Label::create(Rect(0, 0, 100, SubHeight));
    label->setUserInteractionEnabled(false);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    area.addSubview(label);
    collection.push_back(label);
    return label;
}

// The layout a storyboard would hold: fifteen areas in identifier order.
void SettingsOverviewViewController::loadView()
{
    ViewController::loadView();
    auto root = view();
    // Area i is created at index i, the identifier's value, which area() and tapGesture rely on.
    for (unsigned i = 0; i < SettingsOverviewCellCount; ++i) {
        auto area = View::create();
        // Areas get the identifiers settings.overview.0 to settings.overview.14 by index.
        area->setAccessibilityIdentifier("settings.overview." + std::to_string(i));
        root->addSubview(area);
        m_settingsCells.push_back(area);
    }
    // Indexes by the enum's value, so all fifteen areas must exist before the first call.
    auto area = [this](O id) -> View& { return *m_settingsCells[std::size_t(id)]; };
    auto& names = m_settingLabels;
    auto& values = m_settingValues;

    m_presetIDLabel = addLabel(area(O::PresetName), names);
    m_presetNameLabel = addLabel(area(O::PresetName), values);
    m_resolutionLabel = addLabel(area(O::Resolution), m_mainSettingValues);
    // This frame height, and the original-resolution label's, later set the font sizes in
    // configureFontSizes.
    m_resolutionLabel->setFrame(Rect(0, 0, 100, MainHeight));
    m_originalResolutionLabel = addLabel(area(O::Resolution), m_mainSettingSecondaryValues);
    m_originalResolutionLabel->setFrame(Rect(0, 0, 100, SubHeight));
    m_videoCodecValueLabel = addLabel(area(O::Resolution), values);
    m_videoCodecValueLabel->setAccessibilityIdentifier("settings.overview.codec");
    m_frameRateLabel = addLabel(area(O::FrameRate), m_mainSettingValues);
    m_binnedLabel = addLabel(area(O::FrameRate), m_mainSettingSecondaryValues);
    m_aspectRatioLabel = addLabel(area(O::AspectRatio), m_mainSettingValues);
    m_aspectRatioNameLabel = addLabel(area(O::AspectRatio), m_mainSettingSecondaryValues);
    m_bitRateLabel = addLabel(area(O::BitRate), m_mainSettingValues);
    m_bitRateNameLabel = addLabel(area(O::BitRate), m_mainSettingSecondaryValues);
    m_audioSampleRateLabel = addLabel(area(O::Audio), m_mainSettingValues);
    m_audioFormatNameLabel = addLabel(area(O::Audio), m_mainSettingSecondaryValues);
    m_cameraIDLabel = addLabel(area(O::Camera), names);
    m_cameraValueLabel = addLabel(area(O::Camera), values);
    m_orientationIDLabel = addLabel(area(O::Orientation), names);
    m_orientationValueLabel = addLabel(area(O::Orientation), values);
    m_framingGuideIDLabel = addLabel(area(O::FramingGuide), names);
    m_framingGuideValueLabel = addLabel(area(O::FramingGuide), values);
    m_stabilisationIDLabel = addLabel(area(O::Stabilisation), names);
    m_stabilisationOnValueLabel = addLabel(area(O::Stabilisation), values);
    // Kept in the image-values group; layoutAreas gives it an empty frame.
    m_supportsStabilisationValueLabel = addLabel(area(O::Stabilisation), m_settingImageValues);
    m_firstQuickZoomIDLabel = addLabel(area(O::FirstQuickZoom), names);
    m_firstQuickZoomValueLabel = addLabel(area(O::FirstQuickZoom), values);
    m_secondQuickZoomIDLabel = addLabel(area(O::SecondQuickZoom), names);
    m_secondQuickZoomValueLabel = addLabel(area(O::SecondQuickZoom), values);
    m_lossyZoomIDLabel = addLabel(area(O::LossyZoom), names);
    m_lossyZoomValueLabel = addLabel(area(O::LossyZoom), values);
    m_losslessZoomIDLabel = addLabel(area(O::LosslessZoom), names);
    m_losslessZoomValueLabel = addLabel(area(O::LosslessZoom), values);
    m_fovIDLabel = addLabel(area(O::FieldOfView), names);
    m_fovValueLabel = addLabel(area(O::FieldOfView), values);
    // The version labels sit on the root rather than in an area, so tapping them selects nothing.
    m_versionLabel = addLabel(*root, values);
    m_versionValueLabel = addLabel(*root, values);
    m_cameraIDLabel->setText(Strings::localized("Camera"));
    m_orientationIDLabel->setText(Strings::localized("Orientation"));
    m_framingGuideIDLabel->setText(Strings::localized("Framing guide"));

    auto weak = weakSelf();
    // Has no action of its own; single taps wait for it to fail, so a double tap selects nothing.
    m_doubleTapGesture = TapGestureRecognizer::create([](GestureRecognizer&) { });
    m_doubleTapGesture->setNumberOfTapsRequired(2);
    m_singleTapGesture = TapGestureRecognizer::create([weak](GestureRecognizer& recognizer) {
        auto self = weak.lock();
        // Only a finished tap selects; the location is in the root view's coordinates, the same
        // space as the areas' frames.
        if (self && recognizer.state() == GestureRecognizerState::Ended)
            self->tapGesture(recognizer.locationInView(self->view().get()));
    });
    root->addGestureRecognizer(m_doubleTapGesture);
    root->addGestureRecognizer(m_singleTapGesture);
}

void SettingsOverviewViewController::viewDidLoad()
{
    assertMainThread();
    ViewController::viewDidLoad();
    // Observations start here; the labels are filled later, by parentViewDidConfigure.
    addObservers();
    setupNotifications();
    SettingsManager::sharedManager()->checkUpdatedSettingsIsSameAsSavedPreset();
}

void SettingsOverviewViewController::didMoveToParentViewController(ViewController* parent)
{
    assertMainThread();
    // Lays out at once on joining a parent, so the label frames that configureFontSizes reads are
    // set.
    if (parent)
        view()->layoutIfNeeded();
}

void SettingsOverviewViewController::viewDidLayoutSubviews() { layoutAreas(); }

// Two columns under three full-width areas; the values sit under their names.
void SettingsOverviewViewController::layoutAreas()
{
    // Each stacked area is as high as its labels plus 2 points after each. Example: a 375-point
    // view gives width 343 and half 166.5; the preset area holds 16- and 18-point lines, so it is
    // 38 high, and the next area starts at 14 + 38 + 10 = 62.
    Rect bounds = view()->bounds();
    double width = std::max(0.0, bounds.width() - 2 * Margin);
    double half = (width - Gap) / 2;
    auto place = [&](O id, double x, double y, double w, std::vector<std::pair<Label*, double>> labels) {
        double height = 0;
        for (auto& [label, h] : labels) {
            label->setFrame(Rect(0, height, w, h));
            height += h + 2;
        }
        m_settingsCells[std::size_t(id)]->setFrame(Rect(x, y, w, height));
        return height;
    };
    double left = Margin;
    double right = Margin + half + Gap;
    double y = 14;
    y += place(O::PresetName, left, y, width, { { m_presetIDLabel.get(), SubHeight }, { m_presetNameLabel.get(), SubHeight + 2 } }) + Gap;
    y += place(O::Resolution, left, y, width,
             { { m_resolutionLabel.get(), MainHeight }, { m_originalResolutionLabel.get(), SubHeight },
                 { m_videoCodecValueLabel.get(), SubHeight } })
        + Gap;
    // Frame rate and aspect ratio share a row, and only the right-hand height advances y; both
    // stacks are MainHeight plus SubHeight, so they match.
    place(O::FrameRate, left, y, half, { { m_frameRateLabel.get(), MainHeight }, { m_binnedLabel.get(), SubHeight } });
    y += place(O::AspectRatio, right, y, half, { { m_aspectRatioLabel.get(), MainHeight }, { m_aspectRatioNameLabel.get(), SubHeight } }) + Gap;
    place(O::BitRate, left, y, half, { { m_bitRateLabel.get(), MainHeight }, { m_bitRateNameLabel.get(), SubHeight } });
    // Four extra points separate the big values from the name-and-value rows below.
    y += place(O::Audio, right, y, half, { { m_audioSampleRateLabel.get(), MainHeight }, { m_audioFormatNameLabel.get(), SubHeight } }) + Gap + 4;
    // A name and its value read as one line: "Camera : Wide", "Lossy zoom : x15.00".
    auto line = [&](O id, double x, double w, Label* name, Label* value) {
        // The name takes its natural width, capped at 70%, so the value keeps the rest less a
        // 4-point gap.
        double nameWidth = std::min(name->intrinsicContentSize().width, w * 0.7);
        name->setFrame(Rect(0, 0, nameWidth, SubHeight + 2));
        value->setFrame(Rect(nameWidth + 4, 0, std::max(0.0, w - nameWidth - 4), SubHeight + 2));
        // The area is SubHeight + 8 high while its labels are SubHeight + 2, leaving 6 points of
        // tappable space below them.
        m_settingsCells[std::size_t(id)]->setFrame(Rect(x, y, w, SubHeight + 8));
    };
    // Lays two lines side by side, then moves y down one row: 16 + 8 + 5 = 29 points.
    auto pair = [&](O a, Label* aName, Label* aValue, O b, Label* bName, Label* bValue) {
        line(a, left, half, aName, aValue);
        line(b, right, half, bName, bValue);
        y += SubHeight + 8 + Gap / 2;
    };
    pair(O::Camera, m_cameraIDLabel.get(), m_cameraValueLabel.get(), O::Orientation, m_orientationIDLabel.get(), m_orientationValueLabel.get());
    pair(O::FramingGuide, m_framingGuideIDLabel.get(), m_framingGuideValueLabel.get(), O::Stabilisation,
        m_stabilisationIDLabel.get(), m_stabilisationOnValueLabel.get());
    // The empty frame keeps this label from showing.
    m_supportsStabilisationValueLabel->setFrame(Rect(0, 0, 0, 0));
    pair(O::FirstQuickZoom, m_firstQuickZoomIDLabel.get(), m_firstQuickZoomValueLabel.get(), O::SecondQuickZoom,
        m_secondQuickZoomIDLabel.get(), m_secondQuickZoomValueLabel.get());
    pair(O::LossyZoom, m_lossyZoomIDLabel.get(), m_lossyZoomValueLabel.get(), O::LosslessZoom, m_losslessZoomIDLabel.get(),
        m_losslessZoomValueLabel.get());
    // Field of view spans the full width on the last row; y isn't advanced after it.
    line(O::FieldOfView, left, width, m_fovIDLabel.get(), m_fovValueLabel.get());
    // The version labels are pinned 10 points above the bottom edge, apart from the flow above.
    double bottom = bounds.height() - SubHeight - 10;
    m_versionLabel->setFrame(Rect(Margin, bottom, half, SubHeight));
    m_versionValueLabel->setFrame(Rect(right, bottom, half, SubHeight));
}

void SettingsOverviewViewController::parentViewDidConfigure()
{
    assertMainThread();
    // Order matters: font sizes come from frames laid out already, configureView uses those sizes,
    // and the labels are filled last so attributed text gets the new fonts.
    configureFontSizes();
    configureView();
    configureGestureRecognizers();
    updateSettingsLabels();
}

void SettingsOverviewViewController::configureFontSizes()
{
    // Example: a 36-point main line gives a 36-point main font; a 16-point sub line gives 15 for
    // secondary values and 16 for units, values and names.
    kMainValueFontSize = m_resolutionLabel->frame().height();
    kSubValueFontSize = m_originalResolutionLabel->frame().height() - 1;
    kUnitFontSize = kSubValueFontSize + 1;
    kValueFontSize = kSubValueFontSize + 1;
    kLabelFontSize = kSubValueFontSize + 1;
}

void SettingsOverviewViewController::configureView()
{
    view()->setBackgroundColor(Color::clearColor());
    m_mainValueFont = AppearanceHelper::romanFontOfSize(kMainValueFontSize);
    m_mainValueUnitsFont = AppearanceHelper::romanFontOfSize(kUnitFontSize);
    // Sets the font only when one is given, but always sets white text; the codec label is greyed
    // afterwards.
    auto style = [](const std::vector<std::shared_ptr<Label>>& labels, const std::optional<Font>& font) {
        for (auto& label : labels) {
            if (font)
                label->setFont(*font);
            label->setTextColor(AppearanceHelper::whiteTextColor());
        }
    };
    style(m_mainSettingValues, m_mainValueFont);
    style(m_mainSettingSecondaryValues, AppearanceHelper::medCondFontOfSize(kSubValueFontSize));
    style(m_settingLabels, AppearanceHelper::lightCondFontOfSize(kLabelFontSize));
    style(m_settingValues, AppearanceHelper::medCondFontOfSize(kValueFontSize));
    style(m_settingImageValues, AppearanceHelper::medCondFontOfSize(kValueFontSize));
    m_videoCodecValueLabel->setTextColor(AppearanceHelper::veryLightGrayTextColor());
    m_presetIDLabel->setText(Strings::localized("Custom preset :"));
    m_lossyZoomIDLabel->setText(Strings::localized("Lossy zoom :"));
    // Narrow screens get the shorter lossless title.
    m_losslessZoomIDLabel->setText(Strings::localized(AppearanceHelper::isSmallScreenWidth() ? "Lossless :" : "Lossless zoom :"));
    m_firstQuickZoomIDLabel->setText(Strings::localized("First quick"));
    m_secondQuickZoomIDLabel->setText(Strings::localized("Second quick"));
    m_stabilisationIDLabel->setText(Strings::localized("Stabilization"));
    m_fovIDLabel->setText(Strings::localized("Field of view :"));
    // Layout is redone because name widths depend on the new fonts and texts.
    layoutAreas();
}

void SettingsOverviewViewController::configureGestureRecognizers()
{
    // Single taps are held back until a double tap is ruled out.
    m_singleTapGesture->requireGestureRecognizerToFail(m_doubleTapGesture);
}

void SettingsOverviewViewController::tapGesture(Point location)
{
    assertMainThread();
    // Areas are tested in identifier order and the first one containing the point wins; a tap
    // outside every area does nothing.
    for (std::size_t i = 0; i < m_settingsCells.size(); ++i) {
        if (!m_settingsCells[i]->frame().contains(location))
            continue;
        highlightCellWithIdentifier(unsigned(i));
        if (auto delegate = m_delegate.lock())
            delegate->settingsOverviewControllerDidSelectCellWithIdentifier(*this, unsigned(i));
        return;
    }
}

void SettingsOverviewViewController::highlightCellWithIdentifier(unsigned identifier)
{
    assertMainThread();
    // An identifier past the last area is ignored.
    if (identifier >= m_settingsCells.size())
        return;
    ++m_flashCounts[identifier];
    auto& area = m_settingsCells[identifier];
    // Each call adds its own black overlay behind the area's labels (index 0). It fades to 0.8
    // over 0.1 s, then out over 1.5 s, and removes itself; repeated flashes stack rather than
    // restart.
    auto flash = View::create(area->bounds());
    flash->setBackgroundColor(AppearanceHelper::blackColor());
    flash->setAlpha(0);
    flash->setUserInteractionEnabled(false);
    area->insertSubview(flash, 0);
    ViewAnimationOptions easeOut;
    easeOut.curve = AnimationCurve::EaseOut;
    View::animate(0.1, [flash] { flash->setAlpha(0.8); }, [flash, easeOut](bool) {
        flash->setAlpha(0.8);
        View::animate(1.5, 0, easeOut, [flash] { flash->setAlpha(0); }, [flash](bool) {
            flash->setAlpha(0);
            flash->removeFromSuperview();
        });
    });
}

// Observation.

void SettingsOverviewViewController::setupNotifications()
{
    auto weak = weakSelf();
    // When the edited settings object is replaced, observations move to the new object and every
    // label refreshes; before apply-and-purge they are dropped, so the old object stops reporting.
    m_updatedSettingsObservation = SettingsNotifications::observeUpdatedSettingsReplaced([weak] {
        if (auto self = weak.lock()) {
            self->addObservers();
            self->updateSettingsLabels();
        }
    });
    m_purgeRegistration = SettingsNotifications::observeWillApplyAndPurge([weak] {
        if (auto self = weak.lock())
            self->removeObservers();
    });
    // Posted on main.
    m_autoCodecObservation = NotificationCenter::defaultCenter().addObserver(
        AutoVideoCodecChangedNotification, {}, [weak](const Notification&) {
            if (auto self = weak.lock())
                self->autoVideoCodecChanged();
        });
}

void SettingsOverviewViewController::addObservers()
{
    auto weak = weakSelf();
    auto manager = SettingsManager::sharedManager();
    // The name is recorded so the observer flashes only on a real change; the comparison runs on
    // the main queue, after the hop.
    m_lastPresetName = manager->presetSettingName();
    m_presetNameObservation = manager->observe("presetSettingName", ObservingOptions::New, [weak](const ObservedChange&) {
        // Changes may arrive off the main thread, so the work hops to the main queue and re-reads
        // the name there.
        DispatchQueue::main()->async([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            auto name = SettingsManager::sharedManager()->presetSettingName();
            if (name == self->m_lastPresetName)
                return;
            self->m_lastPresetName = name;
            self->updatePresetName(true);
        });
    });
    auto edited = updatedSettings();
    // Removing the previous key observation first means a second call, as on replacement, leaves
    // one observation rather than two.
    m_editedSettingsObservation.remove();
    m_observedSettings = edited;
    // Remembered for comparison in editedSettingsDidChange.
    m_lastResolution = edited->resolution();
    m_lastDeviceFormat = edited->deviceFormat();
    std::weak_ptr<UserSettings> weakSettings = edited;
    m_editedSettingsObservation = edited->observeKeys([weak, weakSettings](const std::string& key) {
        DispatchQueue::main()->async([weak, weakSettings, key] {
            auto self = weak.lock();
            // A change queued by an object that is no longer the observed one, or after
            // removeObservers cleared it, is dropped.
            if (self && weakSettings.lock() == self->m_observedSettings && self->m_observedSettings)
                self->editedSettingsDidChange(key);
        });
    });
}

void SettingsOverviewViewController::removeObservers()
{
    m_presetNameObservation.remove();
    m_editedSettingsObservation.remove();
    m_observedSettings.reset();
}

void SettingsOverviewViewController::editedSettingsDidChange(const std::string& key)
{
    // Maps a changed key of the edited settings to the areas it affects; keys not listed change
    // nothing.
    auto edited = m_observedSettings;
    if (key == "cameraDevice") {
        updateCamera(true);
    } else if (key == "resolution") {
        auto old = m_lastResolution;
        auto resolution = edited->resolution();
        // Setting the same resolution again refreshes nothing.
        if (old == resolution)
            return;
        m_lastResolution = resolution;
        updateResolution(true);
        updateBitRate(true);
        updateVideoCodecType(true);
        auto oldRatio = old ? old->aspectRatio() : nullptr;
        auto newRatio = resolution ? resolution->aspectRatio() : nullptr;
        // The aspect-ratio area refreshes only when one side has a ratio and the other doesn't, or
        // both have unequal ones.
        if (bool(oldRatio) != bool(newRatio) || (oldRatio && !oldRatio->isEqual(*newRatio)))
            updateAspectRatio(true);
        // Audio refreshes when audio support flips; a missing resolution counts as no audio.
        if ((old && old->supportsAudio()) != (resolution && resolution->supportsAudio())) {
            updateAudioSampleRate(true);
            updateAudioFormat(true);
        }
    } else if (key == "frameRate") {
        updateFrameRate(true);
        // In timelapse the bit rate refreshes without a flash.
        updateBitRate(!edited->timelapse());
        updateVideoCodecType(true);
    } else if (key == "aspectRatio" || key == "aspectRatio.ratio" || key == "aspectRatio.customName") {
        updateAspectRatio(true);
        updateResolution(true);
    } else if (key == "videoBitRateSetting") {
        updateBitRate(true);
    } else if (key == "audioFormatSetting") {
        updateAudioFormat(true);
    } else if (key == "audioSampleRateSetting") {
        updateAudioSampleRate(true);
    } else if (key == "framingGridOn") {
        updateFramingGuide(true);
    } else if (key == "cameraOrientation") {
        updateOrientation(true);
    } else if (key == "quickZoomStep1") {
        updateQuickZoom1(true);
    } else if (key == "quickZoomStep2") {
        updateQuickZoom2(true);
    } else if (key == "deviceFormat") {
        auto old = m_lastDeviceFormat;
        auto format = edited->deviceFormat();
        // Setting the same format again refreshes nothing.
        if (old == format)
            return;
        m_lastDeviceFormat = format;
        updateDeviceFormat();
        // Texts were refreshed unflashed just above; this flashes only the areas the format change
        // affects.
        highlightDeviceFormatChangeFrom(old.get(), format.get());
        updateBitRate(true);
    } else if (key == "stabilisationOn") {
        updateStabilisation(true);
    } else if (key == "fileProcessType") {
        updateResolution(true);
    } else if (key == "timelapse") {
        updateFrameRate(true);
        updateAudioFormat(true);
        updateAudioSampleRate(true);
    } else if (key == "videoCodecType") {
        updateVideoCodecType(true);
        updateBitRate(true);
    } else if (key == "colorSpaceType") {
        updateVideoCodecType(true);
    }
}

// Values.

void SettingsOverviewViewController::setValueAndUnit(Label& label, const std::string& value, const std::string& unit)
{
    // Joins value and unit with a space and gives the unit its own font. Example: "29.97" and
    // "fps" give "29.97 fps"; the unit is searched from index 5, so it is found at 6 even if the
    // value holds the same letters. An empty unit leaves all the text in the value font.
    std::string text = value + " " + unit;
    AttributedString attributed(text);
    TextAttributes valueAttributes;
    valueAttributes.font = m_mainValueFont;
    // Attributed text replaces the plain colour, so the label's current text colour is carried
    // over.
    valueAttributes.foregroundColor = label.textColor();
    TextAttributes unitAttributes = valueAttributes;
    unitAttributes.font = m_mainValueUnitsFont;
    attributed.addAttributes(0, text.size(), valueAttributes);
    if (auto at = text.find(value); at != std::string::npos)
        attributed.addAttributes(at, value.size(), valueAttributes);
    if (auto at = text.find(unit, value.size()); !unit.empty() && at != std::string::npos)
        attributed.addAttributes(at, unit.size(), unitAttributes);
    label.setAttributedText(attributed);
}

void SettingsOverviewViewController::updateSettingsLabels()
{
    assertMainThread();
    // Fills every area without flashing, as on configuration or when the edited settings object is
    // replaced.
    updateCamera(false);
    updateResolution(false);
    updateAspectRatio(false);
    updateFrameRate(false);
    updateBitRate(false);
    updateAudioSampleRate(false);
    updateAudioFormat(false);
    updateQuickZoom1(false);
    updateQuickZoom2(false);
    updateFramingGuide(false);
    updateOrientation(false);
    updateDeviceFormat();
    updateStabilisation(false);
    updatePresetName(false);
    updateVersion();
    updateVideoCodecType(false);
}

void SettingsOverviewViewController::updatePresetName(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::PresetName));
    m_presetNameLabel->setText(SettingsManager::sharedManager()->presetSettingName());
}

void SettingsOverviewViewController::updateCamera(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::Camera));
    m_cameraValueLabel->setText(updatedSettings()->cameraDisplayValue());
}

void SettingsOverviewViewController::updateResolution(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::Resolution));
    auto edited = updatedSettings();
    m_resolutionLabel->setText(edited->resolutionDisplayValue());
    m_originalResolutionLabel->setText(edited->originalResolutionDisplayValue());
    auto white = AppearanceHelper::whiteTextColor();
    auto grey = AppearanceHelper::veryLightGrayTextColor();
    // With no aspect ratio both resolution lines are white. With one, white goes to the resolution
    // line when the file process applies the ratio and to the original line otherwise, and the
    // other line turns grey.
    if (!edited->aspectRatio()) {
        m_resolutionLabel->setTextColor(white);
        m_originalResolutionLabel->setTextColor(white);
    } else {
        bool crop = edited->fileProcessType() == FileProcessType::ApplyAspectRatio;
        m_resolutionLabel->setTextColor(crop ? white : grey);
        m_originalResolutionLabel->setTextColor(crop ? grey : white);
    }
}

void SettingsOverviewViewController::updateFrameRate(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::FrameRate));
    auto edited = updatedSettings();
    // Timelapse shows seconds per frame and the timelapse text; otherwise frames per second and
    // the binned text.
    if (edited->timelapse()) {
        setValueAndUnit(*m_frameRateLabel, edited->timelapseRateDisplayValue(), "spf");
        m_binnedLabel->setText(upper(edited->timelapseDisplayValue()));
    } else {
        setValueAndUnit(*m_frameRateLabel, edited->frameRateDisplayValue(), "fps");
        m_binnedLabel->setText(upper(edited->isBinnedDisplayValue()));
    }
}

void SettingsOverviewViewController::updateAspectRatio(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::AspectRatio));
    auto edited = updatedSettings();
    m_aspectRatioLabel->setText(edited->aspectRatioDisplayValue());
    m_aspectRatioNameLabel->setText(upper(edited->aspectRatioDisplayName()));
}

void SettingsOverviewViewController::updateBitRate(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::BitRate));
    auto edited = updatedSettings();
    m_bitRateNameLabel->setText(upper(edited->bitRateDisplayName().value_or("")));
    const auto value = edited->bitRateDisplayValue();
    const auto unit = edited->bitRateDisplayUnits();
    setValueAndUnit(*m_bitRateLabel, value, unit);
    // Kept so autoVideoCodecChanged can flash only on a real change.
    m_shownBitRate = value + " " + unit;
}

void SettingsOverviewViewController::autoVideoCodecChanged()
{
    updateVideoCodecType(true);
    auto edited = updatedSettings();
    // Flashes the bit-rate area only if its text would differ from what is shown.
    updateBitRate(edited->bitRateDisplayValue() + " " + edited->bitRateDisplayUnits() != m_shownBitRate);
}

void SettingsOverviewViewController::updateAudioFormat(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::Audio));
    m_audioFormatNameLabel->setText(upper(updatedSettings()->audioFormatDisplayName()));
}

void SettingsOverviewViewController::updateAudioSampleRate(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::Audio));
    setValueAndUnit(*m_audioSampleRateLabel, updatedSettings()->audioSampleRateDisplayValue(), "kHz");
}

void SettingsOverviewViewController::updateQuickZoom1(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::FirstQuickZoom));
    m_firstQuickZoomValueLabel->setText(updatedSettings()->quickZoom1DisplayValue());
}

void SettingsOverviewViewController::updateQuickZoom2(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::SecondQuickZoom));
    m_secondQuickZoomValueLabel->setText(updatedSettings()->quickZoom2DisplayValue());
}

void SettingsOverviewViewController::updateFramingGuide(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::FramingGuide));
    m_framingGuideValueLabel->setText(updatedSettings()->frameGuideDisplayValue());
}

void SettingsOverviewViewController::updateOrientation(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::Orientation));
    // An orientation with no display value shows as empty.
    m_orientationValueLabel->setText(updatedSettings()->orientationDisplayValue().value_or(""));
}

void SettingsOverviewViewController::updateStabilisation(bool highlight)
{
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::Stabilisation));
    auto edited = updatedSettings();
    // Shows N/A when stabilisation isn't supported, whatever the on setting is.
    m_stabilisationOnValueLabel->setText(Strings::localized(
        edited->isStabilisationSupported() ? (edited->stabilisationOn() ? "On" : "Off") : "N/A"));
}

// The codec line only changes, and flashes, when its text does.
void SettingsOverviewViewController::updateVideoCodecType(bool highlight)
{
    auto edited = updatedSettings();
    // The codec line sits in the resolution area, so a change flashes that area.
    auto line = UserSettings::nameForCodec(edited->actualVideoCodecType()) + " | "
        + UserSettings::nameForColorSpace(edited->actualColorSpaceType());
    if (line == m_videoCodecValueLabel->text())
        return;
    if (highlight)
        highlightCellWithIdentifier(unsigned(O::Resolution));
    m_videoCodecValueLabel->setText(line);
}

void SettingsOverviewViewController::updateDeviceFormat()
{
    auto edited = updatedSettings();
    // Uses the same timelapse choice as updateFrameRate for the binned line.
    m_binnedLabel->setText(upper(edited->timelapse() ? edited->timelapseDisplayValue() : edited->isBinnedDisplayValue()));
    m_fovValueLabel->setText(edited->fovDisplayValue());
    m_lossyZoomValueLabel->setText("x" + edited->lossyZoomDisplayValue());
    m_losslessZoomValueLabel->setText("x" + edited->losslessZoomDisplayValue());
}

void SettingsOverviewViewController::updateVersion()
{
    m_versionLabel->setText("v. " + BundleInfo::shortVersionString());
    m_versionValueLabel->setText("(" + BundleInfo::bundleVersion() + ")");
}

void SettingsOverviewViewController::highlightDeviceFormatChangeFrom(const CaptureDeviceFormatInfo* from, const CaptureDeviceFormatInfo* to)
{
    // If either format is missing, nothing flashes.
    if (!from || !to)
        return;
    if (from->isVideoBinned() != to->isVideoBinned())
        highlightCellWithIdentifier(unsigned(O::FrameRate));
    if (from->videoFieldOfView() != to->videoFieldOfView())
        highlightCellWithIdentifier(unsigned(O::FieldOfView));
    float fromZoom = float(from->videoMaxZoomFactor());
    float toZoom = float(to->videoMaxZoomFactor());
    float capped = SettingsManager::sharedManager()->cappedMaximumZoomFactor();
    // A change in maximum zoom flashes only when either side is below the capped maximum; with a
    // cap of 10, going from 16 to 20 doesn't flash, but 8 to 16 does.
    if (fromZoom != toZoom && (fromZoom < capped || toZoom < capped))
        highlightCellWithIdentifier(unsigned(O::LossyZoom));
    if (from->videoZoomFactorUpscaleThreshold() != to->videoZoomFactorUpscaleThreshold())
        highlightCellWithIdentifier(unsigned(O::LosslessZoom));
    // A change in standard stabilisation support refreshes and flashes the stabilisation area.
    if (from->isVideoStabilizationModeSupported(VideoStabilizationModeStandard)
        != to->isVideoStabilizationModeSupported(VideoStabilizationModeStandard))
        updateStabilisation(true);
}
