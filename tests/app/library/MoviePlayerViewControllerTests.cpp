/*
 * Exercises the movie player screen against real movies made by ffmpeg: the speed slider and its
 * frame-rate label, pause, stop and reaching the end, scrubbing by value and by injected touches,
 * the periodic time observer across loads and unloads, the done button's delegate call and
 * analytics event, and playing before the clip's movie has been judged. The fixture builds the
 * controller with a counting delegate and lays its view out at 1280x720. load() waits until the
 * player item is ready and the run loop is idle, so later steps start from a settled player.
 * Playback time moves by advancing the test environment rather than by real waiting.
 */
#include "app/library/MoviePlayerViewController.h"
#include "app/library/RecordedClip.h"
#include "platform/media/player/Player.h"
#include "platform/media/player/PlayerItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Window.h"
#include "tests/app/library/LibraryFixture.h"

namespace {

// Counts done taps, so a test can check that the delegate is told exactly once.
struct Delegate final : MoviePlayerViewControllerDelegate {
    int doneTaps = 0;
    void moviePlayerViewControllerDoneButtonTapped(MoviePlayerViewController&) override { ++doneTaps; }
};

struct MoviePlayerTests : LibraryFixture {
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<MoviePlayerViewController> player;

    MoviePlayerTests()
    {
        player = MoviePlayerViewController::instantiateFromStoryBoardWithDelegate(delegate);
        // The view gets a fixed frame and an immediate layout, so the sliders and labels have
        // their sizes before any test reads or touches them.
        player->view()->setFrame(Rect(0, 0, 1280, 720));
        player->view()->layoutIfNeeded();
    }
    void load(const std::string& path)
    {
        // The clip is made without a thumbnail queue; the wait ends at ReadyToPlay, and the idle
        // run then lets main-queue work posted on readiness finish before the test goes on.
        player->loadClip(RecordedClip::createWithFileURL(path, nullptr));
        ASSERT_TRUE(env.runUntil([&] {
            return player->playerItem() && player->playerItem()->status() == PlayerItemStatus::ReadyToPlay;
        }));
        env.runUntilIdle();
    }
    void setSpeed(double speed)
    {
        // The slider's value is set in code and then the value-changed handler is called directly,
        // so the player's rate and label follow the new value.
        player->frameRateSlider()->setValue(speed);
        player->frameRateSliderValueChanged();
    }
};

}

TEST_F(MoviePlayerTests, SpeedReadsAsFrameRatesAndSurvivesPauseButNotStop)
{
    load(clip("2026-12-14-19-10-00.mov", { .frameRate = 30, .seconds = 3 }));
    // At speed 1 a 30 fps clip reads "30/30 fps", the played rate over the recorded one; at speed
    // 2 the same clip reads "60/30 fps".
    EXPECT_EQ(player->frameRateLabel()->text(), "30/30 fps");
    EXPECT_EQ(player->endTimeLabel()->text(), "00:03");
    player->play();
    setSpeed(2.0);
    EXPECT_EQ(player->frameRateLabel()->text(), "60/30 fps");
    EXPECT_FLOAT_EQ(player->player()->rate(), 2.0f);
    env.advance(0.5);
    // Half a second of clock at rate 2 covers about one second of movie time, within 0.02.
    EXPECT_NEAR(player->player()->currentTime().seconds(), 1.0, 0.02);
    EXPECT_NE(player->startTimeLabel()->text(), "00:00:00");

    // Pause and resume keep the chosen speed: the rate drops to 0 and comes back as 2, not 1.
    player->playButtonTapped(); // pause
    EXPECT_TRUE(player->isPaused());
    EXPECT_FLOAT_EQ(player->player()->rate(), 0.0f);
    player->playButtonTapped(); // resume
    EXPECT_FLOAT_EQ(player->player()->rate(), 2.0f);

    // Stop, unlike pause, puts the slider back to 1 and rewinds; the rewind is a seek, hence the
    // idle run before the time is read.
    player->stopButtonTapped();
    EXPECT_TRUE(player->isPaused());
    EXPECT_DOUBLE_EQ(player->frameRateSlider()->value(), 1.0);
    EXPECT_EQ(player->frameRateLabel()->text(), "30/30 fps");
    env.runUntilIdle();
    EXPECT_NEAR(player->player()->currentTime().seconds(), 0, 1e-6);
}

TEST_F(MoviePlayerTests, TheEndStopsRewindsAndResetsTheSpeed)
{
    load(clip("2026-12-14-19-10-01.mov", { .seconds = 1 }));
    player->play();
    setSpeed(2.0);
    // A one-second clip at speed 2 reaches its end after about half a second, well inside the
    // limit of 3 given to runUntil; reaching the end pauses the player.
    ASSERT_TRUE(env.runUntil([&] { return player->isPaused(); }, 3));
    env.runUntilIdle();
    // After the end, the speed, the scrubber and the time are all back at their starting values.
    EXPECT_DOUBLE_EQ(player->frameRateSlider()->value(), 1.0);
    EXPECT_DOUBLE_EQ(player->scrubber()->value(), 0);
    EXPECT_NEAR(player->player()->currentTime().seconds(), 0, 1e-6);
}

TEST_F(MoviePlayerTests, ScrubbingBeforeReadyDoesNothingAndLaterScrubbingWorks)
{
    // Scrubbing is tried right after loadClip, before the item is ready, and it must start no
    // seek.
    player->loadClip(RecordedClip::createWithFileURL(clip("2026-12-14-19-10-02.mov", { .seconds = 2 }), nullptr));
    player->beginScrubbing();
    player->scrubber()->setValue(0.5);
    player->scrub(player->scrubber());
    player->endScrubbing();
    EXPECT_FALSE(player->isSeeking());
    ASSERT_TRUE(env.runUntil([&] { return player->playerItem() && player->playerItem()->status() == PlayerItemStatus::ReadyToPlay; }));
    env.runUntilIdle();

    player->start();
    player->beginScrubbing();
    // Beginning a scrub takes the periodic time observer away; ending the scrub puts it back.
    EXPECT_FALSE(player->hasTimeObserver());
    player->scrubber()->setValue(0.5);
    // Half of a 2 s scrubber range seeks to 1.0 s; the seek lands later, so isSeeking stays true
    // until then.
    player->scrub(player->scrubber());
    EXPECT_TRUE(player->isSeeking());
    ASSERT_TRUE(env.runUntil([&] { return !player->isSeeking(); }));
    EXPECT_NEAR(player->player()->currentTime().seconds(), 1.0, 0.01);
    player->endScrubbing();
    EXPECT_TRUE(player->hasTimeObserver());
    EXPECT_FLOAT_EQ(player->player()->rate(), 1.0f); // resumed at the rate before scrubbing

    // Ending a scrub restores the rate that held when it began, so a player stopped before
    // scrubbing stays at 0.
    player->stop();
    player->beginScrubbing();
    player->endScrubbing();
    EXPECT_FLOAT_EQ(player->player()->rate(), 0.0f); // released while paused stays paused
}

TEST_F(MoviePlayerTests, ScrubbingWithAFingerWhilePlayingFollowsItAndPlaysOn)
{
    // The view is put in a visible window, so injected touches reach the scrubber through the
    // window.
    auto window = Window::create(Rect(0, 0, 1280, 720));
    window->makeKeyAndVisible();
    window->addSubview(player->view());
    window->layoutIfNeeded();
    load(clip("2026-12-14-19-10-05.mov", { .width = 320, .height = 180, .seconds = 20, .toneHz = {} }));
    player->play();
    env.advance(1);
    auto& scrubber = *player->scrubber();
    // Turns an x along the scrubber into a window point at its vertical middle, where the touches
    // are injected.
    auto at = [&](double x) { return scrubber.convertPointToWindow(Point(x, scrubber.bounds().height() / 2)); };
    TouchInjector touches(window);

    // A drag that starts off the thumb moves nothing, and playback goes on as it was.
    double before = player->player()->currentTime().seconds();
    // After 1 s of a 20 s clip the thumb sits near the left end, so a drag from 60% to 80% of the
    // width starts off it; the drag itself takes 0.3 s of clock.
    env.advance(touches.drag(at(scrubber.bounds().width() * 0.6), at(scrubber.bounds().width() * 0.8), 0.3));
    env.advance(1);
    EXPECT_FALSE(player->isPaused());
    EXPECT_FLOAT_EQ(player->player()->rate(), 1.0f);
    EXPECT_TRUE(player->hasTimeObserver());
    // Playback ran on through the 0.3 s drag and the following second, so the time is before + 1.3
    // give or take 0.1, about 2.3 s in all, shown as "00:02".
    EXPECT_NEAR(player->player()->currentTime().seconds(), before + 1.3 + 1 / 60.0, 0.1);
    EXPECT_EQ(player->startTimeLabel()->text(), "00:02");

    // Moves that come while a seek is under way: the time ends where the finger did.
    player->beginScrubbing();
    // Three moves arrive while the first seek is still running; the last value, 0.7 of 20 s, is
    // where the time must end: 14 s.
    for (double value : { 0.3, 0.5, 0.7 }) {
        scrubber.setValue(value);
        player->scrub(&scrubber);
    }
    ASSERT_TRUE(env.runUntil([&] { return !player->isSeeking(); }));
    EXPECT_NEAR(player->player()->currentTime().seconds(), 14, 0.01);
    player->endScrubbing();
    // Released at 14 s with the earlier rate of 1, one more second of clock plays on to about 15
    // s; the label may show either second, so both are accepted.
    env.advance(1);
    EXPECT_FLOAT_EQ(player->player()->rate(), 1.0f);
    EXPECT_NEAR(player->player()->currentTime().seconds(), 15, 0.05);
    auto elapsed = player->startTimeLabel()->text();
    EXPECT_TRUE(elapsed == "00:14" || elapsed == "00:15") << elapsed;

    // A stop while a seek is under way wins over the moves dropped meanwhile.
    player->beginScrubbing();
    for (double value : { 0.3, 0.6 }) {
        scrubber.setValue(value);
        player->scrub(&scrubber);
    }
    // Stop comes while moves are still pending; its rewind to 0 must be the final position, not
    // 0.6 of the clip.
    player->stopButtonTapped();
    env.runUntilIdle();
    // The idle runs on either side of this wait let any queued seek work settle before the time is
    // read.
    ASSERT_TRUE(env.runUntil([&] { return !player->isSeeking(); }));
    env.runUntilIdle();
    EXPECT_NEAR(player->player()->currentTime().seconds(), 0, 1e-6);
}

TEST_F(MoviePlayerTests, OneTimeObservationOnTheCurrentPlayerAndNoneAfterUnloading)
{
    auto first = clip("2026-12-14-19-10-03.mov", { .seconds = 2 });
    load(first);
    EXPECT_TRUE(player->hasTimeObserver());
    std::weak_ptr<Player> firstPlayer = player->player();
    // Loading a second clip replaces the player: the new one gets its own time observer and the
    // first is released, which shows as its weak pointer expiring.
    load(clip("2026-12-14-19-10-04.mov", { .seconds = 2 }));
    EXPECT_TRUE(player->hasTimeObserver());
    EXPECT_TRUE(firstPlayer.expired());

    player->play();
    env.advance(0.5);
    std::weak_ptr<Player> current = player->player();
    // Unloading drops both the observer and the player; the elapsed label then stays frozen while
    // the clock moves on.
    player->unloadClip();
    EXPECT_FALSE(player->hasTimeObserver());
    EXPECT_FALSE(player->player());
    auto elapsed = player->startTimeLabel()->text();
    env.advance(0.5);
    EXPECT_EQ(player->startTimeLabel()->text(), elapsed);
    EXPECT_TRUE(current.expired());
}

TEST_F(MoviePlayerTests, DoneStopsResetsAndTellsTheDelegate)
{
    load(clip("2026-12-14-19-10-05.mov", { .seconds = 2 }));
    player->play();
    setSpeed(1.5);
    // Done pressed while playing at 1.5x: the delegate is told once, playback stops and the speed
    // slider returns to 1.
    player->doneButtonTapped();
    EXPECT_EQ(delegate->doneTaps, 1);
    EXPECT_FLOAT_EQ(player->player()->rate(), 0.0f);
    EXPECT_DOUBLE_EQ(player->frameRateSlider()->value(), 1.0);
    // The "play clip" event is read back after the view disappears, and it records that the speed
    // was changed during the viewing.
    player->viewWillDisappear(false);
    auto sent = events("film_library");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().value("v2.event_type", ""), "play clip");
    EXPECT_EQ(sent.back().value("v2.frame_rate_changed", ""), "yes");
}

// The first picture is decoded once: playing from the start keeps the
// picture the player opened with instead of seeking to it again.
TEST_F(MoviePlayerTests, PlayingFromTheStartKeepsTheFirstPicture)
{
    load(clip("2026-12-14-19-10-06.mov", { .seconds = 1 }));
    // The frame shown right after loading is kept, so it can be compared by pointer after play.
    auto first = player->player()->currentFrame();
    ASSERT_TRUE(first);
    int changes = 0;
    auto token = player->player()->addFrameObserver([&] { ++changes; });
    player->play();
    // With the clock still, play must neither change the frame nor decode the same picture again,
    // so the frame pointer stays equal and the observer never fires.
    env.runUntilIdle(); // the clock stands still: nothing new is due
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(player->player()->currentFrame(), first);

    // Once it has moved on, a stop goes back to the start.
    env.advance(0.5);
    player->stopButtonTapped();
    // The rewind is asynchronous, so the test waits for the time to read exactly 0.
    ASSERT_TRUE(env.runUntil([&] { return player->player()->currentTime().seconds() == 0; }));
}

// Loading a clip never waits for its movie on the main thread (a damaged
// header can keep a reader busy for seconds): the labels show the clip's
// facts once the movie is in.
TEST_F(MoviePlayerTests, LoadingAClipDoesNotWaitForItsMovie)
{
    // this->clip is needed because the name of the local being declared already hides the
    // fixture's clip method inside its own initializer.
    auto clip = RecordedClip::createWithFileURL(this->clip("2026-12-14-19-10-07.mov", { .seconds = 2 }), nullptr);
    player->loadClip(clip);
    // Right after loadClip the movie is not loaded yet and the duration label is still empty, so
    // loadClip returned without reading the movie.
    EXPECT_FALSE(clip->isAssetLoaded());
    EXPECT_EQ(player->endTimeLabel()->text(), "");
    ASSERT_TRUE(env.runUntil([&] { return player->playerItem() != nullptr; }));
    // Once an item exists, the labels carry the clip's facts: a 2 s clip reads "00:02", and its
    // recorded rate at speed 1 reads "30/30 fps".
    EXPECT_EQ(player->endTimeLabel()->text(), "00:02");
    EXPECT_EQ(player->frameRateLabel()->text(), "30/30 fps");
    env.runUntilIdle();
}

// Play pressed while the clip is still being judged, or after its last
// reading came to no verdict: the player shows that it waits, then plays
// once the verdict is in, without another press.
TEST_F(MoviePlayerTests, PlayPressedWhileTheClipIsJudgedStartsWhenTheVerdictComes)
{
    // Two runs: one clip never judged, and one whose first reading ended not checked; each run
    // uses its own movie file, told apart by the last digit of its name.
    for (bool uncheckedBefore : { false, true }) {
        SCOPED_TRACE(uncheckedBefore ? "not checked before" : "never judged");
        auto name = std::string("2026-12-14-19-10-0") + (uncheckedBefore ? "9" : "8") + ".mov";
        auto clip = RecordedClip::createWithFileURL(this->clip(name, { .seconds = 2 }), nullptr);
        if (uncheckedBefore)
            openUnchecked(*clip);
        player->loadClip(clip);
        player->play();
        // Play pressed before any verdict shows the waiting label and leaves the player not
        // paused, so playing can begin on its own once the verdict comes.
        EXPECT_FALSE(player->waitingLabel()->isHidden());
        EXPECT_FALSE(player->isPaused());
        // Waiting for more than 0.5 s of play proves that playback started without another press.
        ASSERT_TRUE(env.runUntil([&] { return player->player() && player->player()->currentTime().seconds() > 0.5; }));
        EXPECT_TRUE(player->waitingLabel()->isHidden());
        // More than one shown frame rules out a player stuck on its first picture.
        EXPECT_GT(player->player()->shownFrameCount(), 1);
        EXPECT_FALSE(player->isPaused());
        EXPECT_TRUE(player->playbackError() == std::nullopt);
        // Stop and unload before the next run, so that its loadClip starts from an empty player.
        player->stop();
        player->unloadClip();
    }
}
