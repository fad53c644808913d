/*
 * Owns the four function controllers and decides which one fills the function container.
 * loadFunctionControllers creates them, gives each a one-bit mask and wires its button to
 * toggleFunctionAtIndex. setCurrentFunctionViewController updates the sequence and memory-slot
 * panels, opens or closes the container, and attaches the new controller's view. The previous view
 * waits in m_leavingFunctionViewControllers. A generation counter, bumped on every change, lets
 * animation completions from an older selection skip their work. The play button's selected state
 * mirrors m_sequencePlayingState, whose bits are set when play starts and cleared by completions
 * or stopAllSequences.
 */
#include "app/recorder/RecorderFunctionSelection.h"

#include "app/core/capture/FocusHelperController.h"
#include "app/recorder/CameraRecorderViewController.h"
#include "app/recorder/ExposureFunctionViewController.h"
#include "app/recorder/FocusFunctionViewController.h"
#include "app/recorder/MemorySlotViewController.h"
#include "app/recorder/SequencePanel.h"
#include "app/recorder/WhiteBalanceFunctionViewController.h"
#include "app/recorder/ZoomFunctionViewController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Button.h"

#include <algorithm>
#include <cctype>

std::shared_ptr<RecorderFunctionSelection> RecorderFunctionSelection::create(
    std::weak_ptr<CameraRecorderViewController> screen, std::shared_ptr<View> functionContainer,
    std::shared_ptr<Button> sequenceControlButton, std::shared_ptr<Button> playSequenceButton)
{
    // The constructor is private, so every instance is held by a shared_ptr, which
    // enable_shared_from_this needs for the weak bindings made below.
    return std::shared_ptr<RecorderFunctionSelection>(new RecorderFunctionSelection(std::move(screen),
        std::move(functionContainer), std::move(sequenceControlButton), std::move(playSequenceButton)));
}

RecorderFunctionSelection::RecorderFunctionSelection(std::weak_ptr<CameraRecorderViewController> screen,
    std::shared_ptr<View> functionContainer, std::shared_ptr<Button> sequenceControlButton,
    std::shared_ptr<Button> playSequenceButton)
    : m_screen(std::move(screen))
    , m_functionContainerView(std::move(functionContainer))
    , m_sequenceControlButton(std::move(sequenceControlButton))
    , m_playSequenceButton(std::move(playSequenceButton))
{
}

void RecorderFunctionSelection::loadFunctionControllers(const std::vector<std::shared_ptr<Button>>& buttons)
{
    // The order fixes each index: 0 exposure, 1 focus, 2 white balance, 3 zoom, matching the
    // button order from build.
    m_functionControllers = { ExposureFunctionViewController::create(), FocusFunctionViewController::create(),
        WhiteBalanceFunctionViewController::create(), ZoomFunctionViewController::create() };
    auto weak = weakFrom(this);
    for (std::size_t i = 0; i < m_functionControllers.size(); ++i) {
        auto& controller = m_functionControllers[i];
        controller->loadViewIfNeeded();
        // Index i gets bit 1u << i, so the masks are 1, 2, 4 and 8, and m_sequencePlayingState can
        // hold all four at once.
        controller->setSequenceIsPlayingBitMask(1u << i);
        // A controller without a matching button gets no button. Buttons beyond the fourth are
        // ignored.
        if (i < buttons.size()) {
            controller->configureWithControlButton(buttons[i]);
            buttons[i]->addTarget(ControlEventTouchUpInside,
                bindWeak(weak,
                    [i](RecorderFunctionSelection& self, Control&, const Event*) { self.toggleFunctionAtIndex(i); }));
        }
    }
}

void RecorderFunctionSelection::removeFunctionView(const std::shared_ptr<FunctionViewController>& controller)
{
    auto screen = m_screen.lock();
    // Nothing happens for a null controller, an expired screen, or a controller that is not a
    // child of the screen. This also makes a second removal of the same controller a no-op.
    if (!controller || !screen || controller->parentViewController() != screen.get())
        return;
    // Detach order: announce the move, take the view out of the container, then drop the child
    // link.
    controller->willMoveToParentViewController(nullptr);
    controller->view()->removeFromSuperview();
    controller->removeFromParentViewController();
}

void RecorderFunctionSelection::showFunctionView(const std::shared_ptr<FunctionViewController>& controller)
{
    auto screen = m_screen.lock();
    if (!screen)
        return;
    // Whatever is still sliding out leaves now.
    for (auto& leaving : std::exchange(m_leavingFunctionViewControllers, {}))
        if (leaving != controller)
            removeFunctionView(leaving);
    // Attaching happens only when the controller is not already a child, for example when a view
    // still sliding out is chosen again.
    if (controller->parentViewController() != screen.get()) {
        screen->addChildViewController(controller);
        auto functionView = controller->view();
        functionView->setTranslatesAutoresizingMaskIntoConstraints(false);
        m_functionContainerView->addSubview(functionView);
        functionView->pinToEdges(*m_functionContainerView);
        // The view is laid out to the container's size before didMoveToParentViewController runs.
        m_functionContainerView->layoutIfNeeded();
        controller->didMoveToParentViewController(screen.get());
    }
    if (auto* helper = screen->existingFocusHelper())
        helper->setFunctionType(static_cast<long>(controller->functionType()));
    controller->setSelected(true);
    controller->shouldShowVisibilityHelper(screen->isShowingVisibilityHelper());
}

void RecorderFunctionSelection::setCurrentFunctionViewController(std::shared_ptr<FunctionViewController> controller)
{
    assertMainThread();
    auto screen = m_screen.lock();
    if (!screen)
        return;
    // Pending layout is applied first, so the animation below starts from the current frames.
    screen->view()->layoutIfNeeded();
    auto old = m_currentFunctionViewController;
    // Choosing the current controller again, or null twice, returns here without bumping the
    // generation.
    if (controller == old)
        return;
    auto generation = ++m_functionSelectionGeneration;
    // The sequence button is enabled exactly while some function is current.
    m_sequenceControlButton->setEnabled(controller != nullptr);
    auto& sequencePanel = screen->sequenceViewController();
    // The sequence panel can be null, and then it is skipped. The new controller still gets the
    // null reference.
    if (sequencePanel)
        sequencePanel->setActiveFunctionController(controller);
    screen->memorySlotViewController()->setActiveFunctionController(controller);
    if (controller)
        controller->setSequenceViewController(sequencePanel);
    screen->showMemorySlotsViewController(controller != nullptr, true);
    if (!controller)
        screen->showSequenceViewController(false, true, nullptr);
    if (old)
        old->setSelected(false);
    // The container's open flag follows the selection. The animation that applies it comes later.
    screen->panels().setFunctionContainerOpen(controller != nullptr);

    // The state changes at once, so a tap during the closing animation is kept.
    m_previousFunctionViewController = old;
    m_currentFunctionViewController = controller;
    auto weak = weakFrom(this);
    if (!controller) {
        // The container slides out with the old view still in it.
        if (old)
            m_leavingFunctionViewControllers.push_back(old);
        screen->updateConstraintsAnimated(
            true, bindWeak(weak, [old, generation](RecorderFunctionSelection& self, bool) {
                // A newer selection has already cleared the container.
                if (self.m_functionSelectionGeneration != generation)
                    return;
                // Removing old from the list first means a later showFunctionView will not try to
                // remove it again.
                std::erase(self.m_leavingFunctionViewControllers, old);
                self.removeFunctionView(old);
            }));
        return;
    }
    // When switching, old is listed and then removed at once by showFunctionView, because it
    // differs from controller.
    if (old)
        m_leavingFunctionViewControllers.push_back(old);
    showFunctionView(controller);
    // The flash is skipped if the screen has gone or another selection followed. A display name of
    // "Focus" shows as "FOCUS" for 0.75 s.
    auto flash = bindWeak(weak, [controller, generation](RecorderFunctionSelection& self) {
        auto screen = self.m_screen.lock();
        if (!screen || self.m_functionSelectionGeneration != generation)
            return;
        std::string name = controller->displayName();
        std::transform(
            name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        screen->showMessageHUDWithString(name, 0.75);
    });
    if (old) {
        // Switching: the container is open already.  The name would only
        // flash under an open sequence panel.
        screen->view()->layoutIfNeeded();
        if (screen->isSequenceViewControllerHidden())
            flash();
        return;
    }
    // Opening from no selection: the name flashes when the container's opening animation
    // completes.
    screen->updateConstraintsAnimated(true, [flash](bool) { flash(); });
}

void RecorderFunctionSelection::toggleFunctionAtIndex(std::size_t index)
{
    // An index past the loaded controllers is ignored.
    if (index >= m_functionControllers.size())
        return;
    auto& controller = m_functionControllers[index];
    // Tapping the current function's button passes null, which closes the container.
    setCurrentFunctionViewController(controller == m_currentFunctionViewController ? nullptr : controller);
}

void RecorderFunctionSelection::playSequencdeControlTapped()
{
    // While any bit is set, the button shows selected and a tap stops everything instead of
    // playing.
    if (m_playSequenceButton->isSelected()) {
        stopAllSequences();
        return;
    }
    bool anyToPlay = false;
    for (auto& controller : m_functionControllers) {
        // Every controller is asked to play, whether or not it reports a sequence; anyToPlay only
        // decides the message below.
        anyToPlay = anyToPlay || controller->hasSequenceToPlay();
        unsigned bit = static_cast<unsigned>(controller->sequenceIsPlayingBitMask());
        // The bit is set before the play call. If a completion runs before
        // playSequenceWithCompletion returns, its bit is already clear afterwards.
        m_sequencePlayingState |= bit;
        updatePlaySequenceButtonState();
        controller->playSequenceWithCompletion(bindWeak(weakFrom(this), [bit](RecorderFunctionSelection& self) {
            self.m_sequencePlayingState &= ~bit;
            self.updatePlaySequenceButtonState();
        }));
    }
    if (auto screen = m_screen.lock(); screen && !anyToPlay)
        screen->showMessageHUDWithString(Strings::localized("No automation ready to play"), 2.0);
}

void RecorderFunctionSelection::stopAllSequences()
{
    for (auto& controller : m_functionControllers)
        controller->stopSequence();
    // The state is zeroed whatever completions are still pending. A completion arriving later
    // clears a bit that is already clear, which changes nothing.
    m_sequencePlayingState = 0;
    updatePlaySequenceButtonState();
}

void RecorderFunctionSelection::updatePlaySequenceButtonState()
{
    m_playSequenceButton->setSelected(m_sequencePlayingState != 0);
}
