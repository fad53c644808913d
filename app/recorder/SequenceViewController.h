#pragma once
// SequenceViewController: the sequence panel, where the active camera
// function's automation sequence is built, named, saved, loaded and deleted.
// The recorder slides it in and out and tells it the active function; the
// panel slides its own options drawer (function name, On/Off switch, Add,
// Wait, Reset, save and load) beside a table of rows.  Three display modes:
// creation (the active function's steps), load (its saved sequences, from the
// database) and save (the steps under a naming box).
//
// The steps belong to the active function controller; the panel edits them
// through its operations.  Saved sequences are read from the database on
// first use and dropped at every change of it while the panel is shown.
//
// Dragging a row (a long press) reorders the panel's own copy of the order;
// the controller's list, or the saved numbers, change once, when the drag
// ends (one move, or one renumbering write).  While a row is dragged, Add,
// Wait, Reset, selection and deletion do nothing; a reset of the steps from
// elsewhere ends the drag without writing; a database change waits for its
// end.  A write that fails keeps what the user had (the name, the row),
// leaves a breadcrumb and shows the app's alert.
//
// Ownership: the recorder holds the panel; the panel holds the active
// controller (strong) and its delegate (weak).
// Threading: main thread only; the database change block runs on the main run loop.

#include "app/recorder/SequencePanel.h"
#include "app/toolkit/QVMSwipeableCellDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/NotificationToken.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TableViewReorderingDelegate.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Button;
class FunctionViewController;
class Label;
class RealmSequence;
class SegmentedControl;
class SequenceStep;
class TableView;
class VideoCaptureSessionManager;

class SequenceViewController : public ViewController,
                               public SequencePanel,
                               public TableViewDataSource,
                               public TableViewDelegate,
                               public TableViewReorderingDelegate,
                               public QVMSwipeableCellDelegate,
                               public TextFieldDelegate {
public:
    enum DisplayMode : unsigned long { Creation = 0, Load = 1, Save = 2 };
    static constexpr double RowHeight = 44;
    static constexpr double DrawerWidth = 210;

    static std::shared_ptr<SequenceViewController> create();
    ~SequenceViewController() override;

    std::shared_ptr<VideoCaptureSessionManager> sessionManager() const;
    unsigned long displayMode() const { return m_displayMode; }
    void setDisplayMode(unsigned long mode);
    bool isTableReordering() const { return m_isTableReordering; }
    const std::shared_ptr<FunctionViewController>& activeFunctionController() const { return m_activeFunctionController; }
    std::weak_ptr<SequenceViewControllerDelegate> delegate() const { return m_delegate; }

    // Views.
    TableView& tableView() const { return *m_tableView; }
    Label& functionLabel() const { return *m_functionLabel; }
    Label& loadViewTitleLabel() const { return *m_loadViewTitleLabel; }
    SegmentedControl& onOffSegmentedControl() const { return *m_onOffSegmentedControl; }
    View& creationHeader() const { return *m_creationHeader; }
    View& loadHeader() const { return *m_loadHeader; }
    View& infoView() const { return *m_infoView; }
    View& saveTextboxView() const { return *m_saveTextboxView; }
    TextField& textField() const { return *m_textField; }
    Label& infoLabel() const { return *m_infoLabel; }
    Button& addButton() const { return *m_addButton; }
    Button& waitButton() const { return *m_waitButton; }
    Button& resetButton() const { return *m_resetButton; }
    Button& cancelLoadButton() const { return *m_cancelLoadButton; }
    Button& saveSequenceButton() const { return *m_saveSequenceButton; }
    Button& loadSequenceButton() const { return *m_loadSequenceButton; }
    Button& defaultSaveTitleButton() const { return *m_defaultSaveTitleButton; }
    Button& confirmSaveButton() const { return *m_confirmSaveButton; }
    Button& declineSaveButton() const { return *m_declineSaveButton; }
    View& optionsDraw() const { return *m_optionsDraw; }
    double optionsDrawLeadingConstant() const { return m_optionsDrawLeading; }
    double tableViewTopConstant() const { return m_tableViewTop; }

    // The rows shown: saved sequences in load mode, otherwise the steps (the
    // panel's own order while a row is dragged; null for the dragged row's gap).
    std::int64_t numberOfRows() const;
    std::shared_ptr<SequenceStep> stepAtRow(std::int64_t row) const;
    std::shared_ptr<RealmSequence> savedSequenceAtRow(std::int64_t row) const;
    // The saved sequences of the active function, by number.
    const std::vector<std::shared_ptr<RealmSequence>>& realmDataSource();

    // SequencePanel.
    void setDelegate(std::weak_ptr<SequenceViewControllerDelegate> delegate) override { m_delegate = std::move(delegate); }
    void setActiveFunctionController(std::shared_ptr<FunctionViewController> controller) override;
    void willShow() override;
    void willHide() override;
    void openOptionsDraw(bool animated, DrawCompletion completion) override;
    void closeOptionsDraw(bool animated, DrawCompletion completion) override;
    void refreshSequenceTable() override;

    // Actions.
    void addSequenceFunction();
    void addSequenceWait();
    void clearAllSequenceSteps();
    void toggleSequence();
    void loadSequenceButtonTapped();
    void cancelLoadSequenceButtonTapped();
    void saveSequenceButtonTapped();
    void defaultTitleButtonTapped();
    void confirmSaveButtonTapped();
    void declineSaveButtonTapped();
    void swipeRightGesture();
    void saveSequenceWithTextFieldText();
    void saveSequenceWithTitle(const std::string& title);

    // Table.
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return numberOfRows(); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void swipeableCellWillClose(QVMSwipeableCell& cell, bool fromLeft) override;
    std::any saveObjectAndInsertBlankRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) override;
    void finishReorderingWithObject(TableView&, std::any object, IndexPath indexPath) override;
    bool textFieldShouldReturn(TextField&) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    std::string className() const override { return "SequenceViewController"; }

private:
    SequenceViewController() = default;
    void configureView();
    void buildDrawer();
    void buildTableArea();
    void layoutPanel();
    void layoutAnimated(double duration, std::function<void(bool)> completion);
    void showSaveView(bool show, bool animated);
    void addRealmSequenceWithTitle(const std::string& title);
    void animateSequenceSavingWithSnapshot(std::shared_ptr<const class Image> snapshot);
    void deleteSavedSequenceAtRow(std::int64_t row);
    void deleteStepAtRow(std::int64_t row);
    void reindexObjects(std::int64_t from, std::int64_t to);
    std::int64_t nextDisplayNumber();
    // Clipping of the table, its area and the panel: off for a drag, then as it was.
    void setClippingForDrag(bool dragging);
    // Ends a drag without writing anything (the steps were reset, the function or mode changed).
    void abandonReordering();
    void databaseChanged();
    void trackingChanged(bool tracking);
    void reportWriteFailure(const Error& error, const std::string& what);
    void scrollToLastRow();
    // The position in the list of what a row shows (none for a dragged row's gap).
    std::optional<std::int64_t> listIndexOfRow(std::int64_t row) const;
    std::shared_ptr<SequenceViewController> self();

    unsigned long m_displayMode = Creation;
    bool m_isTableReordering = false;
    // While a row is dragged: the rows in their new order, as positions in
    // the list the drag began on (none for the dragged row's gap).
    std::vector<std::optional<std::int64_t>> m_reorderOrder;
    std::int64_t m_reorderFrom = -1;
    bool m_databaseChangedDuringDrag = false;
    std::optional<std::vector<std::shared_ptr<RealmSequence>>> m_realmDataSource;
    NotificationToken m_realmNotification;
    ObserverToken m_trackingObservation;
    std::shared_ptr<FunctionViewController> m_activeFunctionController;
    std::weak_ptr<SequenceViewControllerDelegate> m_delegate;

    double m_optionsDrawLeading = 0;
    double m_tableViewTop = 0;
    double m_loadSequenceButtonTrailing = 0;

    std::shared_ptr<TableView> m_tableView;
    std::shared_ptr<Label> m_functionLabel;
    std::shared_ptr<Label> m_loadViewTitleLabel;
    std::shared_ptr<SegmentedControl> m_onOffSegmentedControl;
    std::shared_ptr<View> m_creationHeader;
    std::shared_ptr<View> m_loadHeader;
    std::shared_ptr<View> m_infoView;
    std::shared_ptr<View> m_saveTextboxView;
    std::shared_ptr<TextField> m_textField;
    std::shared_ptr<Label> m_infoLabel;
    std::shared_ptr<Button> m_addButton;
    std::shared_ptr<Button> m_waitButton;
    std::shared_ptr<Button> m_resetButton;
    std::shared_ptr<Button> m_cancelLoadButton;
    std::shared_ptr<Button> m_saveSequenceButton;
    std::shared_ptr<Button> m_loadSequenceButton;
    std::shared_ptr<Label> m_loadCaptionLabel;
    std::shared_ptr<Button> m_defaultSaveTitleButton;
    std::shared_ptr<Button> m_confirmSaveButton;
    std::shared_ptr<Button> m_declineSaveButton;
    std::shared_ptr<View> m_optionsDraw;
    std::shared_ptr<View> m_tableArea;
    bool m_clipsBeforeDrag[3] = { true, true, false };
    std::vector<std::shared_ptr<Button>> m_buttons;
};
