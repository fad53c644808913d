/*
 * Puts a route button over the whole view and keeps its alpha in step with the session's outputs:
 * route changes hop to the main queue and end in updateRouteButton. A tap runs showOutputList,
 * which shows an alert with one action per output in a system alert window. Every action, the loss
 * of the last external output and the destructor end in closeOutputList. Handlers hold the view
 * only weakly.
 */
#include "platform/audio/ui/VolumeView.h"

#include "platform/audio/AudioSession.h"
#include "platform/audio/ui/SystemAlertWindow.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

namespace {

// Only the built-in speaker and receiver count as built-in; every other port type counts as
// external.
bool isBuiltInOutput(AudioSessionPortType type)
{
    return type == AudioSessionPortType::BuiltInSpeaker || type == AudioSessionPortType::BuiltInReceiver;
}

}

std::shared_ptr<VolumeView> VolumeView::create(const Rect& frame, std::shared_ptr<AudioSession> session)
{
    auto view = std::shared_ptr<VolumeView>(new VolumeView(frame, session ? session : AudioSession::sharedInstance()));
    view->install();
    return view;
}

VolumeView::VolumeView(const Rect& frame, std::shared_ptr<AudioSession> session)
    : View(frame)
    , m_session(std::move(session))
{
}

VolumeView::~VolumeView() { closeOutputList(); }

void VolumeView::install()
{
    m_routeButton = Button::create(ButtonType::Custom, bounds());
    m_routeButton->setAccessibilityIdentifier("audio.route");
    auto weak = weakFrom(this);
    m_routeButton->addTarget(ControlEventTouchUpInside,
        bindWeak(weak, [](VolumeView& self, Control&, const Event*) { self.showOutputList(); }));
    addSubview(m_routeButton);
    m_routeChange = NotificationCenter::defaultCenter().addObserver(
        AudioSessionRouteChangeNotification, m_session, [weak](const Notification&) {
            // The notification may come on any thread; the work goes to main and is skipped if the
            // view is gone by then.
            DispatchQueue::main()->async(bindWeak(weak, [](VolumeView& self) { self.updateRouteButton(); }));
        });
    // The starting alpha is set directly, so the alpha handler hears only later changes.
    m_routeButton->setAlpha(hasExternalOutput() ? 1 : 0);
}

void VolumeView::setShowsRouteButton(bool shows)
{
    m_showsRouteButton = shows;
    m_routeButton->setHidden(!shows);
}

void VolumeView::setRouteButtonImage(std::shared_ptr<const Image> image, unsigned state)
{
    m_routeButton->setImage(std::move(image), state);
}

bool VolumeView::hasExternalOutput() const
{
    for (auto& port : m_session->availableOutputs()) {
        if (!isBuiltInOutput(port.portType()))
            return true;
    }
    return false;
}

void VolumeView::updateRouteButton()
{
    assertMainThread();
    double old = m_routeButton->alpha();
    double alpha = hasExternalOutput() ? 1 : 0;
    // Returning on equal alpha makes the handler fire only on a real change: plugging in a headset
    // gives (0, 1), and a second route change with the same outputs gives nothing.
    if (old == alpha)
        return;
    m_routeButton->setAlpha(alpha);
    if (m_alphaDidChange)
        m_alphaDidChange(old, alpha);
    // A list of outputs that are no longer there would offer nothing to choose.
    if (alpha == 0)
        closeOutputList();
}

void VolumeView::showOutputList()
{
    assertMainThread();
    // Any list already showing is closed first, so at most one output window is open.
    closeOutputList();
    auto outputs = m_session->availableOutputs();
    auto route = m_session->currentRoute();
    // The first output of the current route is the one checked; a route with no outputs gives no
    // UID to match.
    std::string current = route.outputs.empty() ? std::string() : route.outputs.front().UID();
    auto alert = AlertController::create(Strings::localized("Audio Output"), std::nullopt);
    auto weak = weakFrom(this);
    std::weak_ptr<AudioSession> session = m_session;
    for (auto& port : outputs) {
        std::string title = port.portName() + (port.UID() == current ? "  \u2713" : "");
        // Each action holds the session and the view weakly and the port by copy, so the alert
        // keeps neither alive. A failed choice is only passed to BREADCRUMB, and the list closes
        // either way.
        alert->addAction({ title, AlertController::ActionStyle::Default, [weak, session, port] {
                              auto s = session.lock();
                              if (auto chosen = s ? s->setPreferredOutput(port) : ErrorOr<void>(); chosen.isError())
                                  BREADCRUMB("%@", chosen.error());
                              if (auto self = weak.lock())
                                  self->closeOutputList();
                          } });
    }
    alert->addAction({ Strings::localized("Cancel"), AlertController::ActionStyle::Cancel,
        bindWeak(weak, [](VolumeView& self) { self.closeOutputList(); }) });
    m_outputList = alert;
    m_outputListWindow = SystemAlertWindow::show(alert);
}

void VolumeView::closeOutputList()
{
    // The window is moved out of the member before it is closed, so a second call during the close
    // finds nothing to close.
    auto window = std::move(m_outputListWindow);
    m_outputList.reset();
    if (window)
        SystemAlertWindow::close(window);
}

void VolumeView::layoutSubviews()
{
    View::layoutSubviews();
    m_routeButton->setFrame(bounds());
}
