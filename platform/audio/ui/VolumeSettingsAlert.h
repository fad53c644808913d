#pragma once
// VolumeSettingsAlert: the system volume alert — the audio session's output
// volume on a slider, in a window of its own above all others, closed with
// "Done".  The slider follows volume changes made elsewhere (the hardware
// buttons) while the alert shows.
//
// Threading: main thread only; volume changes from other threads are taken
// to main.

#include "platform/foundation/ObserverToken.h"
#include "platform/ui/ViewController.h"

#include <memory>

class AudioSession;
class Button;
class Label;
class Slider;
class Window;

class VolumeSettingsAlert : public ViewController {
public:
    // Shows the alert over the shared audio session (or `session`) and returns it.
    static std::shared_ptr<VolumeSettingsAlert> show(std::shared_ptr<AudioSession> session = nullptr);
    // The alert that shows now, if any.
    static std::shared_ptr<VolumeSettingsAlert> current();
    ~VolumeSettingsAlert() override;

    Slider& volumeSlider();
    void close();

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::string className() const override { return "VolumeSettingsAlert"; }

private:
    explicit VolumeSettingsAlert(std::shared_ptr<AudioSession> session);

    std::shared_ptr<AudioSession> m_session;
    std::shared_ptr<View> m_panel;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Slider> m_slider;
    std::shared_ptr<Button> m_doneButton;
    std::shared_ptr<Window> m_window;
    ObserverToken m_volumeObservation;
};
