#pragma once
// MemorySlotViewController: the numbered memory buttons, two to a row, and
// below them the memory-duration read-out for the active camera function.  The
// panel is as small as its contents (`contentSize`), so that it fits beside
// the live picture rather than over it.  A press stores
// the function's values in the slot or recalls them; a long press deletes the
// slot, once, when the press is recognised.  A button shows selected exactly
// while its slot holds values.
//
// Threading: main thread only.

#include "app/recorder/FunctionViewController.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

class LongPressGestureRecognizer;

class MemorySlotViewController : public ViewController {
public:
    // One button per tag; each button's tag is its slot index.
    static std::shared_ptr<MemorySlotViewController> create(std::vector<int> slotTags = { 1, 2, 3, 4 });
    ~MemorySlotViewController() override;

    const std::vector<std::shared_ptr<Button>>& memorySlotButtons();
    const std::shared_ptr<Label>& durationLabel();
    // The size the buttons and the read-out need, margins included.
    Size contentSize() const;
    const std::shared_ptr<FunctionViewController>& activeFunctionController() const { return m_activeFunctionController; }
    void setActiveFunctionController(std::shared_ptr<FunctionViewController> controller);
    void shouldShowVisibilityHelper(bool show);

    void memorySlotButtonPressed(Button& button);
    void memorySlotButtonLongPress(LongPressGestureRecognizer& recognizer);
    void updateAppearanceForAllMemorySlotButtons();
    void updateDurationLabelWithDuration(double duration);

    void viewDidLoad() override;

private:
    explicit MemorySlotViewController(std::vector<int> slotTags);
    void configureView();
    void addObservers();
    void removeObservers();

    std::vector<int> m_slotTags;
    std::vector<std::shared_ptr<Button>> m_memorySlotButtons;
    std::shared_ptr<Label> m_durationLabel;
    std::shared_ptr<FunctionViewController> m_activeFunctionController;
    std::vector<ObserverToken> m_observations;
};
