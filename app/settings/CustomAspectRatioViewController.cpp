/*
 * Presents an editor for the custom aspect ratio in which drags and nudge buttons reshape a
 * viewport derived from the screen, and that viewport's width over height becomes the ratio.
 * loadView builds the views in code and wires every control through a weak pointer, so buttons and
 * the pan recognizer do not keep the controller alive. viewDidLoad then styles the views and loads
 * the ratio. Three sizes drive editing: the original viewport, the previous one that each drag or
 * nudge starts from, and the current one on screen. Save asks for a name, stores a named copy and
 * tells the delegate, Cancel tells the delegate, and both then pop the navigation stack.
 */
#include "app/settings/CustomAspectRatioViewController.h"

#include "app/core/model/AspectRatio.h"
#include "app/core/model/SettingsManager.h"
#include "app/services/AnalyticsLogger.h"
#include "app/settings/SettingsAlerts.h"
#include "app/settings/SettingsStorage.h"
#include "app/toolkit/AlertConfirmView.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PanGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double Width = 900;
constexpr double Height = 600;
constexpr double HeaderHeight = 44;
// Keeps the distance to all four edges flexible, so a view stays centred as the root resizes.
constexpr unsigned Centred = FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin;
}

std::shared_ptr<CustomAspectRatioViewController> CustomAspectRatioViewController::create()
{
    return std::shared_ptr<CustomAspectRatioViewController>(new CustomAspectRatioViewController());
}

std::weak_ptr<CustomAspectRatioViewController> CustomAspectRatioViewController::weakSelf()
{
    // Casts the base's shared pointer down; valid because instances come from create() as this
    // type.
    return std::static_pointer_cast<CustomAspectRatioViewController>(shared_from_this());
}

std::shared_ptr<Button> CustomAspectRatioViewController::makeButton(
    const std::string& title, const std::string& identifier, std::function<void()> action)
{
    auto button = Button::create(ButtonType::Custom);
    button->setTitle(title, ControlStateNormal);
    button->setAccessibilityIdentifier(identifier);
    button->addTarget(ControlEventTouchUpInside, [action = std::move(action)](Control&, const Event*) { action(); });
    // Every button made here is kept in m_buttons, which configureView walks to style them all.
    m_buttons.push_back(button);
    return button;
}

// The layout a storyboard would hold.
void CustomAspectRatioViewController::loadView()
{
    ViewController::loadView();
    auto root = view();
    root->setFrame(Rect(0, 0, Width, Height));
    root->setBackgroundColor(AppearanceHelper::settingsBackgroundColor());

    m_panArea = View::create(Rect(0, HeaderHeight, Width, Height - HeaderHeight));
    m_panArea->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_panArea->setAccessibilityIdentifier("ratio.editor");
    root->addSubview(m_panArea);

    m_headerView = View::create(Rect(0, 0, Width, HeaderHeight));
    m_headerView->setAutoresizingMask(FlexibleWidth);
    root->addSubview(m_headerView);
    m_headerLabel = Label::create(Rect(0, 0, Width, HeaderHeight));
    m_headerLabel->setAutoresizingMask(FlexibleWidth);
    m_headerLabel->setTextAlignment(TextAlignment::Center);
    m_headerLabel->setText(Strings::localized("CUSTOM ASPECT RATIO"));
    m_headerView->addSubview(m_headerLabel);

    auto weak = weakSelf();
    // Turns a member function into a button action that does nothing once the controller is gone.
    auto on = [weak](void (CustomAspectRatioViewController::*member)()) {
        return [weak, member] {
            if (auto self = weak.lock())
                (self.get()->*member)();
        };
    };
    m_cancelButton = makeButton(Strings::localized("Cancel"), "ratio.cancel", on(&CustomAspectRatioViewController::cancel));
    m_cancelButton->setFrame(Rect(8, 0, 110, HeaderHeight));
    m_saveButton = makeButton(Strings::localized("Save"), "ratio.save", on(&CustomAspectRatioViewController::save));
    m_saveButton->setFrame(Rect(Width - 118, 0, 110, HeaderHeight));
    m_saveButton->setAutoresizingMask(FlexibleLeftMargin);
    m_headerView->addSubview(m_cancelButton);
    m_headerView->addSubview(m_saveButton);

    double midX = Width / 2;
    // Centre of the area under the header, raised 30 points: 44 + (600 − 44) / 2 − 30 = 292.
    double midY = HeaderHeight + (Height - HeaderHeight) / 2 - 30;
    m_ratioLabel = Label::create(Rect(midX - 200, midY - 30, 400, 60));
    m_ratioLabel->setTextAlignment(TextAlignment::Center);
    m_ratioLabel->setAccessibilityIdentifier("ratio.label");
    m_hintLabel = Label::create(Rect(midX - 320, midY + 30, 640, 24));
    m_hintLabel->setTextAlignment(TextAlignment::Center);
    m_hintLabel->setText(Strings::localized("Drag sideways to move the side bars, up or down to move the top and bottom bars"));
    for (auto& label : { m_ratioLabel, m_hintLabel }) {
        label->setAutoresizingMask(Centred);
        label->setUserInteractionEnabled(false);
        root->addSubview(label);
    }

    struct Nudge {
        int tag;
        const char* title;
        Rect frame;
    };
    // Tags 1 to 4 pick the adjustment in fineAdjustmentButtonTapped: 1 and 3 move the top and
    // bottom bars, 2 and 4 the side bars.
    for (const Nudge& nudge : { Nudge { 1, "Taller", Rect(midX - 75, midY - 90, 150, 40) },
             Nudge { 2, "Narrower", Rect(midX + 210, midY - 20, 130, 40) },
             Nudge { 3, "Lower", Rect(midX - 75, midY + 70, 150, 40) },
             Nudge { 4, "Wider", Rect(midX - 340, midY - 20, 130, 40) } }) {
        int tag = nudge.tag;
        auto button = makeButton(Strings::localized(nudge.title), "ratio.nudge." + std::to_string(tag), [weak, tag] {
            if (auto self = weak.lock())
                self->fineAdjustmentButtonTapped(tag);
        });
        button->setTag(tag);
        button->setFrame(nudge.frame);
        button->setAutoresizingMask(Centred);
        root->addSubview(button);
        m_nudgeButtons.push_back(button);
    }

    double y = Height - 70;
    double x = midX - 250;
    m_cropButton = makeButton(Strings::localized("Crop"), "ratio.crop", on(&CustomAspectRatioViewController::cropChanged));
    m_resizeButton = makeButton(Strings::localized("Resize"), "ratio.resize", on(&CustomAspectRatioViewController::resizeChanged));
    m_mirrorButton = makeButton(Strings::localized("Mirror"), "ratio.mirror", on(&CustomAspectRatioViewController::mirrorChanged));
    m_rotateButton = makeButton(Strings::localized("Rotate"), "ratio.rotate", on(&CustomAspectRatioViewController::rotateChanged));
    for (auto& button : { m_cropButton, m_resizeButton, m_mirrorButton, m_rotateButton }) {
        button->setFrame(Rect(x, y, 110, 44));
        button->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin);
        root->addSubview(button);
        // Resize leaves a wider gap after it, splitting the four into two pairs at midX −250,
        // −140, +30 and +140.
        x += button == m_resizeButton ? 170 : 110;
    }

    m_pan = PanGestureRecognizer::create([weak](GestureRecognizer& recognizer) {
        if (auto self = weak.lock())
            self->panGesture(static_cast<PanGestureRecognizer&>(recognizer));
    });
    // Attached to the area below the header, so drags on the header do not edit the ratio.
    m_panArea->addGestureRecognizer(m_pan);
}

void CustomAspectRatioViewController::viewDidLoad()
{
    assertMainThread();
    ViewController::viewDidLoad();
    configureView();
    loadData();
    AnalyticsLogger::logContentViewWithName("aspect ratio", "app section load", className(), {});
}

void CustomAspectRatioViewController::configureView()
{
    m_headerView->setBackgroundColor(AppearanceHelper::overlayHeaderBackgroundColor());
    m_headerLabel->setTextColor(AppearanceHelper::orangeTextColor());
    if (auto font = AppearanceHelper::lightExtFontOfSize(18))
        m_headerLabel->setFont(*font);
    m_ratioLabel->setTextColor(AppearanceHelper::darkTextColor());
    if (auto font = AppearanceHelper::romanFontOfSize(35))
        m_ratioLabel->setFont(*font);
    m_hintLabel->setTextColor(AppearanceHelper::grayTextColor());
    if (auto font = AppearanceHelper::lightCondFontOfSize(15))
        m_hintLabel->setFont(*font);
    for (auto& button : m_buttons) {
        button->setTitleColor(AppearanceHelper::darkTextColor(), ControlStateNormal);
        button->setTitleColor(AppearanceHelper::veryLightGrayTextColor(), ControlStateSelected);
        if (auto font = AppearanceHelper::medCondFontOfSize(18))
            button->titleLabel().setFont(*font);
    }
    // The header's buttons stand on its dark bar.
    for (auto& button : { m_cancelButton, m_saveButton })
        button->setTitleColor(AppearanceHelper::whiteTextColor(), ControlStateNormal);
}

void CustomAspectRatioViewController::loadData() { loadDataForScreenSize(AppearanceHelper::screenSize()); }

void CustomAspectRatioViewController::loadDataForScreenSize(Size screenSize)
{
    assertMainThread();
    // An already loaded ratio is kept, so reloading for another screen size keeps the user's
    // edits.
    if (!m_customAspectRatio)
        m_customAspectRatio = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Custom);
    auto& ratio = *m_customAspectRatio;
    m_ratioLabel->setText(ratio.displayRatio());
    m_mirrorButton->setSelected(ratio.mirrored());
    m_rotateButton->setSelected(ratio.rotated());
    m_cropButton->setSelected(ratio.gravity() == 0);
    m_resizeButton->setSelected(ratio.gravity() == 1);
    m_originalViewPort = ratio.sizeByApplyingRatioToSize(screenSize, false);
    m_previousViewPort = m_originalViewPort;
    // All three viewports start equal, so the first drag or nudge starts from the screen's shape.
    m_currentViewPort = m_originalViewPort;
    // Width cannot go below the original height, so narrowing stops at a square.
    m_minPixelWidth = m_originalViewPort.height;
    // Height floor is a third of the original width rounded up, then made even: width 1027 gives
    // ceil(342.33) = 343, minus fmod 1, so 342.
    float third = std::ceil(float(m_originalViewPort.width) / 3.0f);
    m_minPixelHeight = double(third - std::fmod(third, 2.0f));
}

void CustomAspectRatioViewController::cropChanged()
{
    assertMainThread();
    // Crop and resize form one pair: toggling either sets gravity and gives the other the opposite
    // state, so exactly one is selected.
    m_cropButton->setSelected(!m_cropButton->isSelected());
    m_customAspectRatio->setGravity(m_cropButton->isSelected() ? 0 : 1);
    m_resizeButton->setSelected(!m_cropButton->isSelected());
}

void CustomAspectRatioViewController::resizeChanged()
{
    assertMainThread();
    m_resizeButton->setSelected(!m_resizeButton->isSelected());
    m_customAspectRatio->setGravity(m_resizeButton->isSelected() ? 1 : 0);
    m_cropButton->setSelected(!m_resizeButton->isSelected());
}

void CustomAspectRatioViewController::mirrorChanged()
{
    assertMainThread();
    // The model is toggled first and the button shown from it, so the two stay in step.
    m_customAspectRatio->setMirrored(!m_customAspectRatio->mirrored());
    m_mirrorButton->setSelected(m_customAspectRatio->mirrored());
}

void CustomAspectRatioViewController::rotateChanged()
{
    assertMainThread();
    m_customAspectRatio->setRotated(!m_customAspectRatio->rotated());
    m_rotateButton->setSelected(m_customAspectRatio->rotated());
}

void CustomAspectRatioViewController::panGesture(PanGestureRecognizer& recognizer)
{
    assertMainThread();
    auto view = recognizer.view();
    handlePan(recognizer.state(), recognizer.translationInView(view.get()), recognizer.velocityInView(view.get()));
}

void CustomAspectRatioViewController::handlePan(GestureRecognizerState state, Point translation, Point velocity)
{
    switch (state) {
    case GestureRecognizerState::Began:
        // The direction is chosen once from the larger velocity component and kept for the whole
        // drag, so a diagonal drag moves only one pair of bars.
        m_isPanningHorizontally = std::abs(velocity.x) > std::abs(velocity.y);
        m_panStartPoint = translation;
        break;
    case GestureRecognizerState::Changed:
        if (m_isPanningHorizontally)
            adjustPillarBoxBy(translation.x - m_panStartPoint.x);
        else
            adjustLetterBoxBy(translation.y - m_panStartPoint.y);
        break;
    case GestureRecognizerState::Ended:
        // Only Ended makes the shown size the base for the next drag or nudge; other end states
        // leave the base as it was.
        m_previousViewPort = m_currentViewPort;
        break;
    default:
        break;
    }
}

void CustomAspectRatioViewController::fineAdjustmentButtonTapped(int tag)
{
    assertMainThread();
    auto resolution = SettingsManager::sharedManager()->updatedSettings()->resolution();
    // Without a recorded size there is no pixel to step by.
    if (resolution && resolution->width() > 0 && resolution->height() > 0) {
        // Steps are two recorded pixels in viewport points: a viewport 1000 wide over 1920 pixels
        // gives 2 × 1000 / 1920 ≈ 1.04.
        double pillarStep = 2 * m_originalViewPort.width / double(resolution->width());
        double letterBoxStep = 2 * m_originalViewPort.height / double(resolution->height());
        // A negative letter-box amount adds height (Taller) and a positive pillar-box amount
        // narrows (Narrower), matching the button titles.
        switch (tag) {
        case 1: adjustLetterBoxBy(-letterBoxStep); break;
        case 2: adjustPillarBoxBy(pillarStep); break;
        case 3: adjustLetterBoxBy(letterBoxStep); break;
        case 4: adjustPillarBoxBy(-pillarStep); break;
        default: break;
        }
    }
    // Commits even when no step applied, so every tap becomes the base of the next change.
    m_previousViewPort = m_currentViewPort;
}

void CustomAspectRatioViewController::setCurrentViewPort(Size size)
{
    m_currentViewPort = size;
    // Zero height leaves the stored ratio unchanged rather than dividing by zero; the label is
    // still refreshed.
    if (size.height > 0)
        m_customAspectRatio->setRatio(float(size.width) / float(size.height));
    m_ratioLabel->setText(m_customAspectRatio->displayRatio());
}

// A narrower picture first takes back any letter-box height, then loses
// width down to a square; every amount counts from the drag's starting shape.
void CustomAspectRatioViewController::adjustPillarBoxBy(double d)
{
    // Example with original 1000×500, previous 900×400 and minimum width 500: d = 150 raises
    // height to 500 and leaves excess 150 − 100 = 50, so width 850; d = −30 gives width min(930,
    // 1000) = 930, height 400.
    Size p = m_previousViewPort;
    double w0 = m_originalViewPort.width;
    double h0 = m_originalViewPort.height;
    if (d > 0) {
        double h = std::min(p.height + d, h0);
        double excess = std::max(0.0, d - (h0 - p.height));
        setCurrentViewPort(Size { std::max(p.width - excess, m_minPixelWidth), h });
    } else if (d < 0) {
        setCurrentViewPort(Size { std::min(p.width - d, w0), p.height });
    } else {
        setCurrentViewPort(p);
    }
}

void CustomAspectRatioViewController::adjustLetterBoxBy(double d)
{
    // Example with original 1000×500, previous 800×450 and minimum height 334: d = 300 gives width
    // 1000 and excess 300 − 200 = 100, so height 350; d = −30 gives height min(480, 500) = 480.
    Size p = m_previousViewPort;
    double w0 = m_originalViewPort.width;
    double h0 = m_originalViewPort.height;
    if (d > 0) {
        double w = std::min(p.width + d, w0);
        double excess = std::max(0.0, d - (w0 - p.width));
        setCurrentViewPort(Size { w, std::max(p.height - excess, m_minPixelHeight) });
    } else if (d < 0) {
        setCurrentViewPort(Size { p.width, std::min(p.height - d, h0) });
    } else {
        setCurrentViewPort(p);
    }
}

std::shared_ptr<View> CustomAspectRatioViewController::alertHostView()
{
    auto* navigation = parentViewController();
    auto* overlay = navigation ? navigation->parentViewController() : nullptr;
    // Shows alerts on the view of the controller two levels up, or on this view when either parent
    // is missing.
    return overlay ? overlay->view() : view();
}

void CustomAspectRatioViewController::save()
{
    assertMainThread();
    auto alert = AlertConfirmView::alertConfirmTextInputViewWithTitle(Strings::localized("Aspect ratio name"),
        Strings::localized("Enter a unique name for this aspect ratio"), Strings::localized("Cancel"), Strings::localized("Save"));
    if (!alert)
        return;
    std::weak_ptr<AlertConfirmView> weakAlert = alert;
    // The alert's closures hold it and the controller weakly, so storing them on the alert forms
    // no cycle.
    alert->confirmNoBlock = [weakAlert] {
        if (auto alert = weakAlert.lock())
            alert->hide();
    };
    auto weak = weakSelf();
    alert->confirmTextInputYesBlock = [weak, weakAlert](const std::string& name) {
        auto self = weak.lock();
        auto alert = weakAlert.lock();
        // A failed save keeps the alert open for a corrected name; saveWithName has already shown
        // why.
        if (!self || !alert || !self->saveWithName(name, alert))
            return;
        alert->hide();
        // The alert is hidden before close pops this controller.
        self->close();
    };
    alert->showInView(alertHostView());
}

bool CustomAspectRatioViewController::saveWithName(const std::string& typed, const std::shared_ptr<AlertConfirmView>& nameAlert)
{
    assertMainThread();
    // The emptiness check, the duplicate check and the stored name all use the trimmed text.
    auto name = AlertConfirmView::trimmedInput(typed);
    auto host = alertHostView();
    if (name.empty()) {
        SettingsAlerts::showNotSaved(host, nameAlert, Strings::localized("Please enter a name before saving"));
        return false;
    }
    if (SettingsStorage::aspectRatioExists(name)) {
        SettingsAlerts::showNotSaved(host, nameAlert, Strings::localized("A custom aspect ratio with that name already exists"));
        return false;
    }
    // The edited ratio takes the name only once it is stored.
    auto named = m_customAspectRatio->copy();
    named->setCustomName(name);
    // On a storage error the edited ratio stays unnamed and the delegate is not told, so the user
    // can try again.
    if (auto stored = SettingsStorage::persistCustomAspectRatio(*named); stored.isError()) {
        SettingsAlerts::showStorageError(host, nameAlert, stored.error());
        return false;
    }
    m_customAspectRatio->setCustomName(name);
    if (auto delegate = m_delegate.lock())
        delegate->customAspectRatioViewControllerDidSaveNewAspectRatio(*this, m_customAspectRatio);
    return true;
}

void CustomAspectRatioViewController::cancel()
{
    assertMainThread();
    // A delegate that is gone is skipped; the controller still closes.
    if (auto delegate = m_delegate.lock())
        delegate->customAspectRatioViewControllerDidCancel(*this);
    close();
}

void CustomAspectRatioViewController::close()
{
    assertMainThread();
    // Does nothing when not inside a navigation controller.
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
