#pragma once
// SettingsOverviewViewController: the summary panel of the settings overlay,
// seen alone while the overlay is peeked at or previewed and beside the
// table in full screen.  It shows the edited settings — the matching preset,
// camera, recorded and full size, codec, frame rate, aspect ratio, bit rate,
// audio, quick zooms, framing guide, orientation, stabilisation, facts of
// the device format and the version — in fifteen tappable areas, rewrites
// and briefly flashes an area whose value changes, and tells the overlay
// which area was tapped.
//
// Observation: SettingsManager "updatedSettings" and "presetSettingName",
// and the keys of the edited settings (with "aspectRatio.ratio" and
// "aspectRatio.customName"); values compared with the last seen.  Changes
// may come from other threads; every reaction runs on the main queue.  The
// will-apply-and-purge notification drops the edited-settings observation.
//
// Ownership: embedded in the overlay and released with it; delegate weak.
// Threading: main thread only.

#include "app/settings/SettingsOverviewDelegate.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/Font.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CaptureDeviceFormatInfo;
class Label;
class NativeResolution;
class TapGestureRecognizer;
class UserSettings;

class SettingsOverviewViewController : public ViewController {
public:
    static std::shared_ptr<SettingsOverviewViewController> create();
    ~SettingsOverviewViewController() override;

    double kMainValueFontSize = 0;
    double kUnitFontSize = 0;
    double kSubValueFontSize = 0;
    double kValueFontSize = 0;
    double kLabelFontSize = 0;

    // The tappable areas, in SettingsOverviewCellIdentifier order.
    const std::vector<std::shared_ptr<View>>& settingsCells() const { return m_settingsCells; }
    Label* presetNameLabel() const { return m_presetNameLabel.get(); }
    Label* resolutionLabel() const { return m_resolutionLabel.get(); }
    Label* originalResolutionLabel() const { return m_originalResolutionLabel.get(); }
    Label* aspectRatioLabel() const { return m_aspectRatioLabel.get(); }
    Label* aspectRatioNameLabel() const { return m_aspectRatioNameLabel.get(); }
    Label* bitRateLabel() const { return m_bitRateLabel.get(); }
    Label* bitRateNameLabel() const { return m_bitRateNameLabel.get(); }
    Label* frameRateLabel() const { return m_frameRateLabel.get(); }
    Label* binnedLabel() const { return m_binnedLabel.get(); }
    Label* audioSampleRateLabel() const { return m_audioSampleRateLabel.get(); }
    Label* audioFormatNameLabel() const { return m_audioFormatNameLabel.get(); }
    Label* cameraValueLabel() const { return m_cameraValueLabel.get(); }
    Label* framingGuideValueLabel() const { return m_framingGuideValueLabel.get(); }
    Label* firstQuickZoomValueLabel() const { return m_firstQuickZoomValueLabel.get(); }
    Label* secondQuickZoomValueLabel() const { return m_secondQuickZoomValueLabel.get(); }
    Label* orientationValueLabel() const { return m_orientationValueLabel.get(); }
    Label* fovValueLabel() const { return m_fovValueLabel.get(); }
    Label* lossyZoomValueLabel() const { return m_lossyZoomValueLabel.get(); }
    Label* losslessZoomValueLabel() const { return m_losslessZoomValueLabel.get(); }
    Label* stabilisationOnValueLabel() const { return m_stabilisationOnValueLabel.get(); }
    Label* versionLabel() const { return m_versionLabel.get(); }
    Label* versionValueLabel() const { return m_versionValueLabel.get(); }
    Label* videoCodecValueLabel() const { return m_videoCodecValueLabel.get(); }
    std::shared_ptr<UserSettings> updatedSettings() const;
    std::weak_ptr<SettingsOverviewDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<SettingsOverviewDelegate> d) { m_delegate = std::move(d); }
    // How many flashes have been started, by area (for tests and automation).
    const std::vector<int>& flashCounts() const { return m_flashCounts; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void didMoveToParentViewController(ViewController* parent) override;
    void parentViewDidConfigure();
    void configureFontSizes();
    void configureView();
    void configureGestureRecognizers();
    void tapGesture(Point location);
    void doubleTapGesture() { }
    void highlightCellWithIdentifier(unsigned identifier);
    void setupNotifications();
    void addObservers();
    void removeObservers();

    void updateSettingsLabels();
    void updatePresetName(bool highlight);
    void updateCamera(bool highlight);
    void updateResolution(bool highlight);
    void updateFrameRate(bool highlight);
    void updateAspectRatio(bool highlight);
    void updateBitRate(bool highlight);
    void updateAudioFormat(bool highlight);
    void updateAudioSampleRate(bool highlight);
    void updateQuickZoom1(bool highlight);
    void updateQuickZoom2(bool highlight);
    void updateFramingGuide(bool highlight);
    void updateOrientation(bool highlight);
    void updateStabilisation(bool highlight);
    void updateVideoCodecType(bool highlight);
    // Auto's codec moved with the load: the codec line and the bit rate worked
    // out from it follow, each flashing only when its text changes.
    void autoVideoCodecChanged();
    void updateDeviceFormat();
    void updateVersion();
    void highlightDeviceFormatChangeFrom(const CaptureDeviceFormatInfo* from, const CaptureDeviceFormatInfo* to);
    // The reaction to one changed key of the edited settings.
    void editedSettingsDidChange(const std::string& key);

    std::string className() const override { return "SettingsOverviewViewController"; }

private:
    SettingsOverviewViewController() = default;
    std::weak_ptr<SettingsOverviewViewController> weakSelf();
    std::shared_ptr<Label> addLabel(View& area, std::vector<std::shared_ptr<Label>>& collection);
    void setValueAndUnit(Label& label, const std::string& value, const std::string& unit);
    void layoutAreas();

    std::vector<std::shared_ptr<Label>> m_mainSettingValues;
    std::vector<std::shared_ptr<Label>> m_mainSettingSecondaryValues;
    std::vector<std::shared_ptr<Label>> m_settingLabels;
    std::vector<std::shared_ptr<Label>> m_settingValues;
    std::vector<std::shared_ptr<Label>> m_settingImageValues;
    std::vector<std::shared_ptr<View>> m_settingsCells;
    std::shared_ptr<Label> m_presetIDLabel, m_lossyZoomIDLabel, m_losslessZoomIDLabel, m_firstQuickZoomIDLabel,
        m_secondQuickZoomIDLabel, m_stabilisationIDLabel, m_fovIDLabel, m_cameraIDLabel, m_orientationIDLabel,
        m_framingGuideIDLabel;
    std::shared_ptr<Label> m_presetNameLabel, m_resolutionLabel, m_originalResolutionLabel, m_aspectRatioLabel,
        m_aspectRatioNameLabel, m_bitRateLabel, m_bitRateNameLabel, m_frameRateLabel, m_binnedLabel,
        m_audioSampleRateLabel, m_audioFormatNameLabel, m_cameraValueLabel, m_framingGuideValueLabel,
        m_firstQuickZoomValueLabel, m_secondQuickZoomValueLabel, m_orientationValueLabel, m_fovValueLabel,
        m_lossyZoomValueLabel, m_losslessZoomValueLabel, m_supportsStabilisationValueLabel, m_stabilisationOnValueLabel,
        m_versionLabel, m_versionValueLabel, m_videoCodecValueLabel;
    std::shared_ptr<TapGestureRecognizer> m_singleTapGesture;
    std::shared_ptr<TapGestureRecognizer> m_doubleTapGesture;
    std::optional<Font> m_mainValueFont;
    std::optional<Font> m_mainValueUnitsFont;
    std::weak_ptr<SettingsOverviewDelegate> m_delegate;
    std::vector<int> m_flashCounts = std::vector<int>(15, 0);

    ObserverToken m_updatedSettingsObservation;
    ObserverToken m_presetNameObservation;
    ObserverToken m_purgeRegistration;
    ObserverToken m_autoCodecObservation; // Auto's codec follows the load
    ObserverToken m_editedSettingsObservation;
    std::shared_ptr<UserSettings> m_observedSettings;
    std::string m_lastPresetName;
    std::string m_shownBitRate; // value and unit, as last written
    std::shared_ptr<NativeResolution> m_lastResolution;
    std::shared_ptr<const CaptureDeviceFormatInfo> m_lastDeviceFormat;
};
