#pragma once
// CustomAspectRatioViewController: draws a frame shape of the user's own.
// Dragging sideways moves the pillar-box bars, up and down the letter-box
// bars; four buttons nudge them by two recorded pixels; crop or resize,
// mirror and rotate are toggles; the result is saved under a unique name as
// a stored aspect ratio.  It changes the ratio it was handed in place, so
// the overlay's crop guides, which observe the edited settings' ratio,
// follow every change; the editor itself shows the ratio as text.
//
// Shapes are in screen points.  Each drag event sets the shape from the one
// the drag began with (`previousViewPort`) and the drag's amount, so a drag
// brought back to its start restores the starting shape; the narrowest shape
// is square and the lowest a third of the full width.
//
// Ownership: pushed by the settings table, which it tells of the result
// (weak delegate) before popping itself.  Threading: main thread only.

#include "app/settings/CustomAspectRatioViewControllerDelegate.h"
#include "platform/foundation/Geometry.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

class AlertConfirmView;
class AspectRatio;
class Button;
class Label;
class PanGestureRecognizer;
enum class GestureRecognizerState;

class CustomAspectRatioViewController : public ViewController {
public:
    static constexpr const char* StoryboardName = "settings";
    static constexpr const char* StoryboardIdentifier = "CustomAspectRatioViewController";
    static std::shared_ptr<CustomAspectRatioViewController> create();

    Label* ratioLabel() const { return m_ratioLabel.get(); }
    Label* headerLabel() const { return m_headerLabel.get(); }
    View* headerView() const { return m_headerView.get(); }
    Button* mirrorButton() const { return m_mirrorButton.get(); }
    Button* rotateButton() const { return m_rotateButton.get(); }
    Button* cropButton() const { return m_cropButton.get(); }
    Button* resizeButton() const { return m_resizeButton.get(); }
    const std::vector<std::shared_ptr<Button>>& buttons() const { return m_buttons; }
    Point panStartPoint() const { return m_panStartPoint; }
    bool isPanningHorizontally() const { return m_isPanningHorizontally; }
    Size originalViewPort() const { return m_originalViewPort; }
    Size currentViewPort() const { return m_currentViewPort; }
    Size previousViewPort() const { return m_previousViewPort; }
    double minPixelWidth() const { return m_minPixelWidth; }
    double minPixelHeight() const { return m_minPixelHeight; }
    const std::shared_ptr<AspectRatio>& customAspectRatio() const { return m_customAspectRatio; }
    void setCustomAspectRatio(std::shared_ptr<AspectRatio> ratio) { m_customAspectRatio = std::move(ratio); }
    std::weak_ptr<CustomAspectRatioViewControllerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<CustomAspectRatioViewControllerDelegate> d) { m_delegate = std::move(d); }

    void loadView() override;
    void viewDidLoad() override;
    void configureView();
    void loadData();
    // `loadData` for a screen of `screenSize` points.
    void loadDataForScreenSize(Size screenSize);
    void cropChanged();
    void resizeChanged();
    void mirrorChanged();
    void rotateChanged();
    void panGesture(PanGestureRecognizer& recognizer);
    // The steps of a pan, by state, with the translation and velocity it reports.
    void handlePan(GestureRecognizerState state, Point translation, Point velocity);
    void fineAdjustmentButtonTapped(int tag);
    void adjustPillarBoxBy(double amount);
    void adjustLetterBoxBy(double amount);
    void save();
    // The name dialog's answer: false while the dialog must stay for another try.
    bool saveWithName(const std::string& name, const std::shared_ptr<AlertConfirmView>& nameAlert = nullptr);
    void cancel();
    void close();

    std::string className() const override { return "CustomAspectRatioViewController"; }

private:
    CustomAspectRatioViewController() = default;
    std::weak_ptr<CustomAspectRatioViewController> weakSelf();
    std::shared_ptr<View> alertHostView();
    void setCurrentViewPort(Size size);
    std::shared_ptr<Button> makeButton(const std::string& title, const std::string& identifier, std::function<void()> action);

    std::shared_ptr<Label> m_ratioLabel;
    std::shared_ptr<Label> m_headerLabel;
    std::shared_ptr<Label> m_hintLabel;
    std::shared_ptr<View> m_headerView;
    std::shared_ptr<View> m_panArea;
    std::shared_ptr<Button> m_mirrorButton;
    std::shared_ptr<Button> m_rotateButton;
    std::shared_ptr<Button> m_cropButton;
    std::shared_ptr<Button> m_resizeButton;
    std::shared_ptr<Button> m_saveButton;
    std::shared_ptr<Button> m_cancelButton;
    std::vector<std::shared_ptr<Button>> m_nudgeButtons;
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    Point m_panStartPoint;
    bool m_isPanningHorizontally = false;
    Size m_originalViewPort;
    Size m_currentViewPort;
    Size m_previousViewPort;
    double m_minPixelWidth = 0;
    double m_minPixelHeight = 0;
    std::shared_ptr<AspectRatio> m_customAspectRatio;
    std::weak_ptr<CustomAspectRatioViewControllerDelegate> m_delegate;
};
