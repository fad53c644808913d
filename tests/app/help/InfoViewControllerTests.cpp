/*
 * Drives the help overlay in a real window under a test environment whose clock the tests advance
 * by hand. The fixture replaces the overlay's static hooks (request factory, alert handler, clip
 * locator and player loader) with fakes that record what they are asked for, and clears them in
 * its destructor so later tests see the defaults. FakeRequest lets each test decide whether a tag
 * is already on the machine and when and how its download ends, while StillPlayer gives a player
 * that never reaches an end. Tests open the overlay, pick rows by category number, advance time,
 * and then check frames, labels, alerts and the controller's request maps.
 */
#include "app/help/HelpPlayer.h"
#include "app/help/HelpStoryboard.h"
#include "app/help/InfoCategoryView.h"
#include "app/help/InfoMoviePlayerController.h"
#include "app/help/InfoViewController.h"
#include "app/help/PartnerCollectionViewController.h"
#include "platform/foundation/FileManager.h"
#include "platform/system/OnDemandResourceRequest.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/StubPrograms.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the network: the test decides whether the tag is on the machine and how a download ends.
class FakeRequest final : public OnDemandResourceRequest {
public:
    // The empty second argument goes to the base unchanged; available is fixed at creation from
    // the fixture's availableTags and is the only thing the conditional check reports.
    FakeRequest(std::set<std::string> tags, bool available)
        : OnDemandResourceRequest(std::move(tags), {})
        , available(available)
    {
    }
    void conditionallyBeginAccessingResourcesWithCompletionHandler(std::function<void(bool)> completion) override
    {
        // Answers synchronously, so a tag that is already present takes the available path without
        // any test time passing.
        completion(available);
    }
    void beginAccessingResourcesWithCompletionHandler(std::function<void(std::optional<Error>)> completion) override
    {
        // Keeps the completion instead of calling it, so the download stays in progress until a
        // test calls finish with nullopt for success or an Error for failure.
        finish = std::move(completion);
    }
    // Lets a test push a fraction through the base's progress reporting, as a running download
    // would.
    void progress(double fraction) { setFractionCompleted(fraction); }

    bool available;
    std::function<void(std::optional<Error>)> finish;
};

// Every control does nothing and isPlaying is always true, so a loaded clip just sits in view and
// never signals its end.
class StillPlayer final : public HelpPlayer {
public:
    std::shared_ptr<View> view() override { return m_view; }
    void play() override { }
    void pause() override { }
    void seekToStart() override { }
    bool isPlaying() const override { return true; }
    void setDidPlayToEnd(std::function<void()>) override { }

private:
    std::shared_ptr<View> m_view = View::create();
};

// Counts only the wants-to-close callbacks, so a test can see when the overlay asks its owner to
// remove it.
struct ClosingLog : OverlayViewControllerDelegate {
    int wantsToClose = 0;
    void overlayViewControllerWantsToClose(OverlayViewController&) override { ++wantsToClose; }
    void overlayViewControllerWillBeginClosing(OverlayViewController&) override { }
};

struct HelpOverlayTest : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<Window> window;
    // Member initialisers run before the constructor body, so this controller exists before the
    // hooks below are installed.
    std::shared_ptr<InfoViewController> overlay = InfoViewController::create();
    // Every request the factory made, keyed by the first tag of its set; a second request for the
    // same tag replaces the earlier entry.
    std::map<std::string, std::shared_ptr<FakeRequest>> requests;
    std::set<std::string> availableTags;
    std::vector<std::pair<std::string, std::string>> alerts;
    // Paths handed to the player loader, in order; empty means no clip was loaded.
    std::vector<std::string> loadedClips;

    // The default frame is 1280 by 720; SmallHelpOverlayTest passes 640 by 360 to get a view in
    // which the list scrolls.
    explicit HelpOverlayTest(Rect frame = Rect(0, 0, 1280, 720))
        : window(Window::create(frame))
    {
        InfoViewController::setRequestFactory([this](const std::set<std::string>& tags) {
            // The first tag in the set's sorted order serves both as the map key and for the
            // availability check.
            auto tag = *tags.begin();
            auto request = std::make_shared<FakeRequest>(tags, availableTags.count(tag) > 0);
            requests[tag] = request;
            return request;
        });
        InfoViewController::setAlertHandler([this](const std::string& title, const std::string& message) {
            alerts.emplace_back(title, message);
        });
        InfoMoviePlayerController::setClipLocator(
            [](const std::string& name) { return std::optional<URL>(URL::fileURLWithPath("/clips/" + name + ".m4v")); });
        HelpPlayer::setLoader([this](const URL& url, HelpPlayer::LoadCompletion completion) {
            loadedClips.push_back(url.path());
            // Completes synchronously with a StillPlayer, so a clip counts as loaded the moment it
            // is requested.
            completion(std::shared_ptr<HelpPlayer>(std::make_shared<StillPlayer>()));
        });
        window->makeKeyAndVisible();
        // The overlay fills the window, so the row positions the tests check are in window
        // coordinates.
        overlay->view()->setFrame(window->bounds());
        window->addSubview(overlay->view());
        window->layoutIfNeeded();
    }
    ~HelpOverlayTest() override
    {
        // A download never finished still holds its completion, which holds the request.
        for (auto& [tag, request] : requests)
            request->finish = nullptr;
        // The hooks are static and their lambdas capture this, so leaving them installed would let
        // a later test call into a destroyed fixture.
        InfoViewController::setRequestFactory(nullptr);
        InfoViewController::setAlertHandler(nullptr);
        InfoMoviePlayerController::setClipLocator(nullptr);
        HelpPlayer::setLoader(nullptr);
        // Clears shared storyboard state, including the controller registered by the
        // embedded-screen test.
        Storyboard::reset();
    }
    void open()
    {
        overlay->showOpeningTransitionAnimation();
        // Three seconds of test time cover the opening animation; the layout pass then applies the
        // final frames.
        env.advance(3);
        window->layoutIfNeeded();
    }
    // Returns the non-heading row whose item index equals number, or null; headings are skipped
    // because they carry no category number.
    std::shared_ptr<InfoCategoryView> row(long number)
    {
        for (auto& view : overlay->infoCategoryViews())
            if (!view->isHeading() && view->infoItem()->index() == number)
                return view;
        return nullptr;
    }
    // Taps the category and lets the press, the rows leaving and the introduction run.
    void select(long number, double seconds = 8)
    {
        // There is no null check, so callers must pass only numbers that are in the list.
        row(number)->tapGesuture();
        env.advance(seconds);
        window->layoutIfNeeded();
    }
    // Dereferences the overlay's player without a check.
    InfoMoviePlayerController& player() { return *overlay->moviePlayerController(); }
};

struct SmallHelpOverlayTest : HelpOverlayTest {
    SmallHelpOverlayTest()
        : HelpOverlayTest(Rect(0, 0, 640, 360))
    {
    }
};

} // namespace

TEST_F(HelpOverlayTest, ListsHeadingsAndNumberedCategoriesWithTheirGaps)
{
    std::vector<std::string> titles;
    // Headings show no number, so their title stands alone, while categories read as index, space,
    // title.
    for (auto& view : overlay->infoCategoryViews())
        titles.push_back((view->isHeading() ? "" : std::to_string(view->index()) + " ") + view->title());
    EXPECT_EQ(titles,
        (std::vector<std::string> { "OPERATING INSTRUCTIONS", "1 Gesture control", "2 Camera functions", "3 Function memory",
            "4 Automated sequences", "5 Capture help", "6 Audio", "7 Film library", "8 Settings", "9 File sharing",
            "10 Online user manual", "SKELLIPER COMMUNITY", "11 Feedback", "12 Website" }));
    auto& rows = overlay->infoCategoryViews();
    EXPECT_TRUE(rows[0]->indexLabel()->isHidden());
    EXPECT_EQ(rows[0]->frame().origin.y, 0);
    // The gaps are 10 points on either side of a heading (rows 0 to 1, 10 to 11, 11 to 12), none
    // between two categories, and 20 below the last row inside the container.
    EXPECT_EQ(rows[1]->frame().origin.y, rows[0]->frame().maxY() + 10) << "10 next to a heading";
    EXPECT_EQ(rows[2]->frame().origin.y, rows[1]->frame().maxY()) << "none between two categories";
    EXPECT_EQ(rows[11]->frame().origin.y, rows[10]->frame().maxY() + 10);
    EXPECT_EQ(rows[12]->frame().origin.y, rows[11]->frame().maxY() + 10);
    EXPECT_EQ(overlay->infoCategoriesContainer()->bounds().size.height, rows.back()->frame().maxY() + 20);
}

TEST_F(HelpOverlayTest, RowsWaitOffScreenThenFlyInOvershootingAndLeaveToTheLeft)
{
    for (auto& view : overlay->infoCategoryViews())
        EXPECT_LE(view->frame().maxX(), 0);
    open();
    // Resting x for categories is half of what RowWidth leaves of the 1280-point width, plus 40;
    // headings rest 60 points left of that.
    double R = (1280 - InfoCategoryView::RowWidth + 80) / 2;
    EXPECT_EQ(row(1)->frame().origin.x, R);
    EXPECT_EQ(overlay->infoCategoryViews()[0]->frame().origin.x, R - 60);
    // A short list needs no scrolling: no hint.
    EXPECT_FALSE(overlay->scrollHinting());
    EXPECT_TRUE(overlay->scrollHintStopAnimatingFlag());

    bool closed = false;
    // Hiding first nudges the rows right of R, then sends them off to the left; the completion
    // runs once they are gone.
    overlay->shouldHideInfoCategories(true, [&] { closed = true; });
    env.advance(0.2);
    window->layoutIfNeeded();
    EXPECT_GT(row(1)->frame().origin.x, R) << "first a step to the right";
    env.advance(2);
    EXPECT_TRUE(closed);
    for (auto& view : overlay->infoCategoryViews())
        EXPECT_LE(view->frame().maxX(), 0);
}

TEST_F(SmallHelpOverlayTest, ALongListHintsAtScrollingUntilDragged)
{
    open();
    // In the 640 by 360 window the list overflows, so the hint starts on opening and at least one
    // arrow is visible two seconds later.
    EXPECT_TRUE(overlay->scrollHinting());
    env.advance(2);
    double shown = 0;
    for (auto& arrow : overlay->scrollHintImageViews())
        shown = std::max(shown, arrow->alpha());
    EXPECT_GT(shown, 0);
    // Beginning a drag is what stops the hint; ten seconds lets the arrows fade fully to zero.
    overlay->scrollViewWillBeginDragging(*overlay->categoryScrollView());
    env.advance(10);
    EXPECT_TRUE(overlay->scrollHintStopAnimatingFlag());
    for (auto& arrow : overlay->scrollHintImageViews())
        EXPECT_EQ(arrow->alpha(), 0);
}

TEST_F(HelpOverlayTest, VideosOnTheMachinePlayAtOnceAfterTheIntroduction)
{
    availableTags = { "audio" };
    open();
    row(6)->tapGesuture();
    // Asked while the first tap's selection is still running, so the overlay refuses row 7.
    EXPECT_FALSE(overlay->shouldSelectInfoCategoryView(*row(7))) << "a second tap is ignored while a selection runs";
    // After 1.5 seconds the detail labels already show category 6, yet no clip loads until the
    // introduction ends.
    env.advance(1.5);
    EXPECT_EQ(overlay->categoryIndexLabel()->text(), "6");
    EXPECT_EQ(overlay->categoryBlurbLabel()->text(), "Configure audio input and monitor output");
    EXPECT_TRUE(loadedClips.empty()) << "the introduction runs first";
    // 8.5 seconds in total, past the introduction.
    env.advance(7);
    EXPECT_EQ(player().resourceState(), InfoResourceStateAvailable);
    ASSERT_FALSE(loadedClips.empty());
    EXPECT_EQ(loadedClips.front(), "/clips/01_qvm_audio_meter_show.m4v");
    EXPECT_TRUE(overlay->progressContainer()->isHidden());
    EXPECT_FALSE(overlay->isAnimatingCategorySelection());
    // The request is kept in resourceRequests even though nothing had to be downloaded.
    EXPECT_EQ(overlay->resourceRequests().count("audio"), 1u);
}

TEST_F(HelpOverlayTest, MissingVideosWaitWithProgressThenPlay)
{
    open();
    select(6);
    EXPECT_EQ(player().resourceState(), InfoResourceStateWaiting);
    EXPECT_FALSE(overlay->progressContainer()->isHidden());
    EXPECT_TRUE(loadedClips.empty());
    auto request = requests.at("audio");
    // A fraction of 0.4 reported through the request reaches the progress view once the queued
    // work has run.
    request->progress(0.4);
    env.runUntilIdle();
    EXPECT_DOUBLE_EQ(overlay->progressView()->progress(), 0.4);
    request->finish(std::nullopt);
    env.runUntilIdle();
    EXPECT_EQ(player().resourceState(), InfoResourceStateAvailable);
    EXPECT_TRUE(overlay->progressContainer()->isHidden());
    ASSERT_EQ(loadedClips.size(), 1u);
    EXPECT_EQ(overlay->resourceRequests().count("audio"), 1u);
    // On success the request leaves the in-progress map but stays in resourceRequests.
    EXPECT_EQ(overlay->inProgressResourceRequests().count("audio"), 0u);
}

TEST_F(HelpOverlayTest, QuittingADownloadClosesThePlayerAndTheSameCategoryWaitsAgain)
{
    open();
    select(6);
    overlay->quitCurrentDownload();
    env.advance(3);
    EXPECT_EQ(player().resourceState(), InfoResourceStateIdle);
    EXPECT_FALSE(overlay->currentlyPlayingInfoItem());
    EXPECT_EQ(player().view()->alpha(), 0);
    // Quitting closes the player but leaves the download running in the in-progress map, which is
    // what a new selection of the same category picks up.
    EXPECT_EQ(overlay->inProgressResourceRequests().count("audio"), 1u);

    select(6);
    EXPECT_EQ(player().resourceState(), InfoResourceStateWaiting);
    // requests is keyed by tag, so this size counts distinct tags asked for.
    EXPECT_EQ(requests.size(), 1u) << "the running request serves again";
}

TEST_F(HelpOverlayTest, ADownloadEndingForAnotherCategoryLeavesThePlayerAlone)
{
    availableTags = { "memory" };
    open();
    select(6); // audio: downloading
    overlay->quitCurrentDownload();
    env.advance(3);
    select(3); // memory: on the machine, playing
    ASSERT_EQ(player().resourceState(), InfoResourceStateAvailable);
    auto clipsBefore = loadedClips.size();

    // The audio download succeeds while the memory clip is playing.
    requests.at("audio")->finish(std::nullopt);
    env.runUntilIdle();
    EXPECT_EQ(player().resourceState(), InfoResourceStateAvailable) << "success keeps the request, the player plays on";
    EXPECT_EQ(overlay->resourceRequests().count("audio"), 1u);
    EXPECT_EQ(loadedClips.size(), clipsBefore);
}

TEST_F(HelpOverlayTest, AFailedDownloadShowsTheAlertAndDropsTheRequest)
{
    open();
    select(9);
    // The Error's third argument is the text that ends the alert after the newline.
    requests.at("file_sharing")->finish(Error("test", 1, "The network is down."));
    env.advance(3);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, "Error");
    EXPECT_EQ(alerts[0].second,
        "Unable to download info videos for file sharing. If the problem persists, info videos are available on the "
        "Skelliper website. \nThe network is down.");
    EXPECT_EQ(overlay->inProgressResourceRequests().count("file_sharing"), 0u);
    EXPECT_EQ(overlay->resourceRequests().count("file_sharing"), 0u);
    // After the failure the player has faded out and row 9 is back at its resting x.
    EXPECT_EQ(player().view()->alpha(), 0) << "the player finished and the rows came back";
    EXPECT_EQ(row(9)->frame().origin.x, (1280 - InfoCategoryView::RowWidth + 80) / 2);
}

// The shipped manifest names each category's clips, so a download location
// is all the tutorials need.
TEST(HelpManifest, ListsEveryCategorysClipsUnderItsTag)
{
    // Counts video categories; the table is expected to hold nine.
    int tags = 0;
    for (auto& row : InfoViewController::categories()) {
        auto item = InfoCategoryItem::initWithDictionary(row, 0);
        // Only video categories carry clips, so all other types are skipped.
        if (item->infoCategoryType() != InfoCategoryTypeVideos)
            continue;
        SCOPED_TRACE(item->resourceTag());
        ++tags;
        auto resources = OnDemandResourceRequest::resourcesForTag(item->resourceTag());
        ASSERT_FALSE(resources.isError()) << resources.error().description();
        std::vector<std::string> names;
        for (auto& resource : resources.value())
            names.push_back(resource.name);
        std::vector<std::string> expected;
        for (auto& clip : item->clips())
            expected.push_back(clip + ".m4v");
        // Order matters: the manifest must list the item's clips in the item's order, each with
        // .m4v appended.
        EXPECT_EQ(names, expected);
    }
    EXPECT_EQ(tags, 9);
}

// The real request over the shipped manifest, from a local server: a movie
// plays, a download that is no movie ends in the download alert.
TEST_F(HelpOverlayTest, ADownloadedTutorialPlaysOnlyWhenItDecodes)
{
    LocalHttpServer server;
    ::setenv("SKELLIPER_DOWNLOAD_URL", server.baseURL().c_str(), 1);
    // Null hooks bring back the real request factory and clip locator, so downloads go through the
    // local server and clips are found in the cache.
    InfoViewController::setRequestFactory(nullptr);
    InfoMoviePlayerController::setClipLocator(nullptr);
    auto movie = env.home() / "movie.m4v";
    std::string messages;
    // The movie is made with ffmpeg; its messages are printed if that fails.
    ASSERT_TRUE(makeTestMovieWithFFmpeg(movie.string(), { .seconds = 0.5, .toneHz = std::nullopt }, &messages))
        << messages;
    auto movieBytes = FileManager::readFile(movie.string());
    ASSERT_FALSE(movieBytes.isError());
    // Where a good download is expected to land and be loaded from; a download that fails must
    // leave nothing here.
    std::string cached
        = (env.home() / "Caches" / "OnDemandResources" / "file_sharing" / "qvm_file_sharing.m4v").string();
    struct Case {
        const char* name;
        std::string served;
        bool plays;
    };
    open();
    // Three cases: a text page, the movie cut to its first 600 bytes, and the whole movie.
    for (auto c : { Case { "text", "<html>Sign in to the network</html>", false },
             Case { "a damaged movie", std::string(movieBytes->begin(), movieBytes->begin() + 600), false },
             Case { "a movie", std::string(movieBytes->begin(), movieBytes->end()), true } }) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        loadedClips.clear();
        server.route("/odr/file_sharing/qvm_file_sharing.m4v", 200, c.served);
        select(9);
        // A real-time wait, because the download runs on a real connection; either an alert or a
        // loaded clip ends it.
        ASSERT_TRUE(env.waitUntilReal([&] { return !alerts.empty() || !loadedClips.empty(); }));
        // Three seconds of test time then let the animations after either outcome settle.
        env.advance(3);
        if (c.plays) {
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(player().resourceState(), InfoResourceStateAvailable);
            EXPECT_EQ(loadedClips, std::vector<std::string> { cached });
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].second,
                "Unable to download info videos for file sharing. If the problem persists, info videos are available "
                "on the Skelliper website. \nThe download of \"qvm_file_sharing.m4v\" is not a video that can be "
                "played.");
            EXPECT_TRUE(loadedClips.empty());
            // A download that does not decode is removed from the cache.
            EXPECT_FALSE(FileManager::exists(cached));
            EXPECT_EQ(player().view()->alpha(), 0);
        }
    }
    ::unsetenv("SKELLIPER_DOWNLOAD_URL");
}

TEST_F(HelpOverlayTest, LinksOpenOnlyWhereTheyLead)
{
    StubPrograms stubs;
    // Records runs of the stubbed opener instead of launching a browser.
    stubs.add("xdg-open");
    ::unsetenv("SKELLIPER_DOWNLOAD_URL");
    ::setenv("SKELLIPER_WEBSITE_URL", "https://example.org/skelliper", 1);
    // Rebuilt so that the table reads the locations set above.
    overlay = InfoViewController::create();
    overlay->view()->setFrame(window->bounds());
    window->addSubview(overlay->view());
    window->layoutIfNeeded();
    open();
    // One second is enough here because a link category needs no introduction.
    select(10, 1); // the manual: no download location configured
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], std::make_pair(std::string("URL error"), std::string("We're sorry but the link appears to be broken.")));
    // The broken link ends the selection, so the next tap is accepted.
    EXPECT_FALSE(overlay->isAnimatingCategorySelection());
    select(12, 1);
    // The opener runs as a separate process, hence the real-time wait.
    EXPECT_TRUE(env.waitUntilReal([&] { return stubs.ran("xdg-open"); }));
    EXPECT_EQ(stubs.arguments("xdg-open"), std::vector<std::string> { "https://example.org/skelliper" });
    // Opening the website adds no second alert.
    EXPECT_EQ(alerts.size(), 1u);
    ::unsetenv("SKELLIPER_WEBSITE_URL");
}

TEST_F(HelpOverlayTest, ClosingWithAnEmbeddedScreenClosesOnlyTheScreen)
{
    // Registers a partner screen under the name Embedded in the info storyboard, with its own
    // manager and a preferences file in the test home.
    Storyboard::registerController("info", "Embedded", [home = env.home()] { return PartnerCollectionViewController::create(
        PartnerManager::create(DownloadSession::create(), Preferences::create(home / "unused.plist"))); });
    open();
    ValueDictionary item { { "CategoryType", Value(std::int64_t(InfoCategoryTypeEmbedded)) },
        { "CategoryEmbbededController", Value(std::string("Embedded")) } };
    // Runs a hand-built embedded item rather than a row from the table.
    overlay->runInfoItem(InfoCategoryItem::initWithDictionary(Value(item), 0));
    env.advance(3);
    ASSERT_TRUE(overlay->embeddedController());
    EXPECT_EQ(overlay->embeddedViewTitleLabel()->text(), "Share and collaborate");
    EXPECT_EQ(overlay->embeddedViewContainer()->alpha(), 1);

    // With an embedded screen up, close removes only that screen and brings the rows back.
    overlay->close();
    env.advance(3);
    EXPECT_FALSE(overlay->embeddedController());
    EXPECT_EQ(overlay->view()->alpha(), 1) << "the overlay stays";
    EXPECT_EQ(row(1)->frame().origin.x, (1280 - InfoCategoryView::RowWidth + 80) / 2) << "the rows are back";
}

TEST_F(HelpOverlayTest, ClosingSendsTheRowsAwayThenEndsTheOverlay)
{
    auto log = std::make_shared<ClosingLog>();
    overlay->setDelegate(log);
    open();
    overlay->close();
    env.advance(0.3);
    // At 0.3 seconds the delegate has not been told yet; it is told exactly once after the rows
    // are gone.
    EXPECT_EQ(log->wantsToClose, 0) << "the rows leave first";
    env.advance(4);
    EXPECT_EQ(log->wantsToClose, 1);
    for (auto& view : overlay->infoCategoryViews())
        EXPECT_LE(view->frame().maxX(), 0);
}
