/*
 * Exercises the recorded-clips library screen end to end: each test writes clip files through the
 * LibraryFixture, opens a RecordedClipsSplitViewController in a 1280x720 window, drives it by
 * calling its actions or sending touches while advancing the fixture's clock, and then checks
 * labels, presented controllers, files on disk, captured alerts and sent analytics events. The
 * LibraryTests fixture owns the window, the controller and the list that the controller's alert
 * presenter appends to. Tests that reopen the library in a loop close and drop the previous
 * controller first, so each case starts from a new one. FileOpenWatch counts kernel open events on
 * one movie file, which shows how many times that file is read.
 */
#include "app/core/capture/ClipFiles.h"
#include "app/library/MoviePlayerViewController.h"
#include "app/library/RecordedClipsSplitViewController.h"
#include "app/services/UserStats.h"
#include "app/services/UserStatsManager.h"
#include "app/toolkit/AlertConfirmView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/StandardErrorLog.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/Player.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ViewLookup.h"
#include "platform/ui/Window.h"
#include "tests/app/library/LibraryFixture.h"
#include "tests/support/StubPrograms.h"

#include <cstdlib>
#include <functional>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Shared state for every test: one window, the controller under test (null until open() or a test
// creates one), and the alerts handed to the presenter.
struct LibraryTests : LibraryFixture {
    // The fixed 1280-point width is what the close-button test measures against (1280 - 5 = 1275).
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 1280, 720));
    std::shared_ptr<RecordedClipsSplitViewController> library;
    // Each entry is (title, message) as given to the presenter set in open(). Tests compare its
    // size, so the decoding test clears it between cases.
    std::vector<std::pair<std::string, std::string>> alerts;

    // Registers the confirmation view's nibs before any test can raise a deletion prompt, which is
    // built from AlertConfirmView.
    LibraryTests() { AlertConfirmView::registerNibs(); }
    ~LibraryTests() override
    {
        // Only a library that is still held is closed here. Tests that reset `library` themselves
        // leave it null, so willClose is not called twice on the same controller.
        if (library)
            library->willClose();
    }

    // Builds a new controller and brings it to its settled full-screen state. The alert presenter
    // is installed before the controller becomes the root view controller, so alerts raised while
    // it loads are captured too. After full screen is committed, 1.5 seconds of fixture time pass
    // for transitions and loading, and a second layout pass fixes the final geometry.
    void open()
    {
        // This replaces any held controller without calling willClose on it, so callers close and
        // reset the previous one first.
        library = RecordedClipsSplitViewController::create();
        library->setAlertPresenter([this](const std::string& t, const std::string& m) { alerts.emplace_back(t, m); });
        window->setRootViewController(library);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        library->commitFullScreen();
        env.advance(1.5);
        window->layoutIfNeeded();
    }
    // Finds a control by identifier and sends it touch-up-inside directly, without hit testing,
    // then runs queued work until idle so that what the tap triggers has finished. A failed
    // ASSERT_TRUE returns only from this helper; the calling test keeps running.
    void tapIdentifier(const std::string& identifier)
    {
        auto view = std::dynamic_pointer_cast<Control>(ViewLookup::find(identifier));
        ASSERT_TRUE(view) << identifier;
        view->sendActionsForControlEvents(ControlEventTouchUpInside);
        env.runUntilIdle();
    }
    // The name label is empty when no clip is shown.
    std::string shownName() { return library->nameLabel()->text(); }
};

}

// The list is ordered by the timestamp in each file name. The 10:00 clip is the newest finished
// one, so it is listed and shown first.
TEST_F(LibraryTests, ListsFinishedClipsNewestFirstAndShowsTheNewest)
{
    clip("2026-12-14-09-00-00.mov", { .seconds = 0.3 }, 300);
    clip("2026-12-14-10-00-00.mov", { .width = 640, .height = 360, .seconds = 0.3 }, 100);
    // A ".unprocessed.mov" file is left out of the list, which is why the count is 2 rather than
    // 3.
    clip("2026-12-14-11-00-00.unprocessed.mov", { .seconds = 0.3 }, 50);
    open();
    ASSERT_EQ(library->clips().size(), 2u);
    EXPECT_EQ(shownName(), "2026-12-14-10-00-00");
    // The resolution text must contain both "640x360" and "30". 640x360 reduces to the 16:9 that
    // the aspect label shows.
    EXPECT_NE(library->resolutionLabel()->text().find("640x360"), std::string::npos);
    EXPECT_NE(library->resolutionLabel()->text().find("30"), std::string::npos);
    EXPECT_EQ(library->aspectRatioLabel()->text(), "16:9");
    EXPECT_EQ(library->clipsCollectionView()->numberOfItemsInSection(0), 2);
    // The last content_view event carries the screen's name and the number of listed clips, here
    // 2.
    auto loads = events("content_view");
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.back().value("v2.content_view_name", ""), "film library");
    EXPECT_EQ(loads.back().value("v2.clips_count", ""), "2");

    // A resize keeps the shown clip.
    library->selectClipAtIndex(1);
    // Index 1 is the older clip because the list is newest first.
    EXPECT_EQ(shownName(), "2026-12-14-09-00-00");
    window->setFrame(Rect(0, 0, 1024, 640));
    library->view()->setFrame(Rect(0, 0, 1024, 640));
    window->layoutIfNeeded();
    EXPECT_EQ(shownName(), "2026-12-14-09-00-00");
}

TEST_F(LibraryTests, ConfirmedDeletionRemovesMovieThumbnailAndEntry)
{
    auto older = clip("2026-12-14-09-00-00.mov", { .seconds = 0.3 }, 300);
    auto newer = clip("2026-12-14-10-00-00.mov", { .seconds = 0.3 }, 100);
    open();
    // Deletion must also remove the thumbnail, so the test first waits until the shown clip's PNG,
    // named after the movie file plus ".png", exists.
    env.runUntil([&] { return std::filesystem::exists(thumbsFolder / "2026-12-14-10-00-00.mov.png"); });
    // The confirmation appears as views inside the library, not through the alert presenter. It is
    // therefore found by identifier and by searching the label text.
    library->deleteButtonTapped();
    auto alert = ViewLookup::find("alert.yes");
    ASSERT_TRUE(alert);
    bool found = false;
    // std::function lets the lambda call itself to walk the whole subview tree.
    std::function<void(View&)> search = [&](View& v) {
        if (auto* label = dynamic_cast<Label*>(&v);
            label && label->text() == "Are you sure you want to permanently delete 1 clips")
            found = true;
        for (auto& child : v.subviews())
            search(*child);
    };
    search(*library->view());
    EXPECT_TRUE(found);
    // Only after confirmation are the newest (shown) clip's movie and thumbnail expected to be
    // gone, and the older clip then shown.
    tapIdentifier("alert.yes");
    EXPECT_FALSE(std::filesystem::exists(newer));
    EXPECT_FALSE(std::filesystem::exists(thumbsFolder / "2026-12-14-10-00-00.mov.png"));
    ASSERT_EQ(library->clips().size(), 1u);
    EXPECT_EQ(shownName(), "2026-12-14-09-00-00");
    // The last film_library event names the action taken.
    EXPECT_EQ(eventTypes("film_library").back(), "delete clip");

    // Deleting the only clip clears the details and hides the thumbnail box.
    library->deleteButtonTapped();
    tapIdentifier("alert.yes");
    EXPECT_TRUE(library->clips().empty());
    EXPECT_EQ(shownName(), "");
    EXPECT_TRUE(library->thumbContentView()->isHidden());
}

// A failed removal must leave both the file and the list entry in place, and report through
// exactly one presenter alert.
TEST_F(LibraryTests, AMovieThatCannotBeRemovedKeepsItsEntryAndSaysWhy)
{
    auto path = clip("2026-12-14-10-00-00.mov", { .seconds = 0.3 });
    open();
    // Something in the movie's place that cannot simply be removed.
    std::filesystem::remove(path);
    // A directory that holds a child cannot be removed like a single file, so deleting this path
    // fails.
    std::filesystem::create_directories(std::filesystem::path(path) / "inside");
    library->deleteButtonTapped();
    tapIdentifier("alert.yes");
    EXPECT_EQ(library->clips().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, "Failed deleting clip");
}

// New clips reach the library only through the processed-clip notification. runUntilIdle lets its
// handler run before the checks.
TEST_F(LibraryTests, ANewClipAppearsAtTheTopAndIsShown)
{
    clip("2026-12-14-09-00-00.mov", { .seconds = 0.3 }, 300);
    open();
    auto path = clip("2026-12-14-12-00-00.mov", { .seconds = 0.3 });
    NotificationCenter::defaultCenter().post(QVMDidProcessVideoClipNotification, Value(path));
    env.runUntilIdle();
    ASSERT_EQ(library->clips().size(), 2u);
    EXPECT_EQ(shownName(), "2026-12-14-12-00-00");
}

// A share that fails must produce one alert and leave the activity indicator hidden again.
TEST_F(LibraryTests, ASharingFailureSaysSoAndStopsTheIndicator)
{
    clip("2026-12-14-09-00-00.mov", { .seconds = 0.3 });
    open();
    std::vector<std::string> shared;
    // This presenter stands in for the share sheet. It records the paths, checks that the
    // indicator is visible while sharing runs, and reports failure at once through the completion.
    library->setShareSheetPresenter([&](RecordedClipsSplitViewController&, const std::vector<std::string>& paths,
                                        RecordedClipsSplitViewController::ShareCompletion completion) {
        shared = paths;
        EXPECT_FALSE(library->activityIndicator()->isHidden());
        completion(false, Error("test", 1, "The folder is full."));
    });
    library->copyButtonTapped();
    ASSERT_EQ(shared.size(), 1u);
    // The path handed over is the full path inside the clips folder.
    EXPECT_EQ(shared[0], (clipsFolder / "2026-12-14-09-00-00.mov").string());
    ASSERT_EQ(alerts.size(), 1u);
    // The alert title is fixed; the message is the error's own text.
    EXPECT_EQ(alerts[0], std::make_pair(std::string("Failed sharing action"), std::string("The folder is full.")));
    EXPECT_TRUE(library->activityIndicator()->isHidden());
}

TEST_F(LibraryTests, EditModeCountsAndSizesTheSelection)
{
    clip("2026-12-14-09-00-00.mov", { .seconds = 0.3 }, 300);
    clip("2026-12-14-10-00-00.mov", { .seconds = 0.3 }, 200);
    open();
    library->editButtonTapped();
    EXPECT_TRUE(library->editMode());
    // Both items are selected straight on the collection view. The test then calls
    // updateEditingInfo itself before reading the count label.
    library->clipsCollectionView()->selectItemAtIndexPath(
        IndexPath::forItem(0, 0), false, CollectionViewScrollPosition::None);
    library->clipsCollectionView()->selectItemAtIndexPath(
        IndexPath::forItem(1, 0), false, CollectionViewScrollPosition::None);
    library->updateEditingInfo();
    EXPECT_EQ(library->numberOfClipsSelectedLabel()->text(), "2 Selected");
    EXPECT_EQ(library->allSelectedClips().size(), 2u);
}

TEST_F(LibraryTests, PlayingShowsThePlayerAndClosingLetsGoOfIt)
{
    clip("2026-12-14-09-00-00.mov", { .seconds = 2 });
    open();
    library->playButtonTapped();
    // Playback has begun once a player exists and its rate is positive; the test allows up to 5
    // units of fixture time for that.
    ASSERT_TRUE(env.runUntil(
        [&] { return library->mediaPlayer()->player() && library->mediaPlayer()->player()->rate() > 0; }, 5));
    env.advance(0.5);
    EXPECT_EQ(library->presentedViewController(), library->mediaPlayer());
    EXPECT_EQ(library->mediaPlayer()->frameRateLabel()->text(), "30/30 fps");
    // A weak pointer lets the test see whether the player object is destroyed after the player
    // screen is dismissed.
    std::weak_ptr<Player> player = library->mediaPlayer()->player();
    library->mediaPlayer()->doneButtonTapped();
    env.advance(1);
    EXPECT_FALSE(library->presentedViewController());
    EXPECT_TRUE(player.expired());

    // Played again while the last one still shrinks away: the new one is seen, the picture on top.
    library->playButtonTapped();
    ASSERT_TRUE(env.runUntil(
        [&] { return library->mediaPlayer()->player() && library->mediaPlayer()->player()->rate() > 0; }, 5));
    library->mediaPlayer()->doneButtonTapped();
    // Only 0.05 passes before play is tapped again, so the previous dismissal is still running.
    env.advance(0.05);
    library->playButtonTapped();
    env.advance(2);
    window->layoutIfNeeded();
    ASSERT_EQ(library->presentedViewController(), library->mediaPlayer());
    // The new player must be fully opaque and on top: a hit test at its centre has to land inside
    // the player's view, and the failure message names the class of whatever was hit.
    EXPECT_EQ(library->mediaPlayer()->view()->alpha(), 1);
    auto picture = library->mediaPlayer()->view()->convertRectToView(library->mediaPlayer()->view()->bounds(), nullptr);
    auto hit = window->hitTest(picture.center(), nullptr);
    EXPECT_TRUE(hit && hit->isDescendantOf(library->mediaPlayer()->view().get()))
        << (hit ? hit->className() : "nothing");
}

// The info pages take their own taps; the overlay's tap answers the rest of
// the preview (open full screen) and what lies outside it (close).
TEST_F(LibraryTests, TapsOnTheInfoPagesPlayAndTheOverlaysTapAnswersTheRest)
{
    clip("2026-12-14-09-00-00.mov", { .seconds = 1 });
    // Where each tap is aimed: an info page, the duration label among the details, or a point in
    // the library's own view outside the preview.
    enum class Where { InfoPage, Details, OutsideThePreview };
    struct Case {
        const char* name;
        std::vector<Where> taps; // from the preview
        bool plays;
        bool closes;
    };
    // Four cases. Each sets which taps happen in order and whether the result should be the player
    // being presented or the library closing.
    for (auto c : { Case { "info page", { Where::InfoPage }, true, false },
             Case { "details, then the info page", { Where::Details, Where::InfoPage }, true, false },
             Case { "details below the pages", { Where::Details }, false, false },
             Case { "outside the preview", { Where::OutsideThePreview }, false, true } }) {
        SCOPED_TRACE(c.name);
        // Each case builds a new controller and calls showPreview instead of open(), so full
        // screen is never committed. The test expects displayState 2 afterwards.
        library = RecordedClipsSplitViewController::create();
        window->setRootViewController(library);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        library->showPreview();
        env.advance(1);
        window->layoutIfNeeded();
        ASSERT_EQ(library->displayState(), 2u);
        int overlayTaps = 0;
        // Counts only recognitions that reach the Ended state. The test expects 0 when the first
        // tap hits an info page and 1 otherwise.
        library->tapGestureRecognizer()->addTarget(
            [&](GestureRecognizer& recognizer) { overlayTaps += recognizer.state() == GestureRecognizerState::Ended; });

        for (auto where : c.taps) {
            // Chooses the view whose window-space frame gives the tap point.
            View* target = where == Where::InfoPage ? static_cast<View*>(library->infoCollectionView())
                : where == Where::Details           ? static_cast<View*>(library->durationLabel())
                                                    : library->view().get();
            Rect area = target->convertRectToView(target->bounds(), nullptr);
            // The info page beside the play button, which would take a tap in its middle.
            Point point = where == Where::OutsideThePreview ? Point { 40, area.midY() }
                : where == Where::InfoPage                  ? Point { area.minX() + area.width() * 0.15, area.midY() }
                                                            : area.center();
            window->sendTouch(TouchPhase::Began, 1, point);
            // Checks whether the overlay recognizer took the touch at its start. Touches on an
            // info page must not reach it; the check runs only while the recognizer is enabled.
            bool reached = library->tapGestureRecognizer()->numberOfTouches() > 0;
            if (library->tapGestureRecognizer()->isEnabled())
                EXPECT_EQ(reached, where != Where::InfoPage);
            // The touch is held for 0.05 before it ends. Two more units then let any animation
            // triggered by the tap finish before the next tap or the checks.
            env.advance(0.05);
            window->sendTouch(TouchPhase::Ended, 1, point);
            env.advance(2);
            window->layoutIfNeeded();
        }
        EXPECT_EQ(library->presentedViewController() == library->mediaPlayer(), c.plays);
        EXPECT_EQ(library->isClosing(), c.closes);
        EXPECT_EQ(overlayTaps, c.taps.front() == Where::InfoPage ? 0 : 1);
        // Any case that does not close is expected to end in displayState 3.
        if (!c.closes)
            EXPECT_EQ(library->displayState(), 3u);
        // A presented player is dismissed, and the library is closed and dropped, so the next case
        // and the fixture destructor find nothing left over.
        if (library->presentedViewController())
            library->mediaPlayer()->doneButtonTapped();
        env.advance(1);
        library->willClose();
        library.reset();
        window->setRootViewController(nullptr);
    }
}

// Opens of one file, seen from outside the process's code (any thread).
// Closes are watched too: the kernel folds identical events that follow
// each other unread, and a close between two opens keeps them apart.
class FileOpenWatch {
public:
    // The inotify descriptor is non-blocking, so read returns at once when no events are pending.
    // If init fails the descriptor is negative, no watch is added, and later reads fail and leave
    // the count unchanged.
    explicit FileOpenWatch(const std::string& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE);
    }
    ~FileOpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Drains every pending event, adds each IN_OPEN to a running total, and returns that total
    // counted since construction. Repeated calls therefore give cumulative counts: 0, then 1, then
    // 2 in the off-main-thread test.
    int opens()
    {
        // The alignment allows the casts below to read inotify_event headers from the buffer.
        alignas(inotify_event) char buffer[4096];
        // Each record is a fixed-size header followed by `len` bytes of name, so the walk steps by
        // the header size plus len. Close events are read and passed over; only the open bit is
        // counted.
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;
                 at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                m_opens += (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
        return m_opens;
    }

private:
    int m_fd;
    // The running total kept between calls to opens().
    int m_opens = 0;
};

// The movie is read off the main thread: showing a clip never waits for it
// (its facts follow), and a visit with one play opens the file twice — once
// for the library's facts, once for the player's decoder.
TEST_F(LibraryTests, MoviesAreReadOffTheMainThreadAndOpenedOncePerReader)
{
    // The watched file is the older clip. The newer one is listed first and shown on open, so
    // opening the library alone should not read this file.
    auto path = clip("2026-12-14-09-00-00.mov", { .seconds = 0.5 }, 200);
    clip("2026-12-14-10-00-00.mov", { .seconds = 0.5 }, 100);
    open(); // makes the thumbnails
    ASSERT_NE(library->resolutionLabel()->text().find("320x240"), std::string::npos);
    // The first library is closed and dropped before the watch is made, so thumbnail work from
    // that first open is not counted.
    library->willClose();
    library.reset();
    window->setRootViewController(nullptr);

    FileOpenWatch watch(path);
    open();
    EXPECT_EQ(watch.opens(), 0) << "the newest clip is shown; this one is not read";
    library->selectClipAtIndex(1);
    EXPECT_EQ(shownName(), "2026-12-14-09-00-00");
    // Right after selection the facts are still empty, which shows that selecting did not read the
    // movie on the calling thread.
    EXPECT_EQ(library->resolutionLabel()->text(), "") << "not read on the main thread";
    ASSERT_TRUE(env.runUntil([&] { return !library->resolutionLabel()->text().empty(); }));
    EXPECT_NE(library->resolutionLabel()->text().find("320x240"), std::string::npos);
    // Once the facts arrive, the duration shown matches the selected clip's own displayDuration.
    EXPECT_EQ(library->durationLabel()->text(), library->clips()[1]->displayDuration());
    // Reading the facts opened the file exactly once.
    EXPECT_EQ(watch.opens(), 1);

    library->playClip();
    ASSERT_TRUE(env.runUntil(
        [&] { return library->mediaPlayer()->player() && library->mediaPlayer()->player()->currentFrame(); }));
    env.advance(1);
    // The player's decoder adds the second and last open.
    EXPECT_EQ(watch.opens(), 2);
    library->mediaPlayer()->doneButtonTapped();
    env.advance(1);
}

// Each answer sends its event once: the whole list of the prompt's events,
// from showing the placeholder to the answer that ends it.
TEST_F(LibraryTests, EachAnswerOfThePromptIsSentOnce)
{
    // Five clips, from 00:00 to 04:00, each with a different third fixture argument.
    for (int i = 0; i < 5; ++i)
        clip("2026-12-14-0" + std::to_string(i) + "-00-00.mov", { .seconds = 0.2 }, 100 * (i + 1));
    struct Case {
        const char* name;
        std::vector<const char*> taps;
        std::vector<std::string> events;
    };
    for (auto c : { Case { "love it, write review", { "library.ctrLeft", "library.ctrLeft" },
                        { "ctr show", "ctr love it", "ctr review" } },
             Case { "love it, not now", { "library.ctrLeft", "library.ctrRight" },
                 { "ctr show", "ctr love it", "ctr love not now" } },
             Case { "not really, not now", { "library.ctrRight", "library.ctrRight" },
                 { "ctr show", "ctr hate it", "ctr hate not now" } } }) {
        SCOPED_TRACE(c.name);
        // Event counts before this case, so only the events this case sends are compared.
        auto before = std::ptrdiff_t(eventTypes("call_to_review").size());
        // A returning user with 6 recorded clips. With these stats the list holds a placeholder at
        // index 3, which the next assert requires.
        auto stats = UserStats::create();
        stats->setReturningUser(true);
        stats->setRecordedClips(6);
        UserStatsManager::sharedManager().setUserStats(stats);
        open();
        ASSERT_TRUE(library->clips().at(3)->isPlaceholder());
        library->selectClipAtIndex(3);
        for (auto* tap : c.taps)
            tapIdentifier(tap);
        // ctrState returns to 0 once an answer has ended the prompt.
        EXPECT_EQ(library->ctrState(), 0u);
        auto sent = eventTypes("call_to_review");
        // The slice must equal the case's list exactly, so a repeated or missing event fails the
        // test.
        EXPECT_EQ(std::vector<std::string>(sent.begin() + before, sent.end()), c.events);
        library->willClose();
        library.reset();
        window->setRootViewController(nullptr);
    }
    UserStatsManager::sharedManager().setUserStats(UserStats::create());
}

// "Not really", then "Let us know": the feedback form, and how its mail ends
// decides what the prompt records.
TEST_F(LibraryTests, TheFeedbackFormEndsThePromptAsItsMailEnds)
{
    // Stubbed programs take the place of the mail program; each case sets the script it runs.
    StubPrograms stubs;
    // The feedback address comes from the environment and is set before any library opens. It is
    // removed at the end of the test.
    setenv("SKELLIPER_FEEDBACK_ADDRESS", "feedback@example.org", 1);
    for (int i = 0; i < 5; ++i)
        clip("2026-12-14-0" + std::to_string(i) + "-00-00.mov", { .seconds = 0.2 }, 100 * (i + 1));
    struct Case {
        const char* name;
        const char* mailClient; // nothing: the form is cancelled
        int result;
        bool completed;
    };
    // Expected mail_result values: 0 when cancelled, 1 when the mail program exits 0, 3 when it
    // exits 4. Only the middle case counts as completed.
    for (auto c : { Case { "cancelled", nullptr, 0, false }, Case { "handed to the mail client", "exit 0", 1, true },
             Case { "the mail client failed", "exit 4", 3, false } }) {
        SCOPED_TRACE(c.name);
        auto stats = UserStats::create();
        stats->setReturningUser(true);
        stats->setRecordedClips(6);
        UserStatsManager::sharedManager().setUserStats(stats);
        // The cancelled case still installs a stub that exits 0, but the form is cancelled, so the
        // mail program is not used.
        stubs.add("xdg-email", c.mailClient ? c.mailClient : "exit 0");
        open();
        ASSERT_EQ(library->clips().size(), 6u);
        ASSERT_TRUE(library->clips()[3]->isPlaceholder());
        library->selectClipAtIndex(3);
        // Selecting the placeholder puts ctrState at 1. "Not really" moves it to 3 and retitles
        // the left button "Let us know".
        EXPECT_EQ(library->ctrState(), 1u);
        tapIdentifier("library.ctrRight");
        EXPECT_EQ(library->ctrState(), 3u);
        EXPECT_EQ(library->ctrLeftButton()->titleForState(ControlStateNormal).value_or(""), "Let us know");
        tapIdentifier("library.ctrLeft");
        auto form = std::dynamic_pointer_cast<MailComposeViewController>(library->presentedViewController());
        ASSERT_TRUE(form);
        EXPECT_EQ(form->subject(), "Skelliper - App Feedback");
        if (c.mailClient)
            form->continueInMail();
        else
            form->cancel();
        // Waits in real time rather than fixture time, since the stub runs as a separate process.
        ASSERT_TRUE(env.waitUntilReal([&] { return library->ctrState() == 0; }));
        env.advance(1);

        EXPECT_FALSE(library->presentedViewController());
        // The answered prompt leaves the list: 6 entries become 5.
        EXPECT_EQ(library->clips().size(), 5u);
        // Exactly one of completed and rejected is set, depending on how the mail ended.
        EXPECT_EQ(stats->completedNegativeCallToReview(), c.completed);
        EXPECT_EQ(stats->rejectedNegativeCallToReview(), !c.completed);
        EXPECT_EQ(eventTypes("call_to_review").back(), c.completed ? "ctr feedback" : "ctr hate not now");
        auto sent = events("feedback_sent");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().value("v2.feedback_subject", ""), "Skelliper - App Feedback");
        EXPECT_EQ(sent.back().value("v2.mail_result", ""), std::to_string(c.result));
        library->willClose();
        library.reset();
        window->setRootViewController(nullptr);
    }
    // Restores default stats and the environment so later tests see no prompt and no address.
    UserStatsManager::sharedManager().setUserStats(UserStats::create());
    unsetenv("SKELLIPER_FEEDBACK_ADDRESS");
}

// Full screen, the close button stands 5 points from the right edge and stays
// there: playing a clip, leaving the player and resizing the window move it not.
TEST_F(LibraryTests, TheCloseButtonKeepsItsPlaceOnceFullScreen)
{
    clip("2026-12-14-09-00-00.mov", { .seconds = 1 });
    open();
    auto* close = library->closeButton();
    // Lays out first, then gives the close button's frame in window coordinates.
    auto place = [&] {
        window->layoutIfNeeded();
        return close->convertRectToView(close->bounds(), nullptr);
    };
    Rect fullScreen = place();
    // Full screen at 1280 wide puts the right edge at 1275, with no fade and no transform.
    EXPECT_EQ(fullScreen.maxX(), 1280 - 5);
    EXPECT_EQ(close->alpha(), 1);
    EXPECT_TRUE(close->transform().isIdentity());

    library->playButtonTapped();
    env.advance(2);
    EXPECT_EQ(place(), fullScreen);
    library->mediaPlayer()->doneButtonTapped();
    // 0.1 into the player's dismissal, and again after it has finished, the button has not moved.
    env.advance(0.1);
    EXPECT_EQ(place(), fullScreen);
    env.advance(2);
    EXPECT_EQ(place(), fullScreen);

    window->setFrame(Rect(0, 0, 1024, 640));
    library->view()->setFrame(Rect(0, 0, 1024, 640));
    // At 1024 wide the edge is at 1019. Returning to 1280 restores the original frame exactly.
    EXPECT_EQ(place().maxX(), 1024 - 5);
    window->setFrame(Rect(0, 0, 1280, 720));
    library->view()->setFrame(Rect(0, 0, 1280, 720));
    EXPECT_EQ(place(), fullScreen);
    EXPECT_EQ(close->alpha(), 1);
}

// A clip that cannot be shown says so when played, in an alert, and nothing
// else happens: no player stays over the library, which lists what it did.
TEST_F(LibraryTests, AClipThatCannotBeDecodedSaysSoWhenPlayed)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> damage;
    } cases[] = {
        { "pictures that do not decode", [](const std::string& path) { ASSERT_TRUE(zeroMovieMediaData(path)); } },
        { "not a movie at all",
            [](const std::string& path) {
                std::ofstream file(path, std::ios::binary | std::ios::trunc);
                file << std::string(4096, 'x');
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty clips folder with the thumbnails folder recreated, and no
        // captured alerts.
        std::filesystem::remove_all(clipsFolder);
        std::filesystem::create_directories(thumbsFolder);
        alerts.clear();
        auto path = clip("2026-12-14-09-00-00.mov", { .seconds = 1 });
        c.damage(path);
        open();
        ASSERT_EQ(library->clips().size(), 1u);
        library->playButtonTapped();
        // Waits for the alert, then lets 2 more units pass so that a second alert or a late player
        // would show up in the checks.
        ASSERT_TRUE(env.runUntil([&] { return !alerts.empty(); }, 5));
        env.advance(2);
        EXPECT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts.front().first, "Unable to play clip");
        // The message names the clip; on failure the message is printed.
        EXPECT_NE(alerts.front().second.find("2026-12-14-09-00-00"), std::string::npos) << alerts.front().second;
        EXPECT_FALSE(library->presentedViewController()) << "no black player";
        EXPECT_FALSE(library->mediaPlayer()->player());
        EXPECT_EQ(library->clips().size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(path));
        auto types = eventTypes("film_library");
        // A clip that failed to play must send no "play clip" event.
        EXPECT_EQ(std::count(types.begin(), types.end(), "play clip"), 0) << "nothing was played";
        library->willClose();
        library.reset();
        env.runUntilIdle();
    }
}

// A clip whose picture codec this app does not play (a code nobody knows,
// sound beside it) is told so in its details and when played, not called damaged.
TEST_F(LibraryTests, AClipInAFormatTheAppDoesNotPlaySaysSo)
{
    // The movie has an audio track, so only its picture format is unknown.
    auto path = clip("2026-12-14-09-00-00.mov", { .seconds = 0.5, .audioCodec = "aac" });
    // The picture codec code in the header is replaced with one the app does not recognise.
    ASSERT_TRUE(replaceInMovieHeader(path, "avc1", "zq9x"));
    open();
    ASSERT_EQ(library->clips().size(), 1u);
    // Up to 20 units for the facts to be read. The duration label then carries the verdict instead
    // of a time.
    ASSERT_TRUE(env.runUntil([&] { return !library->durationLabel()->text().empty(); }, 20));
    EXPECT_EQ(library->durationLabel()->text(), "Unsupported format");
    library->playButtonTapped();
    ASSERT_TRUE(env.runUntil([&] { return !alerts.empty(); }, 5));
    EXPECT_EQ(alerts.front().first, "Unable to play clip");
    EXPECT_NE(alerts.front().second.find("The movie is in a format this app does not play."), std::string::npos)
        << alerts.front().second;
    EXPECT_FALSE(library->presentedViewController()) << "no black player";
    library->willClose();
    library.reset();
    env.runUntilIdle();
}

// A clip past a ceiling of this app's (more top-level atoms than it walks,
// as a clip of a million fragments has) is too large, and play names the
// ceiling rather than leave the user to guess.
TEST_F(LibraryTests, PlayingAClipPastACeilingNamesIt)
{
    auto path = clip("2026-12-14-09-00-00.mov", { .seconds = 0.5 });
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        // An 8-byte atom: a big-endian 32-bit size of 8 followed by the type "free", with no
        // payload.
        const char freeAtom[8] = { 0, 0, 0, 8, 'f', 'r', 'e', 'e' };
        // Appends 1 << 20 = 1048576 such atoms. Together with the movie's own atoms, that is more
        // than the 1048576 the message names as the most the app reads.
        for (int i = 0; i < (1 << 20); ++i)
            out.write(freeAtom, sizeof freeAtom);
    }
    open();
    // Reading this many atoms takes longer, hence the 60-unit limit.
    ASSERT_TRUE(env.runUntil([&] { return !library->durationLabel()->text().empty(); }, 60));
    EXPECT_EQ(library->durationLabel()->text(), "Too large");
    library->playButtonTapped();
    ASSERT_TRUE(env.runUntil([&] { return !alerts.empty(); }, 5));
    EXPECT_EQ(alerts.front().second,
        "2026-12-14-09-00-00 cannot be played. The movie is too large for this app: it holds more than 1048576 "
        "atoms, the most this app reads.");
    library->willClose();
    library.reset();
    env.runUntilIdle();
}

// The details never show a picture that is not the chosen clip's: an
// unreadable clip (told damaged) shows none (the black of the empty picture), not the
// picture of the clip shown before it, and the readable one gets its own back.
TEST_F(LibraryTests, AnUnreadableClipShowsNoPictureInTheDetails)
{
    // This file is written directly, not through clip(), so it is never a valid movie.
    auto unreadable = clipsFolder / "2026-12-14-09-00-00.mov";
    std::ofstream(unreadable, std::ios::binary) << std::string(4096, 'x');
    clip("2026-12-14-10-00-00.mov", { .seconds = 0.3 }, 0);
    open();
    ASSERT_EQ(library->clips().size(), 2u);
    ImageView* picture = library->thumbImageView();
    // The readable 10:00 clip is newer and shown first. Its picture is kept so it can be compared
    // later.
    ASSERT_TRUE(env.runUntil([&] { return picture->image() != nullptr; }));
    auto readable = picture->image();

    library->selectClipAtIndex(1);
    EXPECT_EQ(shownName(), "2026-12-14-09-00-00");
    // Judged damaged where it is read apart: the details say so in a word, not in zeros.
    ASSERT_TRUE(env.runUntil([&] { return library->durationLabel()->text() == "Damaged"; }));
    // A damaged clip leaves these facts empty.
    for (Label* fact : { library->resolutionLabel(), library->bitRateLabel(), library->sampleRateLabel() })
        EXPECT_EQ(fact->text(), "");
    // Its thumbnail has been tried by then: the queue has nothing left.
    ASSERT_TRUE(env.runUntil([&] { return library->imageProcessingQueue()->operationCount() == 0; }));
    env.advance(1);
    EXPECT_EQ(picture->image(), nullptr) << "the previous clip's picture is still shown";

    library->selectClipAtIndex(0);
    ASSERT_TRUE(env.runUntil([&] { return picture->image() != nullptr; }));
    // Widths are compared because the image object may be a new one each time.
    EXPECT_EQ(picture->image()->size().width, readable->size().width);
}

// With no reader to judge clips from elsewhere, their details and play say
// they could not be checked, not that they are damaged; standard error says
// why, once; nothing is kept, so they are judged once a reader is there; and
// the clips the app recorded itself still play.
TEST_F(LibraryTests, WithoutAReaderClipsFromElsewhereSayTheyCouldNotBeChecked)
{
    auto& gate = MovieReadingGate::shared();
    // The destructor restores the shared gate when the test ends, including an early return from a
    // failed ASSERT, so later tests see the default reader and no kept verdicts.
    struct GateScope {
        ~GateScope()
        {
            MovieReadingGate::shared().setReaderProgramForTesting(std::nullopt);
            MovieReadingGate::shared().forgetVerdictsForTesting();
        }
    } restore;
    // Verdicts from earlier tests are dropped before the reader is pointed at a program path under
    // the fixture's home.
    gate.forgetVerdictsForTesting();
    gate.setReaderProgramForTesting((env.home() / "no-reader-here").string());
    clip("2026-12-14-08-00-00.mov", { .seconds = 1 }, 120);
    clip("2026-12-14-09-00-00.mov", { .seconds = 1 }, 60);
    // Only the newest clip is vouched for; the other two need the reader to be judged.
    gate.vouchFor(clip("2026-12-14-10-00-00.mov", { .seconds = 1 }));
    ::testing::internal::CaptureStderr();
    open();
    ASSERT_EQ(library->clips().size(), 3u);

    // The app's own clip, shown first, reads and plays.
    ASSERT_TRUE(env.runUntil([&] { return library->durationLabel()->text() == "00:00:01"; }));
    library->playButtonTapped();
    ASSERT_TRUE(env.runUntil([&] { return library->mediaPlayer()->player() != nullptr; }, 5));
    library->mediaPlayer()->doneButtonTapped();
    env.advance(1);

    // Indices 1 and 2 are the two clips not vouched for. Each reports "Not checked" and shows no
    // resolution.
    for (int index : { 1, 2 }) {
        library->selectClipAtIndex(index);
        ASSERT_TRUE(env.runUntil([&] { return library->durationLabel()->text() == "Not checked"; }))
            << library->durationLabel()->text();
        EXPECT_EQ(library->resolutionLabel()->text(), "");
    }
    library->selectClipAtIndex(1);
    env.runUntilIdle();
    library->playButtonTapped();
    ASSERT_TRUE(env.runUntil([&] { return !alerts.empty(); }, 5));
    EXPECT_EQ(alerts.front(),
        std::make_pair(std::string("Unable to play clip"),
            std::string("2026-12-14-09-00-00 cannot be played. The movie could not be checked.")));
    EXPECT_FALSE(library->presentedViewController());
    StandardErrorLog::flush();
    std::string logged = ::testing::internal::GetCapturedStderr();
    // Counts every occurrence of the phrase in captured standard error. Exactly one is expected
    // for the two unchecked clips and the play attempt together.
    std::size_t told = 0;
    for (auto at = logged.find("cannot be checked"); at != std::string::npos;
         at = logged.find("cannot be checked", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << logged;
    // The log names the reader path that was tried.
    EXPECT_NE(logged.find("no-reader-here"), std::string::npos) << logged;

    // Nothing was kept: with the reader back, the library opened again reads the clip.
    library->willClose();
    library.reset();
    env.runUntilIdle();
    // A null reader restores the default, and a library opened again must read the clip's real
    // duration.
    gate.setReaderProgramForTesting(std::nullopt);
    open();
    library->selectClipAtIndex(1);
    EXPECT_TRUE(env.runUntil([&] { return library->durationLabel()->text() == "00:00:01"; }, 10))
        << library->durationLabel()->text();
}
