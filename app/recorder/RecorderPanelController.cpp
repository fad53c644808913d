/*
 * Positions and slides the recorder's panels — control panel, function container, memory slots,
 * audio, sequence — and the quick-zoom label through Auto Layout constraints. `makeConstraints`,
 * run once by `create`, builds every constraint and keeps those it later moves. `m_state` records
 * each panel's open or closed position. The place methods turn that state into constants using the
 * interface's margins inside the screen. Show and set methods update state, place, then call
 * `updateConstraintsAnimated` to lay out the root view. Child panel controllers are swapped
 * through `replacePanel`, and the audio and sequence panels are never left open together: one
 * leaves before the other moves in.
 */
#include "app/recorder/RecorderPanelController.h"

#include "app/core/capture/FocusHelperController.h"
#include "app/recorder/CameraRecorderViewController.h"
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/MemorySlotViewController.h"
#include "app/recorder/RecorderMetrics.h"
#include "app/recorder/SequencePanel.h"
#include "app/recorder/SequenceViewControllerDelegate.h"
#include "app/recorder/audio/AudioPanel.h"
#include "app/recorder/audio/AudioViewControllerDelegate.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <optional>

using namespace RecorderMetrics;

namespace {

// Trailing offset of the label from the hexagonal buttons when little room is left: it sits 5
// points past their leading edge.
constexpr double QuickZoomLabelNearConstant = 5;
// Normal offset: 40 points left of the hexagonal buttons.
constexpr double QuickZoomLabelFarConstant = -40;
// Free height, in points, below which the near constant is used.
constexpr double QuickZoomLabelMinimumGap = 30;
// Extra leftward shift applied only when the memory-slot panel is closed without animation.
constexpr double MemorySlotUnanimatedExtraOffset = 20;
// Extra rightward distance beyond the closed audio panel's width and margin.
constexpr double AudioPanelClosedExtraOffset = 50;

PanelPosition position(bool open)
{
    return open ? PanelPosition::Open : PanelPosition::Closed;
}

} // namespace

std::shared_ptr<RecorderPanelController> RecorderPanelController::create(
    std::weak_ptr<CameraRecorderViewController> screen, Views views)
{
    auto panels
        = std::shared_ptr<RecorderPanelController>(new RecorderPanelController(std::move(screen), std::move(views)));
    // Runs before the object is returned, so every stored constraint exists before any place
    // method reads it.
    panels->makeConstraints();
    return panels;
}

RecorderPanelController::RecorderPanelController(std::weak_ptr<CameraRecorderViewController> screen, Views views)
    : m_screen(std::move(screen))
    , m_views(std::move(views))
{
}

void RecorderPanelController::makeConstraints()
{
    auto& interface = *m_views.interface;
    // Returns width and/or height constraints; a `nullopt` skips that axis.
    auto fixedSize = [](View& view, std::optional<double> width, std::optional<double> height) {
        std::vector<std::shared_ptr<LayoutConstraint>> constraints;
        if (width)
            constraints.push_back(view.widthAnchor().constraintEqualToConstant(*width));
        if (height)
            constraints.push_back(view.heightAnchor().constraintEqualToConstant(*height));
        return constraints;
    };
    auto& controlPanel = m_views.controlPanel;
    auto& functionContainer = m_views.functionContainer;
    auto& memorySlots = m_views.memorySlotContainer;
    auto& audio = m_views.audioContainer;
    auto& sequence = m_views.sequenceContainer;
    auto& magnify = m_views.magnifyLabel;
    // Six containers are switched to constraints here; the block and the info button are switched
    // separately below.
    for (auto& container : { functionContainer, memorySlots, audio, sequence, controlPanel, magnify })
        container->setTranslatesAutoresizingMaskIntoConstraints(false);

    // Each panel starts at the constant where it is open against the
    // interface's edge (the sequence panel closed); the loading closes them.
    m_controlPanelTopConstraint = controlPanel->topAnchor().constraintEqualTo(interface.topAnchor(), 0);
    // The control panel spans between the two side columns.
    LayoutConstraint::activate({ m_controlPanelTopConstraint,
        controlPanel->leadingAnchor().constraintEqualTo(interface.leadingAnchor(), SideColumnWidth),
        controlPanel->trailingAnchor().constraintEqualTo(interface.trailingAnchor(), -SideColumnWidth) });
    LayoutConstraint::activate(fixedSize(*controlPanel, std::nullopt, ControlPanelHeight));
    auto& block = m_views.controlPanelBlock;
    block->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The block fills the control panel below its header strip: 100 − 40 leaves 60 points.
    LayoutConstraint::activate({ block->topAnchor().constraintEqualTo(controlPanel->topAnchor(), HeaderHeight),
        block->bottomAnchor().constraintEqualTo(controlPanel->bottomAnchor()),
        block->leadingAnchor().constraintEqualTo(controlPanel->leadingAnchor()),
        block->trailingAnchor().constraintEqualTo(controlPanel->trailingAnchor()) });
    auto& info = m_views.infoButton;
    info->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The info button is 44 × 44, 16 points in from the block's trailing edge and centred
    // vertically.
    LayoutConstraint::activate({ info->trailingAnchor().constraintEqualTo(block->trailingAnchor(), -16),
        info->centerYAnchor().constraintEqualTo(block->centerYAnchor()) });
    LayoutConstraint::activate(fixedSize(*info, 44, 44));

    // interface.bottom = container.bottom + constant: a larger constant lifts the container.
    m_functionContainerBottomConstraint = LayoutConstraint::create(m_views.interface, LayoutAttribute::Bottom,
        LayoutRelation::Equal, functionContainer, LayoutAttribute::Bottom, 1, FunctionContainerBottomInset);
    LayoutConstraint::activate({ m_functionContainerBottomConstraint,
        functionContainer->leadingAnchor().constraintEqualTo(interface.leadingAnchor(), SideColumnWidth),
        functionContainer->trailingAnchor().constraintEqualTo(interface.trailingAnchor(), -SideColumnWidth) });
    LayoutConstraint::activate(fixedSize(*functionContainer, std::nullopt, FunctionContainerHeight));

    // The memory-slot panel's size is its contents' (set when it is embedded): it
    // stays within the left column, clear of the inspection window and the sequence drawer.
    m_memorySlotViewLeftConstraint = memorySlots->leftAnchor().constraintEqualTo(interface.leftAnchor(), 0);
    // Only the left edge and top are fixed; width and height come from the embedded panel.
    LayoutConstraint::activate({ m_memorySlotViewLeftConstraint,
        memorySlots->topAnchor().constraintEqualTo(interface.topAnchor(), SidePanelTop) });

    // interface.right = container.right + constant: a negative constant pushes the panel out to the right.
    m_audioControllerRightConstraint = LayoutConstraint::create(
        m_views.interface, LayoutAttribute::Right, LayoutRelation::Equal, audio, LayoutAttribute::Right, 1, 0);
    LayoutConstraint::activate(
        { m_audioControllerRightConstraint, audio->topAnchor().constraintEqualTo(interface.topAnchor(), SidePanelTop),
            audio->bottomAnchor().constraintEqualTo(interface.bottomAnchor(), -SidePanelBottomInset) });
    LayoutConstraint::activate(fixedSize(*audio, AudioContainerWidth, std::nullopt));

    // The sequence panel starts beyond the right edge; it ends above the open function container.
    double width = interface.bounds().width();
    // Left edge at the interface's width, i.e. just past its right edge. The width, floored at 0,
    // is the interface width minus the open constant, so an open panel reaches exactly the right
    // edge. For example, 800 − 300 = 500. The bottom stays 150 points up, above the open function
    // container.
    m_sequenceViewLeftConstraint = sequence->leftAnchor().constraintEqualTo(interface.leftAnchor(), width);
    m_sequenceContainerWidth
        = sequence->widthAnchor().constraintEqualToConstant(std::max(0.0, width - SequencePanelOpenConstant));
    LayoutConstraint::activate({ m_sequenceViewLeftConstraint, m_sequenceContainerWidth,
        sequence->topAnchor().constraintEqualTo(interface.topAnchor(), HeaderHeight),
        sequence->bottomAnchor().constraintEqualTo(
            interface.bottomAnchor(), -(FunctionContainerHeight + FunctionContainerBottomInset)) });

    // The quick-zoom factor sits below the header, left of the hexagonal buttons.
    m_quickZoomLabelTrailingConstraint = magnify->trailingAnchor().constraintEqualTo(
        m_views.mainHexButtons->leadingAnchor(), QuickZoomLabelFarConstant);
    LayoutConstraint::activate({ m_quickZoomLabelTrailingConstraint,
        magnify->topAnchor().constraintEqualTo(interface.topAnchor(), QuickZoomLabelTop) });
    LayoutConstraint::activate(fixedSize(*magnify, QuickZoomLabelWidth, QuickZoomLabelHeight));
}

// Layout.

double RecorderPanelController::leftMarginToInterface() const
{
    // Margins describe the interface's position inside the screen view, read from current frames.
    return m_views.interface->frame().x();
}

double RecorderPanelController::topMarginToInterface() const
{
    return m_views.interface->frame().y();
}

double RecorderPanelController::rightMarginToInterface() const
{
    // For example, screen 900 wide and interface 800 wide at x 40 give a right margin of 60.
    return m_views.screen->frame().width() - m_views.interface->frame().width() - leftMarginToInterface();
}

double RecorderPanelController::bottomMarginToInterface() const
{
    auto& screen = *m_views.screen;
    // Includes the safe-area bottom inset, so a closed function container clears it too.
    return screen.safeAreaInsets().bottom
        + (screen.frame().height() - m_views.interface->frame().height() - topMarginToInterface());
}

void RecorderPanelController::screenDidLayout(double width)
{
    // The window can change size after loading.
    m_sequenceContainerWidth->setConstant(
        std::max(0.0, m_views.interface->bounds().width() - SequencePanelOpenConstant));
    if (isSequenceViewControllerHidden())
        m_sequenceViewLeftConstraint->setConstant(width);
}

void RecorderPanelController::updateConstraintsAnimated(bool animated, std::function<void(bool)> completion)
{
    assertMainThread();
    auto root = m_views.screen;
    // Only lays out constraint changes already made. Animated, the completion goes to the
    // animation; otherwise it runs at once with true.
    if (animated) {
        View::animate(
            PanelAnimationDuration, [root] { root->layoutIfNeeded(); }, std::move(completion));
        return;
    }
    root->layoutIfNeeded();
    if (completion)
        completion(true);
}

void RecorderPanelController::updateQuickZoomLabelConstraint()
{
    // The free height between the control panel, where its constraint puts it, and the audio panel.
    double gap = m_views.audioContainer->frame().y()
        - (m_controlPanelTopConstraint->constant() + topMarginToInterface() + m_views.controlPanel->frame().height());
    m_quickZoomLabelTrailingConstraint->setConstant(
        gap < QuickZoomLabelMinimumGap ? QuickZoomLabelNearConstant : QuickZoomLabelFarConstant);
}

void RecorderPanelController::placeControlPanel()
{
    bool open = m_state.controlPanel == PanelPosition::Open;
    // Closed, the panel is raised by its height plus the top margin, entirely above the screen.
    // For example, margin 20 and height 100 give −120.
    m_controlPanelTopConstraint->setConstant(
        open ? 0 : -(topMarginToInterface() + m_views.controlPanel->bounds().height()));
}

void RecorderPanelController::placeFunctionContainer()
{
    bool open = m_state.functionContainer == PanelPosition::Open;
    // Open, the constant is the one captured at load plus the bottom margin. Closed, the container
    // sits below the screen by its height plus the margin.
    m_functionContainerBottomConstraint->setConstant(open
            ? m_functionContainerBottomConstraintInitialValue + bottomMarginToInterface()
            : -(bottomMarginToInterface() + m_views.functionContainer->bounds().height()));
}

void RecorderPanelController::placeMemorySlots()
{
    auto screen = m_screen.lock();
    auto* panel = screen ? screen->memorySlotViewController() : nullptr;
    // Prefers the loaded panel's own width over the container's. Example: width 150 and right
    // margin 60 give −210 closed, or −230 when closed at once.
    double width = panel && panel->isViewLoaded() ? panel->view()->bounds().width()
                                                  : m_views.memorySlotContainer->bounds().width();
    double constant = m_state.memorySlots == PanelPosition::Open ? 0 : -(rightMarginToInterface() + width);
    if (m_state.memorySlots == PanelPosition::Closed && m_state.memorySlotsClosedAtOnce)
        constant -= MemorySlotUnanimatedExtraOffset;
    m_memorySlotViewLeftConstraint->setConstant(constant);
}

void RecorderPanelController::placeSequencePanel()
{
    // Closed, the left edge sits at the screen's width, just off the right.
    m_sequenceViewLeftConstraint->setConstant(
        m_state.sequencePanel == PanelPosition::Open ? SequencePanelOpenConstant : m_views.screen->bounds().width());
}

void RecorderPanelController::placeAudioPanel()
{
    double width = m_views.audioContainer->bounds().width();
    // Example closed constant: width 354, margin 60 and extra 50 give −464.
    if (auto controller = std::dynamic_pointer_cast<ViewController>(m_audioController);
        controller && controller->isViewLoaded())
        width = controller->view()->bounds().width();
    m_audioControllerRightConstraint->setConstant(m_state.audioPanel == PanelPosition::Open
            ? 0
            : -(width + rightMarginToInterface() + AudioPanelClosedExtraOffset));
}

// The control panel and the function container.

void RecorderPanelController::showControlPanel(bool show, bool animated)
{
    // Ordered so that the window's label constraints and the quick-zoom label, both dependent on
    // the control panel's constant, are recomputed before the shared layout pass.
    m_views.controlPanelButton->setSelected(show);
    m_state.controlPanel = position(show);
    placeControlPanel();
    if (auto screen = m_screen.lock())
        if (auto* helper = screen->existingFocusHelper())
            helper->adjustInfoConstraints();
    updateQuickZoomLabelConstraint();
    updateConstraintsAnimated(animated, nullptr);
}

void RecorderPanelController::closeFunctionContainerAtLoad()
{
    // Captures the constant set in `makeConstraints` (10) before the first close. Layout runs
    // first so the container's height and margins are known for the closed offset.
    m_functionContainerBottomConstraintInitialValue = m_functionContainerBottomConstraint->constant();
    m_views.screen->layoutIfNeeded();
    setFunctionContainerOpen(false);
}

void RecorderPanelController::setFunctionContainerOpen(bool open)
{
    m_state.functionContainer = position(open);
    placeFunctionContainer();
}

// The memory-slot panel.

void RecorderPanelController::showMemorySlotsViewController(bool show, bool animated)
{
    // Pending layout is flushed first, so bounds are current and earlier changes do not join this
    // animation.
    m_views.screen->layoutIfNeeded();
    m_state.memorySlots = position(show);
    // The screen never opens the panel without animation.
    m_state.memorySlotsClosedAtOnce = !show && !animated;
    placeMemorySlots();
    if (auto screen = m_screen.lock())
        if (auto* helper = screen->existingFocusHelper())
            helper->adjustInfoConstraints();
    updateConstraintsAnimated(animated, nullptr);
}

// Attaching panels.

void RecorderPanelController::embedPanel(const std::shared_ptr<ViewController>& panel, View& container)
{
    // Containment order: add the child, add and pin its view, then notify it. Without a screen
    // nothing is embedded.
    auto screen = m_screen.lock();
    if (!screen)
        return;
    screen->addChildViewController(panel);
    auto panelView = panel->view();
    container.addSubview(panelView);
    panelView->pinToEdges(container);
    panel->didMoveToParentViewController(screen.get());
}

template <typename Panel, typename Delegate>
void RecorderPanelController::replacePanel(
    std::shared_ptr<Panel>& slot, std::shared_ptr<Panel> panel, std::shared_ptr<Delegate> delegate, View& container)
{
    // Swaps the slot. The old panel loses its delegate and is detached only if this screen is its
    // parent. A new non-null panel gets the screen as delegate and is embedded when it is a view
    // controller.
    auto screen = m_screen.lock();
    if (auto old = std::exchange(slot, panel)) {
        old->setDelegate({});
        if (auto controller = std::dynamic_pointer_cast<ViewController>(old);
            controller && screen && controller->parentViewController() == screen.get()) {
            controller->willMoveToParentViewController(nullptr);
            controller->view()->removeFromSuperview();
            controller->removeFromParentViewController();
        }
    }
    if (!panel)
        return;
    panel->setDelegate(delegate);
    if (auto controller = std::dynamic_pointer_cast<ViewController>(panel))
        embedPanel(controller, container);
}

// The sequence panel.

void RecorderPanelController::setSequenceViewController(std::shared_ptr<SequencePanel> panel)
{
    auto screen = m_screen.lock();
    // The same panel, or a gone screen, changes nothing.
    if (!screen || panel == m_sequenceViewController)
        return;
    replacePanel(m_sequenceViewController, panel, std::static_pointer_cast<SequenceViewControllerDelegate>(screen),
        *m_views.sequenceContainer);
    auto& button = *m_views.sequenceControlButton;
    // Without a panel nothing can be open.
    if (!panel) {
        m_state.sequencePanel = PanelPosition::Closed;
        placeSequencePanel();
        button.setSelected(false);
    }
    // The control button and the disabled view are shown only while a panel exists.
    button.setHidden(!panel);
    m_views.disabledSequenceView->setHidden(!panel);
    if (!panel)
        return;
    // A new panel is dimmed to 0.8 while the visibility helper is showing.
    if (auto controller = std::dynamic_pointer_cast<ViewController>(panel);
        controller && screen->isShowingVisibilityHelper())
        controller->view()->setAlpha(0.8);
    auto& current = screen->currentFunctionViewController();
    // The panel and the current function controller are linked both ways.
    panel->setActiveFunctionController(current);
    if (current)
        current->setSequenceViewController(panel);
    // A panel arriving while the drawer is closed has its options drawer closed at once.
    if (isSequenceViewControllerHidden())
        panel->closeOptionsDraw(false, nullptr);
}

void RecorderPanelController::showSequenceViewController(bool show, bool animated, std::function<void()> completion)
{
    m_views.screen->layoutIfNeeded();
    // Layout is flushed, then a missing panel on show just lets the caller continue.
    if (show && !m_sequenceViewController) {
        // No panel to slide in: it stays closed and the caller goes on.
        if (completion)
            completion();
        return;
    }
    m_views.sequenceControlButton->setSelected(show);
    auto weak = weakFrom(this);
    if (show) {
        // Remembered so the audio panel can come back once the sequence panel closes. Each later
        // step reaches this object weakly, so the chain stops if it is destroyed.
        m_wasShowingAudioMeter = !isAudioControllerHidden();
        auto open = bindWeak(weak, [animated, completion](RecorderPanelController& self) {
            if (auto panel = self.m_sequenceViewController)
                panel->willShow();
            self.m_state.sequencePanel = PanelPosition::Open;
            self.placeSequencePanel();
            self.updateConstraintsAnimated(
                animated, bindWeak(weakFrom(&self), [completion](RecorderPanelController& self, bool) {
                    if (auto panel = self.m_sequenceViewController)
                        panel->openOptionsDraw(true, nullptr);
                    if (completion)
                        completion();
                }));
        });
        // The two panels are never open together: the audio panel leaves first.
        if (m_wasShowingAudioMeter)
            m_audioController->hide(true, true, open);
        else
            open();
        return;
    }
    auto panel = m_sequenceViewController;
    // Hiding an absent or already hidden panel returns at once.
    if (!panel || isSequenceViewControllerHidden())
        return;
    panel->willHide();
    // The options drawer closes first, then the panel slides out, then a remembered audio panel
    // returns.
    panel->closeOptionsDraw(true, bindWeak(weak, [animated, completion](RecorderPanelController& self, bool) {
        self.m_state.sequencePanel = PanelPosition::Closed;
        self.placeSequencePanel();
        self.updateConstraintsAnimated(
            animated, bindWeak(weakFrom(&self), [completion](RecorderPanelController& self, bool) {
                if (self.m_wasShowingAudioMeter && self.m_audioController) {
                    // The audio panel comes back as it left, its options pane retracted.
                    self.m_wasShowingAudioMeter = false;
                    self.m_audioController->show(true, false, completion);
                } else if (completion) {
                    completion();
                }
            }));
    }));
}

// The audio panel.

void RecorderPanelController::setAudioController(std::shared_ptr<AudioPanel> panel)
{
    auto screen = m_screen.lock();
    // A gone screen, or the same panel, changes nothing.
    if (!screen || panel == m_audioController)
        return;
    replacePanel(m_audioController, panel, std::static_pointer_cast<AudioViewControllerDelegate>(screen),
        *m_views.audioContainer);
    if (!panel) {
        // Without a panel nothing can be open.
        m_wasShowingAudioMeter = false;
        showAudioMeter(false, false, nullptr);
        return;
    }
    // Attached after the splash has gone: the panel has missed its start.
    if (screen->isViewLoaded() && !screen->splashController())
        panel->start();
}

bool RecorderPanelController::isAudioOptionsHidden() const
{
    // Counts as hidden when the audio panel is hidden, absent, or reports its options hidden.
    return isAudioControllerHidden() || !m_audioController || m_audioController->audioOptionsHidden();
}

void RecorderPanelController::showAudioMeter(bool show, bool animated, std::function<void()> completion)
{
    m_views.screen->layoutIfNeeded();
    // Without a panel there is nothing to bring out.
    m_state.audioPanel = position(show && m_audioController);
    placeAudioPanel();
    updateQuickZoomLabelConstraint();
    // Adapts the caller's plain completion to the layout's bool-taking one.
    updateConstraintsAnimated(animated, [completion = std::move(completion)](bool) {
        if (completion)
            completion();
    });
}

void RecorderPanelController::audioPanelWantsToShow(bool animated, std::function<void()> completion)
{
    // When audio is already out or the sequence panel is closed, audio is shown directly.
    // Otherwise the sequence panel slides out first and audio follows in its completion.
    if (!isAudioControllerHidden() || isSequenceViewControllerHidden()) {
        showAudioMeter(true, animated, std::move(completion));
        return;
    }
    showSequenceViewController(false, true,
        bindWeak(weakFrom(this), [animated, completion = std::move(completion)](RecorderPanelController& self) {
            self.showAudioMeter(true, animated, completion);
        }));
}
