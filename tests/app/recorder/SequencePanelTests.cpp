/*
 * Drives the sequence panel paired with a focus function controller through taps, injected touches
 * and virtual time, checking the rows, the modes, and the saving, loading, deleting and reordering
 * of stored sequences. The fixture migrates the database, sends the capture manager's alerts into
 * a list, links panel and focus controller both ways, and shows the panel in a window before any
 * touch is injected. Steps live in the focus controller's sequenceStepsArray. The panel's table
 * shows those steps in creation mode, and the stored RealmSequence rows, ordered by displayNumber,
 * in load mode. Saving writes a RealmSequence with its step rows and sends a sequence_saved event.
 */
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/FunctionValues.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/RealmSequence.h"
#include "app/core/model/SequenceStep.h"
#include "app/recorder/FocusFunctionViewController.h"
#include "app/recorder/RealmSequenceCell.h"
#include "app/recorder/SequenceCell.h"
#include "app/recorder/SequenceViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/store/Store.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "tests/app/recorder/ControllerFixture.h"

#include <cmath>
#include <limits>

namespace {

// Wait steps get no FunctionValues; every other type takes up to three values in order.
std::shared_ptr<SequenceStep> makeStep(SequenceStepType type, double duration, float v0 = 0, float v1 = 0, float v2 = 0)
{
    auto step = SequenceStep::create();
    step->setSequenceStepType(type);
    step->setDuration(duration);
    if (type != SequenceStepType::Wait)
        step->setFunctionValues(FunctionValues::create(v0, v1, v2));
    return step;
}

// Holds the panel, its focus controller and the alerts seen, each stored as title, " | ", message.
struct SequencePanelTest : ControllerFixture {
    std::shared_ptr<FocusFunctionViewController> focus;
    std::shared_ptr<SequenceViewController> panel;
    // Starts with no window and is replaced in SetUp once the window exists, because touches are
    // delivered to that window.
    TouchInjector inject { nullptr };
    std::vector<std::string> alerts;

    // Order matters here. Panel and controller must point at each other before willShow, and
    // layout must run before the injector is built or any row position is read.
    void SetUp() override
    {
        ASSERT_FALSE(RealmDatabase::applyRealmMigration().isError());
        VideoCaptureSessionManager::setAlertHandler(
            [this](const std::string& title, const std::string& message) { alerts.push_back(title + " | " + message); });
        focus = make<FocusFunctionViewController>();
        panel = SequenceViewController::create();
        window = Window::create(Rect(0, 0, 1100, 500));
        window->makeKeyAndVisible();
        panel->view()->setFrame(Rect(0, 0, 1100, 500));
        window->addSubview(panel->view());
        panel->setActiveFunctionController(focus);
        focus->setSequenceViewController(panel);
        panel->willShow();
        panel->openOptionsDraw(false, nullptr);
        window->layoutIfNeeded();
        inject = TouchInjector(window);
        env.runUntilIdle();
    }
    void TearDown() override
    {
        // The alert handler is static, so it is cleared to stop it from reaching this fixture
        // after the fixture is gone.
        VideoCaptureSessionManager::setAlertHandler(nullptr);
        panel.reset();
        // Resets the default store configuration, which one test points at a folder that does not
        // exist.
        StoreConfiguration::setDefaultConfiguration({});
    }

    void tap(Button& button) { button.sendActionsForControlEvents(ControlEventTouchUpInside); }
    // Lays out, then advances one virtual second so the panel's animations and queued work can
    // finish.
    void settle()
    {
        window->layoutIfNeeded();
        env.advance(1);
    }
    // Lays out first so that the row at this index exists and sits where it is drawn.
    std::shared_ptr<TableViewCell> row(std::int64_t index)
    {
        window->layoutIfNeeded();
        return panel->tableView().cellForRowAtIndexPath(IndexPath::forRow(index, 0));
    }
    Point rowCentre(std::int64_t index) { return row(index)->convertPointToWindow(row(index)->bounds().center()); }
    // Reads stored sequences straight from the default store, sorted by displayNumber ascending.
    std::vector<std::shared_ptr<RealmSequence>> saved()
    {
        auto store = RealmDatabase::defaultRealm().value();
        std::vector<std::shared_ptr<RealmSequence>> all;
        for (const auto& s : store->allObjects<RealmSequence>().sortedResultsUsingKeyPath("displayNumber", true))
            all.push_back(s);
        return all;
    }
    std::vector<std::int64_t> savedNumbers()
    {
        std::vector<std::int64_t> numbers;
        for (auto& s : saved())
            numbers.push_back(s->displayNumber());
        return numbers;
    }
    // Names and confirms a save. setDisplayMode refuses the switch from load to save, so callers
    // leave load mode before calling this.
    void saveAs(const std::string& name)
    {
        panel->setDisplayMode(SequenceViewController::Save);
        panel->textField().setText(name);
        tap(panel->confirmSaveButton());
        settle();
    }
    std::vector<SequenceStepType> order()
    {
        std::vector<SequenceStepType> types;
        for (auto& step : focus->sequenceStepsArray())
            types.push_back(step->sequenceStepType());
        return types;
    }
};

} // namespace

// Each row shows its number, the step type with its values in that type's own format, and its
// duration. A wait row shows only its label prefix.
TEST_F(SequencePanelTest, RowsReadAsTheStepsTheyShow)
{
    // The slider position the fake engine maps to 1/50 s.
    float fiftieth = static_cast<float>(std::cbrt((0.02 - control->minExposure) / (control->maxExposure - control->minExposure)));
    // The exposure row reads 1/50 only because fiftieth undoes the engine's cube mapping: it is
    // the cube root of the fraction of the exposure range that 0.02 s covers.
    struct Case {
        std::shared_ptr<SequenceStep> step;
        std::string text;
    } cases[] = {
        { makeStep(SequenceStepType::Focus, 3, 0.25f), "Focus : lens = 0.25" },
        { makeStep(SequenceStepType::Exposure, 0, fiftieth, 400), "Exp : sttr = 1/50, ISO = 400" },
        { makeStep(SequenceStepType::WhiteBalance, 0, 5000, 10), "WB : temp = 5000, tint = 10" },
        { makeStep(SequenceStepType::Zoom, 0, 2.5f), "Zoom : magnification = 2.50x" },
        { makeStep(SequenceStepType::Wait, 12), "Wait : " },
    };
    std::vector<std::shared_ptr<SequenceStep>> steps;
    for (auto& c : cases)
        steps.push_back(c.step);
    focus->replaceSequenceSteps(steps);
    panel->refreshSequenceTable();
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto cell = std::static_pointer_cast<SequenceCell>(row(i));
        EXPECT_EQ(cell->stepLabel().text(), std::to_string(i + 1) + ".");
        EXPECT_EQ(cell->functionLabel().text(), cases[i].text);
    }
    EXPECT_EQ(std::static_pointer_cast<SequenceCell>(row(0))->durationLabel().text(), "3 s");
    EXPECT_EQ(std::static_pointer_cast<SequenceCell>(row(4))->durationLabel().text(), "12 s");

    // Without a camera the engine maps every position to nothing.
    control->minExposure = control->maxExposure = 0;
    panel->refreshSequenceTable();
    // With a zero-width exposure range the shutter shows 0.00 instead of a fraction, while the ISO
    // still reads 400.
    EXPECT_EQ(std::static_pointer_cast<SequenceCell>(row(1))->functionLabel().text(), "Exp : sttr = 0.00, ISO = 400");
}

// Whatever duration is stored, the picker rests on one of its items, 0 to 180, and writes that
// value back to the step. For example, 2.7 becomes 2, -4 and NaN become 0, and 900 and infinity
// become 180.
TEST_F(SequencePanelTest, DurationPickerAlwaysRestsOnOneOfItsItems)
{
    struct Case {
        double stored;
        std::int64_t shown;
    } cases[] = { { 2.7, 2 }, { 0, 0 }, { -4, 0 }, { 180, 180 }, { 900, 180 },
        { std::numeric_limits<double>::quiet_NaN(), 0 }, { std::numeric_limits<double>::infinity(), 180 } };
    for (auto& c : cases) {
        focus->replaceSequenceSteps({ makeStep(SequenceStepType::Wait, c.stored) });
        panel->refreshSequenceTable();
        auto cell = std::static_pointer_cast<SequenceCell>(row(0));
        EXPECT_EQ(cell->selectedItemIndex(), c.shown) << c.stored;
        EXPECT_EQ(focus->sequenceStepsArray()[0]->duration(), double(c.shown)) << c.stored;
        EXPECT_EQ(cell->durationLabel().text(), std::to_string(c.shown) + " s");
    }

    // A fling far past the end comes to rest centred on 180 and picks it.
    auto cell = std::static_pointer_cast<SequenceCell>(row(0));
    auto& picker = cell->durationCollectionView();
    Point target { 1e6, 3 };
    // A target 1e6 points to the right is pulled back to the centred offset of item 180, its y is
    // zeroed, and the step takes 180.
    cell->scrollViewWillEndDragging(picker, { 5, 0 }, target);
    EXPECT_EQ(target.x, SequenceCell::offsetForSelectedCellIndex(180, picker.bounds().width()));
    EXPECT_EQ(target.y, 0);
    EXPECT_EQ(focus->sequenceStepsArray()[0]->duration(), 180);

    // The duration button slides the picker out; tapping an item picks it.
    tap(cell->durationButton());
    settle();
    EXPECT_TRUE(cell->isOpen());
    // Selecting item 7 sets a 7 s duration and scrolls until item 7 is centred.
    cell->didSelectItemAtIndexPath(picker, IndexPath::forItem(7, 0));
    settle();
    EXPECT_EQ(focus->sequenceStepsArray()[0]->duration(), 7);
    EXPECT_EQ(picker.contentOffset().x, SequenceCell::offsetForSelectedCellIndex(7, picker.bounds().width()));
}

// Checks which header, hint and buttons each mode shows, and which switches are refused: load to
// save through setDisplayMode, and load taps while a name is being entered.
TEST_F(SequencePanelTest, ModesFollowTheirControlsAndHints)
{
    // With no steps, the hint shows the first-step text, saving is off, and the load button's
    // title is the saved count, 0.
    EXPECT_FALSE(panel->infoView().isHidden());
    EXPECT_EQ(panel->infoLabel().text(), focus->firstSequenceStepText());
    EXPECT_FALSE(panel->saveSequenceButton().isEnabled());
    EXPECT_EQ(panel->loadSequenceButton().currentTitle(), "0");

    tap(panel->loadSequenceButton());
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Load);
    EXPECT_TRUE(panel->creationHeader().isHidden());
    EXPECT_FALSE(panel->loadHeader().isHidden());
    EXPECT_TRUE(panel->loadSequenceButton().isSelected());
    EXPECT_EQ(panel->infoLabel().text(), focus->noSavedSequenceText());
    panel->setDisplayMode(SequenceViewController::Save);
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Load) << "load to save is refused";
    tap(panel->loadSequenceButton());
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Creation);

    // One added step hides the hint and enables saving.
    tap(panel->addButton());
    EXPECT_TRUE(panel->infoView().isHidden());
    EXPECT_TRUE(panel->saveSequenceButton().isEnabled());
    tap(panel->saveSequenceButton());
    settle();
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Save);
    EXPECT_FALSE(panel->saveTextboxView().isHidden());
    EXPECT_TRUE(panel->textField().isFirstResponder());
    EXPECT_TRUE(panel->saveSequenceButton().isSelected());
    tap(panel->loadSequenceButton());
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Save) << "the load button does nothing while naming";
    // An empty name: confirm does nothing, the save button leaves naming.
    tap(panel->confirmSaveButton());
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Save);
    tap(panel->saveSequenceButton());
    settle();
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Creation);
    EXPECT_TRUE(panel->saveTextboxView().isHidden());
    EXPECT_TRUE(saved().empty());

    // Decline clears the name; cancel leaves load mode.
    tap(panel->saveSequenceButton());
    panel->textField().setText("Dusk");
    tap(panel->declineSaveButton());
    settle();
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Creation);
    EXPECT_EQ(panel->textField().text(), "");
    tap(panel->loadSequenceButton());
    tap(panel->cancelLoadButton());
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Creation);

    // The switch turns the sequence off and on.
    panel->onOffSegmentedControl().setSelectedSegmentIndex(0);
    panel->onOffSegmentedControl().sendActionsForControlEvents(ControlEventValueChanged);
    // Segment 0 disables the sequence, which leaves nothing to play.
    EXPECT_TRUE(focus->isSequenceDisabled());
    EXPECT_FALSE(focus->hasSequenceToPlay());
}

// The first save gets displayNumber 1, and each later save takes the highest number plus one. A
// deleted number is therefore never reused, while a reorder renumbers every row from 1.
TEST_F(SequencePanelTest, SavingStoresTheStepsAndNumbersPastTheHighest)
{
    focus->lensPositionSlider()->setValue(0.25f);
    tap(panel->addButton());
    tap(panel->waitButton());
    // The added focus step keeps a duration of 0, so the total sent with the event is just the
    // wait's 4 s.
    focus->sequenceStepsArray()[1]->setDuration(4);
    tap(panel->saveSequenceButton());
    settle();
    // Typed text followed by Return confirms the save just as the confirm button does.
    window->sendText("Dawn");
    window->sendKey(KeyCode::Return);
    settle();
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Creation);
    ASSERT_EQ(saved().size(), 1u);
    auto dawn = saved()[0];
    EXPECT_EQ(dawn->userCreatedTitle(), "Dawn");
    EXPECT_EQ(dawn->displayNumber(), 1);
    EXPECT_EQ(dawn->functionType(), FunctionType::Focus);
    auto rows = dawn->sequenceStepRows();
    ASSERT_EQ(rows.size(), 2u);
    // Step types are stored as numbers: the focus step as 1 and the wait as 5, with step numbers
    // counting from 1.
    EXPECT_EQ(rows[0].sequenceStepType, 1);
    EXPECT_EQ(rows[1].sequenceStepType, 5);
    EXPECT_EQ(rows[0].stepNumber, 1);
    EXPECT_EQ(rows[1].stepNumber, 2);
    EXPECT_FLOAT_EQ(rows[0].value0, 0.25f);
    // Each stored row carries one marker for each slider the focus controller marks.
    EXPECT_EQ(rows[0].realmMarkers.size(), focus->slidersToBeMarked().size());
    auto sent = events("sequence_saved");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["v2.steps_count"], "2");
    EXPECT_EQ(sent[0]["v2.total_duration"], "4");
    EXPECT_EQ(sent[0]["v2.sequence_name"], "Dawn");
    EXPECT_EQ(sent[0]["v2.function_name"], "Focus");
    // The load button's title follows the count of saved sequences.
    EXPECT_EQ(panel->loadSequenceButton().currentTitle(), "1");

    // The default name counts the saved ones.
    panel->setDisplayMode(SequenceViewController::Save);
    tap(panel->defaultSaveTitleButton());
    // One sequence is already saved, so the offered name carries 2.
    EXPECT_EQ(panel->textField().text(), "Focus sequence 2");
    tap(panel->declineSaveButton());
    settle();

    saveAs("Noon");
    saveAs("Dusk");
    EXPECT_EQ(savedNumbers(), (std::vector<std::int64_t> { 1, 2, 3 }));
    EXPECT_EQ(panel->loadSequenceButton().currentTitle(), "3");

    // A full pull to the right deletes saved sequence 2; the numbers stay.
    tap(panel->loadSequenceButton());
    ASSERT_EQ(panel->numberOfRows(), 3);
    // inject.drag returns the gesture's length, and advancing by that lets the gesture play out
    // before settle.
    env.advance(inject.drag(rowCentre(1), rowCentre(1) + Point { 300, 0 }, 0.3));
    settle();
    EXPECT_EQ(savedNumbers(), (std::vector<std::int64_t> { 1, 3 }));
    EXPECT_EQ(panel->numberOfRows(), 2);
    tap(panel->cancelLoadButton());
    // The numbers left are 1 and 3, so this save gets 3 + 1 = 4 even though only two rows remain.
    saveAs("Night");
    EXPECT_EQ(savedNumbers(), (std::vector<std::int64_t> { 1, 3, 4 })) << "no two rows share a number";

    // Dragging the last saved row to the top renumbers all of them.
    tap(panel->loadSequenceButton());
    // A press held 0.8 s lifts the row. Dropping it 10 points above the first row puts Night
    // first.
    env.advance(inject.pressAndDrag(rowCentre(2), rowCentre(0) - Point { 0, 10 }, 0.8));
    settle();
    std::vector<std::string> titles;
    for (auto& s : saved())
        titles.push_back(*s->userCreatedTitle());
    EXPECT_EQ(titles, (std::vector<std::string> { "Night", "Dawn", "Dusk" }));
    EXPECT_EQ(savedNumbers(), (std::vector<std::int64_t> { 1, 2, 3 }));
    auto first = std::static_pointer_cast<RealmSequenceCell>(row(0));
    EXPECT_EQ(first->titleLabel().text(), "Night");
    // Night was saved from the same focus-plus-wait list, so its total is 4s, written without a
    // space in this cell.
    EXPECT_EQ(first->durationLabel().text(), "4s");
}

// The offered name is built from the highest displayNumber plus one, and any name already saved is
// stepped over.
TEST_F(SequencePanelTest, TheDefaultNameIsTheNextRowsNumberAndNeverASavedName)
{
    focus->replaceSequenceSteps({ makeStep(SequenceStepType::Wait, 1) });
    panel->refreshSequenceTable();
    // Opens naming, presses Default, reads the offered name, then declines, which clears the field
    // and returns to creation mode.
    auto offered = [&] {
        panel->setDisplayMode(SequenceViewController::Save);
        tap(panel->defaultSaveTitleButton());
        std::string name = panel->textField().text();
        tap(panel->declineSaveButton());
        settle();
        return name;
    };
    for (auto* name : { "Focus sequence 1", "Focus sequence 2", "Focus sequence 3" })
        saveAs(name);
    // Deleting the first leaves two saved: the name offered follows the highest number, not the count.
    tap(panel->loadSequenceButton());
    env.advance(inject.drag(rowCentre(0), rowCentre(0) + Point { 300, 0 }, 0.3));
    settle();
    tap(panel->cancelLoadButton());
    ASSERT_EQ(savedNumbers(), (std::vector<std::int64_t> { 2, 3 }));
    EXPECT_EQ(offered(), "Focus sequence 4");
    // A name typed by hand that the next number would give is stepped over.
    saveAs("Focus sequence 5");
    saveAs("Focus sequence 6");
    EXPECT_EQ(savedNumbers(), (std::vector<std::int64_t> { 2, 3, 4, 5 }));
    // The highest number is now 5, so "Focus sequence 6" would come next. That name is already
    // saved, so the offer moves on to 7.
    EXPECT_EQ(offered(), "Focus sequence 7");
}

// Titles are looked up in the Strings table when the view loads, so the table is set before
// loadViewIfNeeded and emptied afterwards for the tests that follow.
TEST_F(SequencePanelTest, ButtonTitlesComeFromTheStringsTable)
{
    Strings::setTable({ { "Save", "Sichern" }, { "Default", "Vorgabe" }, { "Add", "Neu" } });
    auto translated = SequenceViewController::create();
    translated->loadViewIfNeeded();
    EXPECT_EQ(translated->saveSequenceButton().currentTitle(), "Sichern");
    EXPECT_EQ(translated->defaultSaveTitleButton().currentTitle(), "Vorgabe");
    EXPECT_EQ(translated->addButton().currentTitle(), "Neu");
    Strings::setTable({});
}

// Choosing a stored row swaps the whole step list for the stored one, renumbers from 1, and
// returns to creation mode.
TEST_F(SequencePanelTest, SelectingASavedSequenceReplacesTheSteps)
{
    focus->replaceSequenceSteps({ makeStep(SequenceStepType::Focus, 2, 0.5f), makeStep(SequenceStepType::Wait, 1) });
    saveAs("Pull");
    focus->replaceSequenceSteps({ makeStep(SequenceStepType::Wait, 9) });
    panel->refreshSequenceTable();
    tap(panel->loadSequenceButton());
    panel->didSelectRowAtIndexPath(panel->tableView(), IndexPath::forRow(0, 0));
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Creation);
    EXPECT_EQ(order(), (std::vector<SequenceStepType> { SequenceStepType::Focus, SequenceStepType::Wait }));
    EXPECT_EQ(focus->sequenceStepsArray()[1]->stepNumber(), 2u);
    EXPECT_EQ(panel->numberOfRows(), 2);
}

// The panel fades to 0.05 while the focus controller reports a slider drag and returns to 0.8 when
// the drag ends.
TEST_F(SequencePanelTest, FadesWhileASliderOfTheFunctionIsDragged)
{
    focus->setTracking(true);
    env.runUntilIdle();
    EXPECT_DOUBLE_EQ(panel->view()->alpha(), 0.05);
    focus->setTracking(false);
    env.runUntilIdle();
    EXPECT_DOUBLE_EQ(panel->view()->alpha(), 0.8);
}

// While a row is lifted, add, wait and reset leave the three steps untouched, and a play still
// runs to its end. The new order is written only on release.
TEST_F(SequencePanelTest, ARowDragLeavesTheControllersListWholeUntilItEnds)
{
    focus->replaceSequenceSteps({ makeStep(SequenceStepType::Focus, 0, 0.1f), makeStep(SequenceStepType::Focus, 0, 0.2f),
        makeStep(SequenceStepType::Wait, 0) });
    panel->refreshSequenceTable();
    Point from = rowCentre(2), to = rowCentre(0) - Point { 0, 10 };
    std::uint64_t id = 901;
    // The press is held 0.8 s so the table starts reordering, then moved in two steps to just
    // above the first row.
    inject.down(id, from);
    env.advance(0.8);
    inject.move(id, (from + to) * 0.5);
    env.advance(0.05);
    inject.move(id, to);
    env.advance(0.05);
    ASSERT_TRUE(panel->isTableReordering());
    // The lifted row is not cut off at the edges of the table or the panel.
    EXPECT_FALSE(panel->tableView().clipsToBounds());
    EXPECT_FALSE(panel->tableView().superview()->clipsToBounds());
    EXPECT_FALSE(panel->view()->clipsToBounds());

    // Meanwhile the list stays as it was and every edit is ignored.
    tap(panel->addButton());
    tap(panel->waitButton());
    tap(panel->resetButton());
    ASSERT_EQ(focus->sequenceStepsArray().size(), 3u);
    for (auto& step : focus->sequenceStepsArray())
        EXPECT_TRUE(step);
    focus->archiveCurrentState();
    int completions = 0;
    focus->playSequenceWithCompletion([&] { ++completions; });
    ASSERT_TRUE(env.runUntil([&] { return completions == 1; }, 5));

    // Release writes the order Wait, Focus, Focus, renumbers the steps 1 to 3, and turns clipping
    // back on.
    inject.up(id, to);
    settle();
    EXPECT_FALSE(panel->isTableReordering());
    EXPECT_TRUE(panel->tableView().clipsToBounds());
    EXPECT_TRUE(panel->tableView().superview()->clipsToBounds());
    EXPECT_EQ(order(),
        (std::vector<SequenceStepType> { SequenceStepType::Wait, SequenceStepType::Focus, SequenceStepType::Focus }));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(focus->sequenceStepsArray()[i]->stepNumber(), i + 1);
    EXPECT_EQ(std::static_pointer_cast<SequenceCell>(row(0))->functionLabel().text(), "Wait : ");

    // A reset of the steps (a format change) ends a drag without writing anything.
    id = 902;
    Point top = rowCentre(0);
    inject.down(id, top);
    env.advance(0.8);
    ASSERT_TRUE(panel->isTableReordering());
    // resetSequences empties the list and ends the drag at once. The later move and release find
    // no drag and write nothing.
    focus->resetSequences();
    EXPECT_FALSE(panel->isTableReordering());
    EXPECT_TRUE(panel->tableView().clipsToBounds()) << "an ended drag clips again";
    EXPECT_EQ(panel->numberOfRows(), 0);
    inject.move(id, top + Point { 0, 60 });
    inject.up(id, top + Point { 0, 60 });
    settle();
    EXPECT_TRUE(focus->sequenceStepsArray().empty());
}

// A row deleted or a stored sequence loaded during a play stops it with exactly one completion. A
// duration picked during a play applies to steps not yet begun.
TEST_F(SequencePanelTest, EditingAPlayingSequenceStopsItsPlayOnce)
{
    auto play = [&](int& completions) {
        focus->replaceSequenceSteps({ makeStep(SequenceStepType::Wait, 3), makeStep(SequenceStepType::Wait, 3) });
        panel->refreshSequenceTable();
        focus->playSequenceWithCompletion([&] { ++completions; });
        // One second into two 3 s waits, the play must still be running.
        env.advance(1);
        ASSERT_TRUE(focus->isPlayingSequence());
    };
    // Deleting a row.
    int completions = 0;
    play(completions);
    // The 300-point pull deletes the first row. The completion fires once within 1.5 s, and five
    // more seconds bring no second call.
    inject.drag(rowCentre(0), rowCentre(0) + Point { 300, 0 }, 0.3);
    ASSERT_TRUE(env.runUntil([&] { return completions > 0; }, 1.5));
    EXPECT_EQ(focus->sequenceStepsArray().size(), 1u);
    env.advance(5);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(focus->isPlayingSequence());

    // Loading a saved sequence over it.
    saveAs("Hold");
    completions = 0;
    play(completions);
    tap(panel->loadSequenceButton());
    panel->didSelectRowAtIndexPath(panel->tableView(), IndexPath::forRow(0, 0));
    ASSERT_TRUE(env.runUntil([&] { return completions > 0; }, 1));
    env.advance(5);
    EXPECT_EQ(completions, 1);

    // A duration picked during a play counts for its steps not yet begun.
    completions = 0;
    focus->replaceSequenceSteps({ makeStep(SequenceStepType::Wait, 1), makeStep(SequenceStepType::Wait, 1) });
    panel->refreshSequenceTable();
    double start = Clock::toSeconds(Clock::current().now());
    focus->playSequenceWithCompletion([&] { ++completions; });
    env.advance(0.5);
    // Setting the second step to item 3 while the first 1 s wait is still running makes the play
    // last 1 + 3 = 4 s.
    std::static_pointer_cast<SequenceCell>(row(1))->selectItemAtIndex(3, false);
    ASSERT_TRUE(env.runUntil([&] { return completions > 0; }, 10));
    EXPECT_NEAR(Clock::toSeconds(Clock::current().now()) - start, 4, 0.1);
}

// A save whose database cannot be opened raises one alert, stays in naming with the typed name
// kept, and sends no sequence_saved event.
TEST_F(SequencePanelTest, AFailedSaveKeepsTheNameAndSendsNothing)
{
    tap(panel->addButton());
    tap(panel->saveSequenceButton());
    settle();
    panel->textField().setText("Dawn");
    // The database cannot be opened where it now points.
    StoreConfiguration::setDefaultConfiguration(
        RealmDatabase::configurationWithFilePath((env.home() / "missing" / "folder" / "skelliper.realm").string()));
    tap(panel->confirmSaveButton());
    settle();
    ASSERT_EQ(alerts.size(), 1u);
    // Each stored alert begins with its title, so rfind at position 0 checks that the title opens
    // with this phrase.
    EXPECT_EQ(alerts[0].rfind("The sequence could not be saved", 0), 0u);
    EXPECT_EQ(panel->displayMode(), SequenceViewController::Save);
    EXPECT_FALSE(panel->saveTextboxView().isHidden());
    EXPECT_EQ(panel->textField().text(), "Dawn");
    EXPECT_TRUE(events("sequence_saved").empty());
}
