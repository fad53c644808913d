/*
 * Builds a panel of memory buttons in rows of two, with a duration read-out below them, and ties
 * the panel to the active function controller. `viewDidLoad` places one button per slot tag and
 * routes taps and long presses back through weak references. `setActiveFunctionController` swaps
 * the key-value observations, so that changes to the duration or to any slot refresh the read-out
 * and the selected states. Such refreshes are handed to the main queue when they come from another
 * thread. `contentSize` uses the same layout constants as `viewDidLoad`, so the reported size
 * matches what is laid out.
 */
#include "app/recorder/MemorySlotViewController.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LongPressGestureRecognizer.h"

#include <algorithm>

namespace {
constexpr double ButtonSize = 44;
constexpr double ButtonGap = 6;
constexpr std::size_t ButtonsPerRow = 2;
constexpr double Margin = 5;
constexpr double DurationGap = 4;
constexpr double DurationHeight = 24;

// Ceiling division with at least one row. For example, 4 buttons give 2 rows, 5 give 3, and 0
// still give 1.
std::size_t rowCount(std::size_t buttons)
{
    return std::max<std::size_t>(1, (buttons + ButtonsPerRow - 1) / ButtonsPerRow);
}
// With two buttons per row: 2 × 44 + 6 = 94 points.
double buttonsWidth()
{
    return ButtonsPerRow * ButtonSize + (ButtonsPerRow - 1) * ButtonGap;
}
// For four buttons: 5 + 2 × 44 + 1 × 6 + 4 = 103 points from the top.
double durationTop(std::size_t buttons)
{
    auto rows = static_cast<double>(rowCount(buttons));
    return Margin + rows * ButtonSize + (rows - 1) * ButtonGap + DurationGap;
}
}

std::shared_ptr<MemorySlotViewController> MemorySlotViewController::create(std::vector<int> slotTags)
{
    return std::shared_ptr<MemorySlotViewController>(new MemorySlotViewController(std::move(slotTags)));
}

MemorySlotViewController::MemorySlotViewController(std::vector<int> slotTags)
    : m_slotTags(std::move(slotTags))
{
}

MemorySlotViewController::~MemorySlotViewController()
{
    removeObservers();
}

const std::vector<std::shared_ptr<Button>>& MemorySlotViewController::memorySlotButtons()
{
    // Loads the view first, so the buttons and label exist even before the panel is shown.
    loadViewIfNeeded();
    return m_memorySlotButtons;
}

const std::shared_ptr<Label>& MemorySlotViewController::durationLabel()
{
    loadViewIfNeeded();
    return m_durationLabel;
}

void MemorySlotViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    auto panel = view();
    // Handlers hold the controller weakly. The buttons live in the controller's view, so a strong
    // capture would form a cycle.
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    for (std::size_t i = 0; i < m_slotTags.size(); ++i) {
        int tag = m_slotTags[i];
        // Column is i % 2 and row is i / 2. For example, i = 3 lands at x = y = 5 + 50 = 55.
        double x = Margin + static_cast<double>(i % ButtonsPerRow) * (ButtonSize + ButtonGap);
        double y = Margin + static_cast<double>(i / ButtonsPerRow) * (ButtonSize + ButtonGap);
        auto button = Button::create(ButtonType::Custom, { x, y, ButtonSize, ButtonSize });
        button->setTag(tag);
        button->setAccessibilityIdentifier("memory." + std::to_string(tag));
        button->addTarget(ControlEventTouchUpInside, [weakSelf](Control& sender, const Event*) {
            if (auto self = weakSelf.lock())
                static_cast<MemorySlotViewController&>(*self).memorySlotButtonPressed(static_cast<Button&>(sender));
        });
        button->addGestureRecognizer(LongPressGestureRecognizer::create([weakSelf](GestureRecognizer& recognizer) {
            if (auto self = weakSelf.lock())
                static_cast<MemorySlotViewController&>(*self).memorySlotButtonLongPress(
                    static_cast<LongPressGestureRecognizer&>(recognizer));
        }));
        panel->addSubview(button);
        m_memorySlotButtons.push_back(button);
    }
    // The read-out under the buttons: the bottom of the panel, where its swipe band lies.
    m_durationLabel = Label::create({ Margin, durationTop(m_slotTags.size()), buttonsWidth(), DurationHeight });
    m_durationLabel->setBackgroundColor(Color::clearColor());
    m_durationLabel->setTextAlignment(TextAlignment::Center);
    m_durationLabel->setAccessibilityIdentifier("memory.duration");
    panel->addSubview(m_durationLabel);
    configureView();
}

Size MemorySlotViewController::contentSize() const
{
    // For four buttons: width 2 × 5 + 94 = 104 and height 103 + 24 + 5 = 132.
    return { 2 * Margin + buttonsWidth(), durationTop(m_slotTags.size()) + DurationHeight + Margin };
}

void MemorySlotViewController::configureView()
{
    for (auto& button : m_memorySlotButtons) {
        // One point right and down; the negative right inset keeps the title's width.
        button->setTitleEdgeInsets({ 1, 1, 0, -1 });
        button->titleLabel().setFont(AppearanceHelper::regularCondFontOfSize(15).value_or(Font::systemFont(15)));
        // The title is the localised "M" format filled with the button's tag.
        button->setTitle(format(Strings::localized("M%ld"), static_cast<long>(button->tag())), ControlStateNormal);
        button->setTitleColor(AppearanceHelper::whiteTextColor(), ControlStateNormal);
        button->setTitleColor(AppearanceHelper::orangeTextColor(), ControlStateSelected);
    }
    m_durationLabel->setFont(AppearanceHelper::regularCondFontOfSize(15).value_or(Font::systemFont(15)));
    m_durationLabel->setTextColor(AppearanceHelper::whiteTextColor());
    // With no active controller the read-out shows zero.
    updateDurationLabelWithDuration(m_activeFunctionController ? m_activeFunctionController->memorySlotDuration() : 0);
}

void MemorySlotViewController::shouldShowVisibilityHelper(bool)
{
    // A shadow of the text itself: a layer shadow here would darken the whole box.
    durationLabel()->setShadowColor(AppearanceHelper::blackColor());
    durationLabel()->setShadowOffset({ 0, 0 });
}

void MemorySlotViewController::setActiveFunctionController(std::shared_ptr<FunctionViewController> controller)
{
    // The buttons must exist before `addObservers` runs, because it makes one observation per
    // button; without this, no slot would be observed.
    loadViewIfNeeded();
    // Drops the tokens held for the previous controller before the pointer is replaced.
    if (m_activeFunctionController)
        removeObservers();
    m_activeFunctionController = std::move(controller);
    if (m_activeFunctionController)
        addObservers();
    // Refreshes at once, because the observations ask only for new and old values and so fire on
    // later changes only.
    updateAppearanceForAllMemorySlotButtons();
    updateDurationLabelWithDuration(m_activeFunctionController ? m_activeFunctionController->memorySlotDuration() : 0);
}

void MemorySlotViewController::addObservers()
{
    // A change made on the main thread shows at once; one from another thread is handed to main.
    auto onMain = [weakSelf = weakFrom(this)](std::function<void(MemorySlotViewController&)> work) {
        auto update = bindWeak(weakSelf, std::move(work));
        if (DispatchQueue::main()->isCurrent())
            update();
        else
            DispatchQueue::main()->async(std::move(update));
    };
    m_observations.push_back(m_activeFunctionController->observe(
        "memorySlotDuration", ObservingOptions::New, [onMain](const ObservedChange& change) {
            // Relies on the new value being present, which ObservingOptions::New requests.
            double duration = change.newValue.value().toDouble();
            onMain([duration](MemorySlotViewController& self) { self.updateDurationLabelWithDuration(duration); });
        }));
    for (auto& button : m_memorySlotButtons) {
        // One observation per slot key "memorySlotValues.<tag>". Any slot change refreshes every
        // button, not just its own.
        m_observations.push_back(
            m_activeFunctionController->observe("memorySlotValues." + std::to_string(button->tag()),
                ObservingOptions::New | ObservingOptions::Old, [onMain](const ObservedChange&) {
                    onMain([](MemorySlotViewController& self) { self.updateAppearanceForAllMemorySlotButtons(); });
                }));
    }
}

void MemorySlotViewController::removeObservers()
{
    m_observations.clear();
}

void MemorySlotViewController::updateAppearanceForAllMemorySlotButtons()
{
    // A button is selected exactly while its slot is full. With no controller, all buttons are
    // unselected.
    for (auto& button : m_memorySlotButtons)
        button->setSelected(
            m_activeFunctionController && m_activeFunctionController->isMemorySlotFullAtIndex(button->tag()));
}

void MemorySlotViewController::updateDurationLabelWithDuration(double duration)
{
    // Rounded to whole seconds. For example, 2.6 shows as "3 s".
    durationLabel()->setText(format(Strings::localized("%1.0f s"), duration));
}

void MemorySlotViewController::memorySlotButtonPressed(Button& button)
{
    if (m_activeFunctionController)
        m_activeFunctionController->setOrRecallValuesForMemorySlotAtIndex(button.tag());
}

void MemorySlotViewController::memorySlotButtonLongPress(LongPressGestureRecognizer& recognizer)
{
    // One long press deletes once, when it is recognised.
    if (recognizer.state() != GestureRecognizerState::Began)
        return;
    // The recogniser's view is the button it was attached to, so its tag is the slot index.
    auto view = recognizer.view();
    if (m_activeFunctionController && view)
        m_activeFunctionController->removeValuesForMemorySlotAtIndex(view->tag());
}
