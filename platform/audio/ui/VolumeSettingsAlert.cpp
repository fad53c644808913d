/*
 * Builds the volume alert: a translucent full-screen backdrop with a centred panel that holds a
 * title, a slider tied to the session's output volume and a Done button. `show` keeps at most one
 * alert, remembered weakly in a static, and hosts it in a SystemAlertWindow. `close` drops the
 * volume observation, forgets the alert and closes its window. The slider writes the volume to the
 * session, and the session's `outputVolume` observation moves the slider back on the main queue.
 */
#include "platform/audio/ui/VolumeSettingsAlert.h"

#include "platform/audio/AudioSession.h"
#include "platform/audio/ui/SystemAlertWindow.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"

namespace {

constexpr double PanelWidth = 300;
constexpr double PanelHeight = 140;

std::weak_ptr<VolumeSettingsAlert>& shownAlert()
{
    // Weak, so this record alone does not keep an alert alive; `current` returns null once the
    // alert is gone or closed.
    static std::weak_ptr<VolumeSettingsAlert> alert;
    return alert;
}

}

std::shared_ptr<VolumeSettingsAlert> VolumeSettingsAlert::show(std::shared_ptr<AudioSession> session)
{
    assertMainThread();
    // One volume alert at a time: a second tap brings no second window.
    if (auto shown = current())
        return shown;
    auto alert = std::shared_ptr<VolumeSettingsAlert>(
        new VolumeSettingsAlert(session ? std::move(session) : AudioSession::sharedInstance()));
    alert->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    alert->m_window = SystemAlertWindow::show(alert);
    shownAlert() = alert;
    return alert;
}

std::shared_ptr<VolumeSettingsAlert> VolumeSettingsAlert::current() { return shownAlert().lock(); }

VolumeSettingsAlert::VolumeSettingsAlert(std::shared_ptr<AudioSession> session)
    : m_session(std::move(session))
{
}

VolumeSettingsAlert::~VolumeSettingsAlert() = default;

Slider& VolumeSettingsAlert::volumeSlider()
{
    // `m_slider` is created only in `loadView`, so the view is loaded first to keep this
    // dereference valid.
    loadViewIfNeeded();
    return *m_slider;
}

void VolumeSettingsAlert::close()
{
    assertMainThread();
    // Ends the observation first, so no further volume changes are queued for this alert.
    m_volumeObservation = {};
    // The strong reference keeps the alert alive until `close` returns, and the comparison keeps a
    // stale alert from clearing a newer one.
    auto keep = std::static_pointer_cast<VolumeSettingsAlert>(shared_from_this());
    if (shownAlert().lock() == keep)
        shownAlert().reset();
    // Moving the window out makes a second `close` skip the window entirely.
    if (auto window = std::move(m_window))
        SystemAlertWindow::close(window);
}

void VolumeSettingsAlert::loadView()
{
    auto root = View::create(Rect(0, 0, 400, 300));
    root->setBackgroundColor(Color::white(0, 0.45));
    m_panel = View::create(Rect(0, 0, PanelWidth, PanelHeight));
    m_panel->setBackgroundColor(Color::white(0.12, 0.96));
    m_panel->layer().setCornerRadius(12);
    root->addSubview(m_panel);

    m_titleLabel = Label::create(Rect(0, 14, PanelWidth, 24));
    m_titleLabel->setText(Strings::localized("Volume"));
    m_titleLabel->setFont(Font::systemFont(17));
    m_titleLabel->setTextColor(Color::whiteColor());
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_panel->addSubview(m_titleLabel);

    m_slider = Slider::create(Rect(24, 50, PanelWidth - 48, 34));
    m_slider->setAccessibilityIdentifier("volume.slider");
    m_slider->setValue(m_session->outputVolume());
    // The slider's target holds the session weakly; once the session is gone, moves are ignored,
    // and a failed set is only logged while the slider keeps its position.
    std::weak_ptr<AudioSession> weakSession = m_session;
    m_slider->addTarget(ControlEventValueChanged, [weakSession](Control& sender, const Event*) {
        auto session = weakSession.lock();
        if (!session)
            return;
        if (auto set = session->setOutputVolume(float(static_cast<Slider&>(sender).value())); set.isError())
            BREADCRUMB("%@", set.error());
    });
    m_panel->addSubview(m_slider);

    m_doneButton = Button::create(ButtonType::System, Rect(0, PanelHeight - 44, PanelWidth, 44));
    m_doneButton->setAccessibilityIdentifier("volume.done");
    m_doneButton->setTitle(Strings::localized("Done"), ControlStateNormal);
    // Bound weakly, so the button's action does not keep the alert alive through its own view.
    auto weak = weakFrom(this);
    m_doneButton->addTarget(ControlEventTouchUpInside,
        bindWeak(weak, [](VolumeSettingsAlert& self, Control&, const Event*) { self.close(); }));
    m_panel->addSubview(m_doneButton);

    // The change is applied on the main queue and skipped while the user drags the slider, so a
    // drag in progress is not jumped back.
    m_volumeObservation = m_session->observe("outputVolume", ObservingOptions::New, [weak](const ObservedChange& change) {
        double volume = change.newValue.value().toDouble();
        DispatchQueue::main()->async([weak, volume] {
            auto self = weak.lock();
            if (self && !self->m_slider->isTracking())
                self->m_slider->setValue(volume);
        });
    });
    setView(root);
}

void VolumeSettingsAlert::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    Rect b = view()->bounds();
    // Centres the panel: bounds of 400 by 300 put it at (50, 80).
    m_panel->setFrame(Rect(b.x() + (b.width() - PanelWidth) / 2, b.y() + (b.height() - PanelHeight) / 2, PanelWidth, PanelHeight));
}
