/*
 * Runs the sequence panel. On the left is a drawer with the function header, step buttons and save
 * and load controls. On the right is a table that lists either the active function's steps
 * (Creation and Save modes) or its saved sequences from the database (Load mode). Saved sequences
 * are cached in m_realmDataSource: realmDataSource() fills the cache lazily, and a database or
 * function change drops it so refreshSequenceTable rebuilds rows, hint and button states. A drag
 * keeps its own row-to-index map and writes the move only when it ends. layoutPanel computes every
 * frame by hand from three offsets that other methods change and then animate.
 */
#include "app/recorder/SequenceViewController.h"

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/RealmSequence.h"
#include "app/core/model/RealmSequenceStep.h"
#include "app/core/model/SequenceStep.h"
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/RealmSequenceCell.h"
#include "app/recorder/SequenceCell.h"
#include "app/recorder/SequenceViewControllerDelegate.h"
#include "app/services/AnalyticsLogger.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/store/Store.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// When open, the drawer's left edge sits this far in from the panel's left.
constexpr double PanelLeftInset = 40;
constexpr double Gap = 8;
constexpr double Margin = 12;
// Both headers share this band at the top of the drawer. The step buttons start below it.
constexpr double HeaderHeight = 76;
constexpr double ButtonHeight = 40;
constexpr double SaveBoxHeight = 52;
constexpr double LayoutDuration = 0.25;

std::string upper(std::string text)
{
    // Each byte is cast to unsigned char, so bytes above 127 are not handed to toupper as negative
    // values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

Font fontOr(std::optional<Font> font, double size) { return font.value_or(Font::systemFont(size)); }

std::shared_ptr<Button> makeTextButton(const std::string& title, const std::string& identifier)
{
    auto button = Button::create(ButtonType::Custom);
    button->setTitle(title, ControlStateNormal);
    // A disabled button's title fades to 30%, which is how the disabled step and save buttons read
    // as off.
    button->setTitleColor(AppearanceHelper::whiteTextColor().withAlpha(0.3), ControlStateDisabled);
    button->setAccessibilityIdentifier(identifier);
    return button;
}

}

std::shared_ptr<SequenceViewController> SequenceViewController::create()
{
    return std::shared_ptr<SequenceViewController>(new SequenceViewController());
}

SequenceViewController::~SequenceViewController() = default;

std::shared_ptr<SequenceViewController> SequenceViewController::self()
{
    return std::static_pointer_cast<SequenceViewController>(shared_from_this());
}

std::shared_ptr<VideoCaptureSessionManager> SequenceViewController::sessionManager() const
{
    return VideoCaptureSessionManager::sharedManager();
}

// MARK: Building

void SequenceViewController::loadView()
{
    // This is only a starting size. layoutPanel recomputes every frame from the bounds the view
    // ends up with.
    auto root = View::create(Rect(0, 0, 800, 400));
    root->setBackgroundColor(Color::clearColor());
    setView(root);
    // The table area must be built first. It creates the default, confirm and decline buttons,
    // which buildDrawer puts in m_buttons and wires to actions, and the drawer added afterwards
    // sits above the table area.
    buildTableArea();
    buildDrawer();
}

void SequenceViewController::buildDrawer()
{
    m_optionsDraw = View::create();
    m_optionsDraw->setBackgroundColor(AppearanceHelper::offBlackColor());
    m_optionsDraw->layer().setCornerRadius(6);
    m_optionsDraw->setClipsToBounds(true);
    m_optionsDraw->setAccessibilityIdentifier("sequence.drawer");
    view()->addSubview(m_optionsDraw);

    m_creationHeader = View::create();
    m_functionLabel = Label::create();
    m_functionLabel->setTextAlignment(TextAlignment::Center);
    m_onOffSegmentedControl = SegmentedControl::create({ "Off", "On" });
    // The switch starts at On until a function controller sets it from its own state.
    m_onOffSegmentedControl->setSelectedSegmentIndex(1);
    m_onOffSegmentedControl->setAccessibilityIdentifier("sequence.switch");
    // Automation taps a segment by the name of its half.
    for (auto* name : { "sequence.off", "sequence.on" }) {
        auto half = View::create();
        half->setUserInteractionEnabled(false);
        half->setAccessibilityIdentifier(name);
        m_onOffSegmentedControl->addSubview(half);
    }
    m_creationHeader->addSubview(m_functionLabel);
    m_creationHeader->addSubview(m_onOffSegmentedControl);
    m_optionsDraw->addSubview(m_creationHeader);

    m_loadHeader = View::create();
    m_loadViewTitleLabel = Label::create();
    m_loadViewTitleLabel->setTextAlignment(TextAlignment::Center);
    m_cancelLoadButton = makeTextButton("Cancel", "sequence.cancel");
    m_loadHeader->addSubview(m_loadViewTitleLabel);
    m_loadHeader->addSubview(m_cancelLoadButton);
    m_optionsDraw->addSubview(m_loadHeader);

    m_addButton = makeTextButton("Add", "sequence.add");
    m_waitButton = makeTextButton("Wait", "sequence.wait");
    m_resetButton = makeTextButton("Reset", "sequence.reset");
    for (auto& button : { m_addButton, m_waitButton, m_resetButton }) {
        button->layer().setBorderColor(AppearanceHelper::whiteColor().withAlpha(0.35));
        button->layer().setBorderWidth(1);
        button->layer().setCornerRadius(4);
        m_optionsDraw->addSubview(button);
    }
    m_saveSequenceButton = makeTextButton("Save", "sequence.save");
    m_saveSequenceButton->setTitleColor(AppearanceHelper::orangeTextColor(), ControlStateSelected);
    m_saveSequenceButton->layer().setBorderColor(AppearanceHelper::orangeColor().withAlpha(0.8));
    m_saveSequenceButton->layer().setBorderWidth(1);
    m_saveSequenceButton->layer().setCornerRadius(4);
    m_optionsDraw->addSubview(m_saveSequenceButton);
    m_loadSequenceButton = makeTextButton("0", "sequence.load");
    m_loadSequenceButton->setTitleColor(AppearanceHelper::orangeTextColor(), ControlStateSelected);
    m_loadSequenceButton->layer().setBorderColor(AppearanceHelper::whiteColor().withAlpha(0.35));
    m_loadSequenceButton->layer().setBorderWidth(1);
    m_loadSequenceButton->layer().setCornerRadius(ButtonHeight / 2);
    m_optionsDraw->addSubview(m_loadSequenceButton);
    // The count on the load button needs a word beside it to read as "saved sequences".
    m_loadCaptionLabel = Label::create();
    m_loadCaptionLabel->setTextAlignment(TextAlignment::Right);
    m_loadCaptionLabel->setUserInteractionEnabled(false);
    m_optionsDraw->addSubview(m_loadCaptionLabel);

    // configureView styles fonts and title colours through this list.
    m_buttons = { m_addButton, m_waitButton, m_resetButton, m_cancelLoadButton, m_saveSequenceButton,
        m_loadSequenceButton, m_defaultSaveTitleButton, m_confirmSaveButton, m_declineSaveButton };

    auto weak = weakFrom(this);
    // Wraps a member function in a target that holds the controller weakly. The buttons do not
    // keep the panel alive, and a tap after it is gone does nothing.
    auto action = [weak](void (SequenceViewController::*method)()) {
        return [weak, method](Control&, const Event*) {
            if (auto self = weak.lock())
                ((*self).*method)();
        };
    };
    m_addButton->addTarget(ControlEventTouchUpInside, action(&SequenceViewController::addSequenceFunction));
    m_waitButton->addTarget(ControlEventTouchUpInside, action(&SequenceViewController::addSequenceWait));
    m_resetButton->addTarget(ControlEventTouchUpInside, action(&SequenceViewController::clearAllSequenceSteps));
    m_onOffSegmentedControl->addTarget(ControlEventValueChanged, action(&SequenceViewController::toggleSequence));
    m_loadSequenceButton->addTarget(ControlEventTouchUpInside, action(&SequenceViewController::loadSequenceButtonTapped));
    m_cancelLoadButton->addTarget(
        ControlEventTouchUpInside, action(&SequenceViewController::cancelLoadSequenceButtonTapped));
    m_saveSequenceButton->addTarget(ControlEventTouchUpInside, action(&SequenceViewController::saveSequenceButtonTapped));
    m_defaultSaveTitleButton->addTarget(
        ControlEventTouchUpInside, action(&SequenceViewController::defaultTitleButtonTapped));
    m_confirmSaveButton->addTarget(ControlEventTouchUpInside, action(&SequenceViewController::confirmSaveButtonTapped));
    m_declineSaveButton->addTarget(ControlEventTouchUpInside, action(&SequenceViewController::declineSaveButtonTapped));
    // Only a swipe that has Ended asks the delegate to hide the panel.
    m_optionsDraw->addGestureRecognizer(SwipeGestureRecognizer::create(SwipeRight, [weak](GestureRecognizer& recognizer) {
        auto self = weak.lock();
        if (self && recognizer.state() == GestureRecognizerState::Ended)
            self->swipeRightGesture();
    }));
}

void SequenceViewController::buildTableArea()
{
    m_tableArea = View::create();
    m_tableArea->setBackgroundColor(AppearanceHelper::blackColor().withAlpha(0.7));
    m_tableArea->layer().setCornerRadius(6);
    m_tableArea->setClipsToBounds(true);
    view()->addSubview(m_tableArea);

    m_tableView = TableView::create();
    m_tableView->setBackgroundColor(Color::clearColor());
    m_tableView->setRowHeight(RowHeight);
    m_tableView->setAccessibilityIdentifier("sequence.table");
    m_tableView->registerCell(SequenceCell::ReuseIdentifier, [] { return SequenceCell::create(); });
    m_tableView->registerCell(RealmSequenceCell::ReuseIdentifier, [] { return RealmSequenceCell::create(); });
    auto me = self();
    // Each aliasing pointer shares ownership with the controller while pointing at one of its
    // interfaces. self() needs the controller to be owned by a shared_ptr already, as create makes
    // it.
    m_tableView->setDataSource(std::shared_ptr<TableViewDataSource>(me, static_cast<TableViewDataSource*>(this)));
    m_tableView->setTableDelegate(std::shared_ptr<TableViewDelegate>(me, static_cast<TableViewDelegate*>(this)));
    m_tableView->setReorderingDelegate(
        std::shared_ptr<TableViewReorderingDelegate>(me, static_cast<TableViewReorderingDelegate*>(this)));
    m_tableArea->addSubview(m_tableView);

    m_infoView = View::create();
    m_infoView->setUserInteractionEnabled(false);
    m_infoLabel = Label::create();
    m_infoLabel->setTextAlignment(TextAlignment::Center);
    m_infoLabel->setNumberOfLines(0);
    m_infoLabel->setAccessibilityIdentifier("sequence.hint");
    m_infoView->addSubview(m_infoLabel);
    m_tableArea->addSubview(m_infoView);

    m_saveTextboxView = View::create();
    m_saveTextboxView->setBackgroundColor(AppearanceHelper::veryVeryDarkGrayColor());
    m_textField = TextField::create();
    m_textField->setAccessibilityIdentifier("sequence.name");
    m_textField->setTextColor(AppearanceHelper::whiteTextColor());
    m_textField->setReturnKeyType(ReturnKeyType::Done);
    m_textField->setDelegate(std::shared_ptr<TextFieldDelegate>(me, static_cast<TextFieldDelegate*>(this)));
    m_defaultSaveTitleButton = makeTextButton("Default", "sequence.default");
    m_defaultSaveTitleButton->setBackgroundColor(AppearanceHelper::veryLightGrayColor());
    m_defaultSaveTitleButton->layer().setCornerRadius(4);
    m_confirmSaveButton = makeTextButton("✓", "sequence.confirm");
    m_declineSaveButton = makeTextButton("✕", "sequence.decline");
    for (auto& v : std::vector<std::shared_ptr<View>> { m_textField, m_defaultSaveTitleButton, m_confirmSaveButton, m_declineSaveButton })
        m_saveTextboxView->addSubview(v);
    m_tableArea->addSubview(m_saveTextboxView);
}

void SequenceViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // Styling runs after both build steps have made every view, and the table is then filled for
    // the current function, if any.
    configureView();
    refreshSequenceTable();
}

void SequenceViewController::configureView()
{
    for (auto& button : m_buttons) {
        button->titleLabel().setFont(fontOr(AppearanceHelper::lightCondFontOfSize(15), 15));
        button->setTitleColor(AppearanceHelper::whiteTextColor(), ControlStateNormal);
    }
    // The loop above set every title white. The default button sits on a light background, so its
    // title is set back to black.
    m_defaultSaveTitleButton->setTitleColor(AppearanceHelper::blackTextColor(), ControlStateNormal);
    m_functionLabel->setFont(fontOr(AppearanceHelper::thinExtFontOfSize(15), 15));
    m_functionLabel->setTextColor(AppearanceHelper::orangeTextColor());
    m_loadViewTitleLabel->setFont(fontOr(AppearanceHelper::thinExtFontOfSize(15), 15));
    m_loadViewTitleLabel->setTextColor(AppearanceHelper::orangeTextColor());
    m_loadViewTitleLabel->setText(Strings::localized("SAVED SEQUENCES"));
    m_infoLabel->setFont(fontOr(AppearanceHelper::lightCondFontOfSize(15), 15));
    m_infoLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_loadSequenceButton->titleLabel().setFont(fontOr(AppearanceHelper::regularCondFontOfSize(13), 13));
    m_loadSequenceButton->setTitleColor(AppearanceHelper::lightGrayTextColor(), ControlStateHighlighted);
    m_loadCaptionLabel->setFont(fontOr(AppearanceHelper::lightCondFontOfSize(13), 13));
    m_loadCaptionLabel->setTextColor(AppearanceHelper::lightGrayTextColor());
    m_loadCaptionLabel->setText(Strings::localized("Saved"));
    m_textField->setFont(fontOr(AppearanceHelper::lightCondFontOfSize(17), 17));
    m_textField->setPlaceholder(Strings::localized("Name this sequence"));
    AppearanceHelper::segmentedControlAppearanceProxy(*m_onOffSegmentedControl, AppearanceHelper::whiteTextColor(),
        AppearanceHelper::redTextColor(), Color::clearColor(), 28, false, AppearanceHelper::lightCondFontOfSize(15), false);
    m_onOffSegmentedControl->setTitle(Strings::localized("Off"), 0);
    m_onOffSegmentedControl->setTitle(Strings::localized("On"), 1);
    m_saveSequenceButton->setTitle(Strings::localized("Save"), ControlStateNormal);
    m_defaultSaveTitleButton->setTitle(Strings::localized("Default"), ControlStateNormal);
    m_resetButton->setTitle(Strings::localized("Reset"), ControlStateNormal);
    m_waitButton->setTitle(Strings::localized("Wait"), ControlStateNormal);
    m_addButton->setTitle(Strings::localized("Add"), ControlStateNormal);
    m_cancelLoadButton->setTitle(Strings::localized("Cancel"), ControlStateNormal);
    // Creation mode shows only the creation header, so the naming box and load header start
    // hidden.
    m_saveTextboxView->setHidden(true);
    m_loadHeader->setHidden(true);
}

// MARK: Layout

void SequenceViewController::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    layoutPanel();
}

void SequenceViewController::layoutPanel()
{
    Rect b = view()->bounds();
    double right = b.width() - view()->safeAreaInsets().right;
    double h = b.height();
    // The drawer's x is the inset plus the leading offset. Open, the offset is 0 and x is 40.
    // Closed, it is −(DrawerWidth + 40), which puts x at −DrawerWidth, just off the left edge.
    double x = PanelLeftInset + m_optionsDrawLeading;
    m_optionsDraw->setFrame(Rect(x, 0, DrawerWidth, h));
    double w = DrawerWidth - 2 * Margin;
    m_creationHeader->setFrame(Rect(0, 0, DrawerWidth, HeaderHeight));
    m_loadHeader->setFrame(Rect(0, 0, DrawerWidth, HeaderHeight));
    m_functionLabel->setFrame(Rect(Margin, 8, w, 24));
    m_onOffSegmentedControl->setFrame(Rect(Margin, 38, w, 28));
    // Only the two halves named "sequence.…" are placed, and the control's other subviews are
    // skipped. With a 200-point control, the halves land at x 0 and x 100, each 100 wide.
    auto halves = m_onOffSegmentedControl->subviews();
    Rect segments = m_onOffSegmentedControl->bounds();
    int half = 0;
    for (auto& v : halves)
        if (v->accessibilityIdentifier().rfind("sequence.", 0) == 0)
            v->setFrame(Rect(segments.width() / 2 * half++, 0, segments.width() / 2, segments.height()));
    m_loadViewTitleLabel->setFrame(Rect(Margin, 8, w, 24));
    m_cancelLoadButton->setFrame(Rect(Margin, 36, w, 32));
    double y = HeaderHeight + Gap;
    for (auto& button : { m_addButton, m_waitButton, m_resetButton }) {
        button->setFrame(Rect(Margin, y, w, ButtonHeight));
        y += ButtonHeight + Gap;
    }
    // The load row is pinned Margin above the bottom but never rises above the last step button.
    // With h 400: y is 76 + 8 + 3·48 = 228, and h − 52 = 348 wins, so the save button sits at 300.
    double bottom = std::max(y, h - Margin - ButtonHeight);
    // The round load button sits at the drawer's right. m_loadSequenceButtonTrailing shifts it for
    // the jump after a save.
    double loadX = DrawerWidth - Margin - ButtonHeight + m_loadSequenceButtonTrailing;
    m_saveSequenceButton->setFrame(Rect(Margin, bottom - ButtonHeight - Gap, w, ButtonHeight));
    m_loadSequenceButton->setFrame(Rect(loadX, bottom, ButtonHeight, ButtonHeight));
    m_loadCaptionLabel->setFrame(Rect(Margin, bottom, loadX - Margin - Gap, ButtonHeight));

    // The table area follows the drawer, so it slides with it. With the drawer closed, x is
    // −DrawerWidth and the table starts at Gap.
    double tableX = x + DrawerWidth + Gap;
    // The width stops at the right safe-area inset and is floored at 0 for narrow bounds.
    m_tableArea->setFrame(Rect(tableX, 0, std::max(0.0, right - tableX), h));
    Rect area = m_tableArea->bounds();
    m_saveTextboxView->setFrame(Rect(0, 0, area.width(), SaveBoxHeight));
    double boxW = area.width();
    // The naming box is laid out right to left: decline, confirm, then the default button. The
    // text field takes what is left, so for a 500-point box it is 500 − 196 − 12 = 292 wide.
    m_declineSaveButton->setFrame(Rect(boxW - 48, 6, 40, 40));
    m_confirmSaveButton->setFrame(Rect(boxW - 92, 6, 40, 40));
    m_defaultSaveTitleButton->setFrame(Rect(boxW - 184, 11, 84, 30));
    m_textField->setFrame(Rect(Margin, 6, std::max(0.0, boxW - 196 - Margin), 40));
    // The table and hint start m_tableViewTop down, either 0 or SaveBoxHeight, which uncovers the
    // naming box above them.
    m_tableView->setFrame(Rect(0, m_tableViewTop, area.width(), std::max(0.0, area.height() - m_tableViewTop)));
    m_infoView->setFrame(Rect(0, m_tableViewTop, area.width(), std::max(0.0, area.height() - m_tableViewTop)));
    m_infoLabel->setFrame(m_infoView->bounds().insetBy(24, 24));
}

void SequenceViewController::layoutAnimated(double duration, std::function<void(bool)> completion)
{
    // Marking the layout first makes layoutIfNeeded inside the block run layoutPanel with the new
    // offsets, so the frame changes animate.
    view()->setNeedsLayout();
    View::animate(
        duration,
        [weak = weakFrom(this)] {
            if (auto self = weak.lock())
                self->view()->layoutIfNeeded();
        },
        std::move(completion));
}

// MARK: The recorder's side

void SequenceViewController::setActiveFunctionController(std::shared_ptr<FunctionViewController> controller)
{
    // This can be called before the panel is ever shown, and the label, switch and table it
    // touches must exist.
    loadViewIfNeeded();
    // A drag over the previous function's steps is dropped before the rows change under it.
    abandonReordering();
    // The old observation is released before the controller is replaced, so the previous
    // function's tracking is no longer heard.
    m_trackingObservation = {};
    m_activeFunctionController = std::move(controller);
    if (m_activeFunctionController) {
        std::weak_ptr<SequenceViewController> weak = self();
        m_trackingObservation = m_activeFunctionController->observe("tracking", ObservingOptions::New | ObservingOptions::Old,
            [weak](const ObservedChange& change) {
                bool before = change.oldValue.value().toBool();
                bool after = change.newValue.value().toBool();
                // Only a real flip of "tracking" passes. It is handled later on the main queue and
                // is dropped if the panel is gone.
                if (before == after)
                    return;
                DispatchQueue::main()->async(
                    bindWeak(weak, [after](SequenceViewController& self) { self.trackingChanged(after); }));
            });
        auto& c = *m_activeFunctionController;
        // Small screens get the short name. Otherwise the full name is shown upper-cased.
        m_functionLabel->setText(AppearanceHelper::isSmallScreenWidth() ? c.shortDisplayName() : upper(c.displayName()));
        m_onOffSegmentedControl->setSelectedSegmentIndex(c.isSequenceDisabled() ? 0 : 1);
    } else {
        m_functionLabel->setText("");
    }
    // Saved sequences are queried per function type, so the cache of the previous function is
    // dropped.
    m_realmDataSource.reset();
    refreshSequenceTable();
}

void SequenceViewController::trackingChanged(bool tracking)
{
    // While the function tracks, the panel becomes nearly invisible so the picture behind it shows
    // through.
    view()->setAlpha(tracking ? 0.05 : 0.8);
}

void SequenceViewController::willShow()
{
    loadViewIfNeeded();
    // Any earlier subscription is ended first, so only one stays live. willHide ends it again, so
    // a hidden panel does not reload.
    m_realmNotification.invalidate();
    // If the database cannot be opened, the panel still shows, just without change notifications.
    if (auto store = RealmDatabase::defaultRealm(); !store.isError()) {
        std::weak_ptr<SequenceViewController> weak = self();
        m_realmNotification = store.value()->addNotificationBlock(
            bindWeak(weak, [](SequenceViewController& self) { self.databaseChanged(); }));
    }
    // A change made while the panel was hidden was not heard.
    m_realmDataSource.reset();
    refreshSequenceTable();
    AnalyticsLogger::logContentViewWithName("show sequence", "app overlay", className(),
        { { "sequence function", Value(m_activeFunctionController ? m_activeFunctionController->displayName() : "") } });
}

void SequenceViewController::willHide()
{
    m_realmNotification.invalidate();
}

void SequenceViewController::databaseChanged()
{
    // Reloading during a drag would disturb the lifted row. The change is noted, and the cache is
    // dropped when the drag ends or is abandoned.
    if (m_isTableReordering) {
        m_databaseChangedDuringDrag = true;
        return;
    }
    m_realmDataSource.reset();
    refreshSequenceTable();
}

void SequenceViewController::openOptionsDraw(bool animated, DrawCompletion completion)
{
    loadViewIfNeeded();
    // Current frames are settled first, so the animation starts from where the drawer is now.
    view()->layoutIfNeeded();
    m_optionsDrawLeading = 0;
    if (!animated) {
        view()->setNeedsLayout();
        view()->layoutIfNeeded();
        if (completion)
            completion(false);
        return;
    }
    view()->setNeedsLayout();
    // The drawer springs back in as layoutPanel is re-run with the leading offset at 0.
    View::animateWithSpring(
        0.5, 0.1, 0.4, 0, {},
        [weak = weakFrom(this)] {
            if (auto self = weak.lock())
                self->view()->layoutIfNeeded();
        },
        [completion](bool finished) {
            if (completion)
                completion(finished);
        });
}

void SequenceViewController::closeOptionsDraw(bool animated, DrawCompletion completion)
{
    loadViewIfNeeded();
    // Closing returns to Creation and clears the name, so the drawer reopens over the steps with
    // an empty naming box.
    setDisplayMode(Creation);
    m_textField->setText("");
    view()->layoutIfNeeded();
    // This offset puts the drawer's left edge at −DrawerWidth, just out of view (see layoutPanel).
    m_optionsDrawLeading = -(DrawerWidth + PanelLeftInset);
    if (!animated) {
        view()->setNeedsLayout();
        view()->layoutIfNeeded();
        if (completion)
            completion(false);
        return;
    }
    layoutAnimated(LayoutDuration, [completion](bool finished) {
        if (completion)
            completion(finished);
    });
}

// MARK: Rows

std::int64_t SequenceViewController::numberOfRows() const
{
    // During a drag the map's size is used. In Load the cache is read without being filled, so it
    // counts 0 until realmDataSource() has run, and refreshSequenceTable makes that call before
    // reloading.
    if (m_isTableReordering)
        return static_cast<std::int64_t>(m_reorderOrder.size());
    if (m_displayMode == Load)
        return m_realmDataSource ? static_cast<std::int64_t>(m_realmDataSource->size()) : 0;
    return m_activeFunctionController ? static_cast<std::int64_t>(m_activeFunctionController->sequenceStepsArray().size())
                                      : 0;
}

// Outside a drag the row is the list index. During one the map is used, and the lifted row's blank
// slot yields nullopt.
std::optional<std::int64_t> SequenceViewController::listIndexOfRow(std::int64_t row) const
{
    if (!m_isTableReordering)
        return row;
    if (row < 0 || row >= static_cast<std::int64_t>(m_reorderOrder.size()))
        return std::nullopt;
    return m_reorderOrder[row];
}

std::shared_ptr<SequenceStep> SequenceViewController::stepAtRow(std::int64_t row) const
{
    auto index = listIndexOfRow(row);
    // Gives null in Load mode, for the blank slot of a drag, and for rows past the step list.
    if (m_displayMode == Load || !m_activeFunctionController || !index || *index < 0)
        return nullptr;
    auto& steps = m_activeFunctionController->sequenceStepsArray();
    return *index < static_cast<std::int64_t>(steps.size()) ? steps[*index] : nullptr;
}

std::shared_ptr<RealmSequence> SequenceViewController::savedSequenceAtRow(std::int64_t row) const
{
    auto index = listIndexOfRow(row);
    if (m_displayMode != Load || !m_realmDataSource || !index || *index < 0)
        return nullptr;
    return *index < static_cast<std::int64_t>(m_realmDataSource->size()) ? (*m_realmDataSource)[*index] : nullptr;
}

// The cache is filled once and reused until something resets it. With no function, or when the
// database fails to open, it stays empty until the next reset.
const std::vector<std::shared_ptr<RealmSequence>>& SequenceViewController::realmDataSource()
{
    if (m_realmDataSource)
        return *m_realmDataSource;
    m_realmDataSource.emplace();
    if (!m_activeFunctionController)
        return *m_realmDataSource;
    auto store = RealmDatabase::defaultRealm();
    if (store.isError())
        return *m_realmDataSource;
    // The query matches this function's type and sorts ascending by displayNumber, which is the
    // order the saved rows show in.
    auto saved = store.value()
                     ->objectsWhere<RealmSequence>(
                         "functionType", Value(static_cast<std::int64_t>(m_activeFunctionController->functionType())))
                     .sortedResultsUsingKeyPath("displayNumber", true);
    for (const auto& sequence : saved)
        m_realmDataSource->push_back(sequence);
    return *m_realmDataSource;
}

void SequenceViewController::refreshSequenceTable()
{
    loadViewIfNeeded();
    // A reset of the steps from elsewhere ends a drag without writing anything.
    abandonReordering();
    // The cache is filled before reloadData, so Load rows exist when the table asks. The count
    // also feeds the load button's title in every mode.
    auto count = static_cast<long>(realmDataSource().size());
    m_tableView->reloadData();
    // The hint shows only over an empty table. It asks for a first step, or says nothing is saved,
    // depending on the mode.
    bool empty = numberOfRows() == 0;
    m_infoView->setHidden(!empty);
    if (m_activeFunctionController)
        m_infoLabel->setText(m_displayMode == Load ? m_activeFunctionController->noSavedSequenceText()
                                                   : m_activeFunctionController->firstSequenceStepText());
    else
        m_infoLabel->setText("");
    bool hasSteps = m_activeFunctionController && !m_activeFunctionController->sequenceStepsArray().empty();
    // Save works only over the steps and only when there is at least one. Its border dims from 0.8
    // to 0.25 when it is off.
    m_saveSequenceButton->setEnabled(m_displayMode != Load && hasSteps);
    m_saveSequenceButton->layer().setBorderColor(
        AppearanceHelper::orangeColor().withAlpha(m_saveSequenceButton->isEnabled() ? 0.8 : 0.25));
    // Steps are built while the steps show, not over the list of saved sequences.
    for (auto& button : { m_addButton, m_waitButton, m_resetButton }) {
        button->setEnabled(m_displayMode != Load && m_activeFunctionController);
        button->layer().setBorderColor(AppearanceHelper::whiteColor().withAlpha(button->isEnabled() ? 0.35 : 0.12));
    }
    m_loadSequenceButton->setTitle(format("%ld", count), ControlStateNormal);
}

std::shared_ptr<TableViewCell> SequenceViewController::cellForRowAtIndexPath(TableView& table, IndexPath indexPath)
{
    // Row identifiers are 1-based, so row 0 is "sequence.row.1".
    std::string identifier = "sequence.row." + std::to_string(indexPath.row + 1);
    if (m_displayMode == Load) {
        auto cell = std::static_pointer_cast<RealmSequenceCell>(
            table.dequeueReusableCell(RealmSequenceCell::ReuseIdentifier, indexPath));
        cell->configureWithRealmSequence(savedSequenceAtRow(indexPath.row));
        cell->setAccessibilityIdentifier(identifier);
        // The panel is each cell's swipe delegate, so a swipe closing from the left reaches
        // swipeableCellWillClose.
        cell->setDelegate(std::shared_ptr<QVMSwipeableCellDelegate>(self(), static_cast<QVMSwipeableCellDelegate*>(this)));
        return cell;
    }
    auto cell = std::static_pointer_cast<SequenceCell>(table.dequeueReusableCell(SequenceCell::ReuseIdentifier, indexPath));
    cell->configureWithSequenceStep(stepAtRow(indexPath.row));
    cell->setRowIdentifier(identifier);
    cell->setDelegate(std::shared_ptr<QVMSwipeableCellDelegate>(self(), static_cast<QVMSwipeableCellDelegate*>(this)));
    return cell;
}

void SequenceViewController::scrollToLastRow()
{
    auto rows = numberOfRows();
    // There is nothing to scroll to in an empty table. Otherwise the last row is brought to the
    // bottom.
    if (rows > 0)
        m_tableView->scrollToRowAtIndexPath(IndexPath::forRow(rows - 1, 0), TableViewScrollPosition::Bottom, true);
}

// MARK: Editing

void SequenceViewController::addSequenceFunction()
{
    // Edits are refused during a drag, since the reorder map would no longer match the steps.
    if (m_isTableReordering || !m_activeFunctionController)
        return;
    m_activeFunctionController->addSequenceStepForCurrentValues();
    refreshSequenceTable();
    scrollToLastRow();
}

void SequenceViewController::addSequenceWait()
{
    if (m_isTableReordering || !m_activeFunctionController)
        return;
    m_activeFunctionController->addWaitSequence();
    refreshSequenceTable();
    scrollToLastRow();
}

void SequenceViewController::clearAllSequenceSteps()
{
    if (m_isTableReordering || !m_activeFunctionController)
        return;
    m_activeFunctionController->clearAllSequenceSteps();
    refreshSequenceTable();
}

void SequenceViewController::toggleSequence()
{
    // Segment 0 is Off, so selecting it disables the function's sequence.
    if (m_activeFunctionController)
        m_activeFunctionController->setSequenceDisabled(m_onOffSegmentedControl->selectedSegmentIndex() == 0);
}

void SequenceViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath)
{
    if (m_isTableReordering || !m_activeFunctionController)
        return;
    // Picking a saved sequence copies its steps into the function. Switching back to Creation then
    // refreshes the table with them.
    if (m_displayMode == Load) {
        auto sequence = savedSequenceAtRow(indexPath.row);
        if (!sequence)
            return;
        m_activeFunctionController->replaceSequenceSteps(sequence->sequenceStepsFromRealmSteps());
        setDisplayMode(Creation);
        return;
    }
    auto cell = std::dynamic_pointer_cast<QVMSwipeableCell>(table.cellForRowAtIndexPath(indexPath));
    // A tap on a row that has been swiped open closes it and deselects its duration button instead
    // of showing markers.
    if (cell && cell->isOpen()) {
        cell->closeCell(true, false);
        if (auto row = std::dynamic_pointer_cast<SequenceCell>(cell))
            row->durationButton().setSelected(false);
        return;
    }
    if (auto step = stepAtRow(indexPath.row))
        m_activeFunctionController->showMarkersForSequenceStep(step);
}

void SequenceViewController::swipeableCellWillClose(QVMSwipeableCell& cell, bool fromLeft)
{
    // Only a close with fromLeft set deletes, and never during a drag, where rows do not match
    // list indices.
    if (!fromLeft || m_isTableReordering)
        return;
    auto indexPath = m_tableView->indexPathForCell(cell);
    if (!indexPath)
        return;
    if (m_displayMode == Load)
        deleteSavedSequenceAtRow(indexPath->row);
    else
        deleteStepAtRow(indexPath->row);
}

void SequenceViewController::deleteStepAtRow(std::int64_t row)
{
    // Rows that give no step, such as out-of-range rows, are ignored.
    if (!m_activeFunctionController || !stepAtRow(row))
        return;
    m_activeFunctionController->removeSequenceStepAtIndex(static_cast<long>(row));
    // The row slides out first, then the full refresh brings the hint and button states up to
    // date.
    m_tableView->beginUpdates();
    m_tableView->deleteRowsAtIndexPaths({ IndexPath::forRow(row, 0) }, TableViewRowAnimation::Right);
    m_tableView->endUpdates();
    refreshSequenceTable();
}

void SequenceViewController::deleteSavedSequenceAtRow(std::int64_t row)
{
    auto sequence = savedSequenceAtRow(row);
    if (!sequence)
        return;
    // The row goes only once the database has let the sequence go.
    auto deleted = RealmDatabase::write([&](Store&) { return sequence->deleteFromStore(); });
    if (deleted.isError()) {
        reportWriteFailure(deleted.error(), "delete");
        return;
    }
    // Outside a drag, rows match cache indices one to one, so the same row is erased from the
    // cache.
    m_realmDataSource->erase(m_realmDataSource->begin() + row);
    m_tableView->beginUpdates();
    m_tableView->deleteRowsAtIndexPaths({ IndexPath::forRow(row, 0) }, TableViewRowAnimation::Right);
    m_tableView->endUpdates();
}

void SequenceViewController::reportWriteFailure(const Error& error, const std::string& what)
{
    BREADCRUMB("sequence %@ failed: %@", what, error.description());
    // The save error and the delete and reorder errors get different titles. Both show the error's
    // localized description.
    VideoCaptureSessionManager::showAlertWithTitile(
        what == "save" ? Strings::localized("The sequence could not be saved")
                       : Strings::localized("The saved sequences could not be changed"),
        error.localizedDescription);
}

// MARK: Reordering

std::any SequenceViewController::saveObjectAndInsertBlankRowAtIndexPath(TableView&, IndexPath indexPath)
{
    // On lift, each row maps to its list index, and the lifted row becomes a blank slot.
    // m_reorderFrom keeps where it came from.
    std::int64_t rows = numberOfRows();
    m_reorderOrder.clear();
    for (std::int64_t i = 0; i < rows; ++i)
        m_reorderOrder.emplace_back(i);
    m_reorderFrom = indexPath.row;
    if (indexPath.row >= 0 && indexPath.row < rows)
        m_reorderOrder[indexPath.row] = std::nullopt;
    m_isTableReordering = true;
    // The lifted row may be carried beyond the table and the panel while dragged.
    setClippingForDrag(true);
    // The lifted row's index is returned as the object the table carries through the drag.
    return indexPath.row;
}

void SequenceViewController::moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to)
{
    auto size = static_cast<std::int64_t>(m_reorderOrder.size());
    // Moves before or after a drag, or outside the map, are ignored.
    if (!m_isTableReordering || from.row < 0 || from.row >= size || to.row < 0 || to.row >= size)
        return;
    // The map follows the blank slot. With [0, _, 2, 3] and a move from 1 to 3, it becomes [0, 2,
    // 3, _].
    auto moved = m_reorderOrder[from.row];
    m_reorderOrder.erase(m_reorderOrder.begin() + from.row);
    m_reorderOrder.insert(m_reorderOrder.begin() + to.row, moved);
}

void SequenceViewController::finishReorderingWithObject(TableView&, std::any, IndexPath indexPath)
{
    if (!m_isTableReordering)
        return;
    std::int64_t from = m_reorderFrom;
    std::int64_t to = indexPath.row;
    // Drag state is cleared before reindexObjects, because numberOfRows reads the map while
    // reordering and would count the wrong list.
    m_isTableReordering = false;
    setClippingForDrag(false);
    m_reorderOrder.clear();
    m_reorderFrom = -1;
    reindexObjects(from, to);
    // A database change heard during the drag is applied now by dropping the cache before the
    // refresh.
    if (m_databaseChangedDuringDrag) {
        m_databaseChangedDuringDrag = false;
        m_realmDataSource.reset();
    }
    refreshSequenceTable();
}

void SequenceViewController::setClippingForDrag(bool dragging)
{
    // The clipping of the table, the table area and the root is saved when a drag starts and
    // restored when it ends.
    View* clipping[] = { m_tableView.get(), m_tableArea.get(), view().get() };
    for (std::size_t i = 0; i < std::size(clipping); ++i) {
        if (dragging)
            m_clipsBeforeDrag[i] = clipping[i]->clipsToBounds();
        clipping[i]->setClipsToBounds(dragging ? false : m_clipsBeforeDrag[i]);
    }
}

void SequenceViewController::reindexObjects(std::int64_t from, std::int64_t to)
{
    auto rows = numberOfRows();
    if (from < 0 || to < 0 || from >= rows || to >= rows)
        return;
    // Steps are moved through the function controller, and nothing happens when the row came back
    // to where it started.
    if (m_displayMode != Load) {
        if (from != to && m_activeFunctionController)
            m_activeFunctionController->moveSequenceStepAtIndex(static_cast<long>(from), static_cast<long>(to));
        return;
    }
    // A copy of the cache is reordered, then every displayNumber is rewritten from 1. With A1, B2,
    // C3 and a move from 0 to 2, the order becomes B1, C2, A3.
    auto order = *m_realmDataSource;
    auto moved = order[from];
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, moved);
    auto written = RealmDatabase::write([&](Store&) -> ErrorOr<void> {
        for (size_t i = 0; i < order.size(); ++i)
            order[i]->setDisplayNumber(static_cast<std::int64_t>(i + 1));
        return {};
    });
    if (written.isError())
        reportWriteFailure(written.error(), "reorder");
    // The cache is dropped whether or not the write worked, so the next refresh shows the order
    // the database holds.
    m_realmDataSource.reset();
}

void SequenceViewController::abandonReordering()
{
    if (!m_isTableReordering)
        return;
    m_isTableReordering = false;
    setClippingForDrag(false);
    m_reorderOrder.clear();
    m_reorderFrom = -1;
    // The table is told to drop the lifted row too, so it and the panel agree that no drag is
    // running.
    m_tableView->cancelReordering();
    if (m_databaseChangedDuringDrag) {
        m_databaseChangedDuringDrag = false;
        m_realmDataSource.reset();
    }
}

// MARK: Modes

void SequenceViewController::setDisplayMode(unsigned long mode)
{
    loadViewIfNeeded();
    // The same mode, or a value past Save, changes nothing. Save can only be entered from
    // Creation.
    if (mode == m_displayMode || mode > Save)
        return;
    if (m_displayMode == Load && mode == Save)
        return;
    abandonReordering();
    auto old = m_displayMode;
    m_displayMode = mode;
    switch (mode) {
    case Creation:
        m_creationHeader->setHidden(false);
        m_loadHeader->setHidden(true);
        m_saveSequenceButton->setSelected(false);
        m_loadSequenceButton->setSelected(false);
        showSaveView(false, true);
        break;
    case Load:
        m_creationHeader->setHidden(true);
        m_loadHeader->setHidden(false);
        m_saveSequenceButton->setSelected(false);
        m_loadSequenceButton->setSelected(true);
        showSaveView(false, true);
        break;
    case Save:
        m_saveSequenceButton->setSelected(true);
        m_loadSequenceButton->setSelected(false);
        showSaveView(true, true);
        break;
    }
    // Entering or leaving Save shows the same steps, so the table is not reloaded for it.
    if (mode != Save && old != Save)
        refreshSequenceTable();
}

void SequenceViewController::showSaveView(bool show, bool animated)
{
    double height = SaveBoxHeight;
    // Returns when the table already sits where it should, so no animation runs twice.
    if ((show && m_tableViewTop == height) || (!show && m_tableViewTop == 0))
        return;
    // The box is unhidden before the table slides down, and hidden again only once the table has
    // slid back over it.
    if (show)
        m_saveTextboxView->setHidden(false);
    m_tableViewTop = show ? height : 0;
    auto finish = [weak = weakFrom(this), show](bool) {
        auto self = weak.lock();
        if (!self)
            return;
        if (show) {
            // Focus moves to the name field only after the slide, once the field is in view.
            self->m_textField->becomeFirstResponder();
        } else {
            self->m_textField->resignFirstResponder();
            self->m_saveTextboxView->setHidden(true);
            self->m_textField->setText("");
        }
    };
    if (animated) {
        layoutAnimated(LayoutDuration, finish);
    } else {
        view()->setNeedsLayout();
        view()->layoutIfNeeded();
        finish(false);
    }
}

void SequenceViewController::loadSequenceButtonTapped()
{
    // The load button toggles between Creation and Load and does nothing while naming a save.
    if (m_displayMode == Creation)
        setDisplayMode(Load);
    else if (m_displayMode == Load)
        setDisplayMode(Creation);
}

void SequenceViewController::cancelLoadSequenceButtonTapped() { setDisplayMode(Creation); }

void SequenceViewController::saveSequenceButtonTapped()
{
    if (m_displayMode == Creation) {
        setDisplayMode(Save);
    } else if (m_displayMode == Save) {
        // A second tap on Save with no name typed cancels naming rather than saving.
        if (m_textField->text().empty())
            setDisplayMode(Creation);
        else
            saveSequenceWithTextFieldText();
    }
}

void SequenceViewController::confirmSaveButtonTapped()
{
    // An empty name is ignored here. The Return key goes through textFieldShouldReturn, which
    // saves without this check.
    if (!m_textField->text().empty())
        saveSequenceWithTextFieldText();
}

void SequenceViewController::declineSaveButtonTapped()
{
    setDisplayMode(Creation);
    m_textField->setText("");
}

void SequenceViewController::defaultTitleButtonTapped()
{
    if (!m_activeFunctionController)
        return;
    // The number the next saved row gets, stepped on past any saved title it would repeat.
    auto& saved = realmDataSource();
    // The title starts from one past the highest display number and steps on while a saved title
    // matches. With numbers 1, 2 and 4 and a title for 5 already saved, it becomes 6.
    long number = static_cast<long>(nextDisplayNumber());
    auto taken = [&](const std::string& title) {
        return std::any_of(
            saved.begin(), saved.end(), [&](auto& sequence) { return sequence->userCreatedTitle() == title; });
    };
    std::string title = format(m_activeFunctionController->defaultSavedSequenceText(), number);
    while (taken(title))
        title = format(m_activeFunctionController->defaultSavedSequenceText(), ++number);
    m_textField->setText(title);
}

std::int64_t SequenceViewController::nextDisplayNumber()
{
    // One more than the highest number, so a gap left by a deletion never gives two rows one number.
    std::int64_t highest = 0;
    // Uses the highest number rather than the count. Numbers 1 and 3 give 4, where a count would
    // give 3 and repeat one.
    for (auto& saved : realmDataSource())
        highest = std::max(highest, saved->displayNumber());
    return highest + 1;
}

bool SequenceViewController::textFieldShouldReturn(TextField&)
{
    saveSequenceWithTextFieldText();
    return true;
}

void SequenceViewController::swipeRightGesture()
{
    if (auto delegate = m_delegate.lock())
        delegate->sequenceViewControllerWantsToHide(*this);
    // The gesture is logged even when there is no delegate to hide the panel.
    AnalyticsLogger::logEventWithName("interface gesture", { { "event type", Value("hide sequence") } });
}

// MARK: Saving

void SequenceViewController::saveSequenceWithTextFieldText() { saveSequenceWithTitle(m_textField->text()); }

void SequenceViewController::saveSequenceWithTitle(const std::string& title)
{
    // Saving is refused without a function or during a drag.
    if (!m_activeFunctionController || m_isTableReordering)
        return;
    addRealmSequenceWithTitle(title);
}

void SequenceViewController::addRealmSequenceWithTitle(const std::string& title)
{
    auto& controller = *m_activeFunctionController;
    auto& steps = controller.sequenceStepsArray();
    auto sequence = RealmSequence::create();
    sequence->setFunctionType(controller.functionType());
    sequence->setUserCreatedTitle(title);
    // The sequence and its number are set before the write. The steps and the sequence are added
    // inside one write block, and the first failing step add ends the block with its error.
    sequence->setCreationDate(Date::now());
    sequence->setDisplayNumber(nextDisplayNumber());
    double totalDuration = 0;
    auto written = RealmDatabase::write([&](Store& store) -> ErrorOr<void> {
        for (auto& step : steps) {
            // The total is summed inside the write block and used only for the analytics event.
            totalDuration += step->duration();
            if (auto added = sequence->realmSteps().addObject(RealmSequenceStep::createWithSequenceStep(*step)); added.isError())
                return added;
        }
        return store.addObject(sequence);
    });
    if (written.isError()) {
        // The naming box stays, with the name, for another try.
        reportWriteFailure(written.error(), "save");
        return;
    }
    AnalyticsLogger::logEventWithName("sequence saved",
        { { "steps count", Value(static_cast<std::int64_t>(steps.size())) }, { "total duration", Value(totalDuration) },
            { "function name", Value(controller.displayName()) }, { "sequence name", Value(title) } });
    // The snapshot is taken while the naming box still shows, before Creation mode is set, since
    // the flying copy is made from it.
    std::shared_ptr<const Image> snapshot = m_saveTextboxView->isHidden() ? nullptr : m_saveTextboxView->snapshotImage();
    // The cache is dropped, so the new sequence counts toward the load button's number.
    m_realmDataSource.reset();
    setDisplayMode(Creation);
    // Leaving Save does not refresh the table, so it is refreshed here to pick up the new count.
    refreshSequenceTable();
    animateSequenceSavingWithSnapshot(std::move(snapshot));
}

void SequenceViewController::animateSequenceSavingWithSnapshot(std::shared_ptr<const Image> snapshot)
{
    // The naming box flies into the load button, which jumps and settles.
    Rect box = m_saveTextboxView->frame();
    auto flying = ImageView::create(snapshot);
    double drawerHeight = m_optionsDraw->bounds().height();
    // The copy starts just left of the drawer, along its bottom edge, 2 points shorter than the
    // box.
    flying->setFrame(Rect(-box.width(), drawerHeight - (box.height() - 2), box.width(), box.height() - 2));
    m_optionsDraw->addSubview(flying);
    // The real box is hidden at once, so only the flying copy is seen.
    m_saveTextboxView->setHidden(true);
    std::weak_ptr<SequenceViewController> weak = self();
    double target = m_loadSequenceButton->frame().x();
    ViewAnimationOptions easeIn;
    easeIn.curve = AnimationCurve::EaseIn;
    View::animate(LayoutDuration, 0, easeIn, [flying, target] {
        Rect f = flying->frame();
        flying->setFrame(Rect(target, f.y(), f.width(), f.height()));
    },
        [weak, flying](bool) {
            flying->removeFromSuperview();
            auto self = weak.lock();
            if (!self)
                return;
            // The jump moves the load button 15 points in over 0.1 s, then back to its place over
            // another 0.1 s.
            self->m_loadSequenceButtonTrailing = -15;
            self->layoutAnimated(0.1, bindWeak(weak, [](SequenceViewController& self, bool) {
                self.m_loadSequenceButtonTrailing = 0;
                self.layoutAnimated(0.1, nullptr);
            }));
        });
}
