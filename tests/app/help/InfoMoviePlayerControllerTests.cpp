/*
 * Tests InfoMoviePlayerController, which plays a list of tutorial clips, using fakes that put each
 * step under the test's control. SetUp replaces the clip locator, which maps a name to
 * /clips/<name>.m4v or to nothing for "missing", and the loader, which parks each load's
 * completion in pendingLoads by path. finishLoad later answers one parked load with a FakePlayer
 * and drains the run loop, and endClip fires that player's end handler, so tests choose the order
 * in which loads finish and clips end. The last test puts the fakes aside and plays a generated
 * movie file.
 */
#include "app/help/HelpPlayer.h"
#include "app/help/InfoMoviePlayerController.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/player/Player.h"
#include "platform/media/player/PlayerView.h"
#include "tests/support/TestMovies.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A player that needs no decoding: it plays until the test ends its clip.
class FakePlayer final : public HelpPlayer {
public:
    explicit FakePlayer(std::string name) : name(std::move(name)), m_view(View::create()) { }
    std::shared_ptr<View> view() override { return m_view; }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    // Counts seeks so repeatClip can be checked to rewind the current player.
    void seekToStart() override { ++seeks; }
    bool isPlaying() const override { return playing; }
    // The controller's end handler is kept so endClip can fire it when a test chooses.
    void setDidPlayToEnd(std::function<void()> handler) override { end = std::move(handler); }

    std::string name;
    bool playing = false;
    int seeks = 0;
    std::function<void()> end;

private:
    std::shared_ptr<View> m_view;
};

struct Delegate : InfoMoviePlayerControllerDelegate {
    int finished = 0;
    // Counts how many times the controller reports it has finished, which the tests compare
    // against 0, 1 and 2.
    void infoMoviePlayerControllerDidFinish(InfoMoviePlayerController&) override { ++finished; }
};

struct TutorialPlayerTest : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<InfoMoviePlayerController> player = InfoMoviePlayerController::create();
    // Loads wait here until the test answers them, in any order.
    std::map<std::string, HelpPlayer::LoadCompletion> pendingLoads;
    std::shared_ptr<FakePlayer> current;

    void SetUp() override
    {
        InfoMoviePlayerController::setClipLocator([](const std::string& name) -> std::optional<URL> {
            if (name == "missing")
                return std::nullopt;
            return URL::fileURLWithPath("/clips/" + name + ".m4v");
        });
        // The loader only parks the completion; nothing loads until finishLoad answers it.
        HelpPlayer::setLoader([this](const URL& url, HelpPlayer::LoadCompletion completion) {
            pendingLoads[url.path()] = std::move(completion);
        });
        player->setDelegate(delegate);
        player->loadViewIfNeeded();
    }
    // The locator and loader are set through static setters, so they are cleared here so they do
    // not carry over into later tests.
    void TearDown() override
    {
        HelpPlayer::setLoader(nullptr);
        InfoMoviePlayerController::setClipLocator(nullptr);
    }
    // Answers the load of a clip with a fake player.
    std::shared_ptr<FakePlayer> finishLoad(const std::string& name)
    {
        auto fake = std::make_shared<FakePlayer>(name);
        // The key must match the path built by the locator in SetUp.
        auto found = pendingLoads.find("/clips/" + name + ".m4v");
        EXPECT_NE(found, pendingLoads.end()) << name;
        if (found == pendingLoads.end())
            return nullptr;
        // The entry is taken out before the completion runs, so a load of the same clip started by
        // the completion is kept and not erased.
        auto completion = std::move(found->second);
        pendingLoads.erase(found);
        completion(std::shared_ptr<HelpPlayer>(fake));
        // Lets work the completion queued run before the test checks the player.
        env.runUntilIdle();
        return fake;
    }
    void endClip(const std::shared_ptr<FakePlayer>& fake)
    {
        // The handler exists only once the controller has installed it on this fake player.
        ASSERT_TRUE(fake->end);
        fake->end();
    }
    // Clips are set and the state made Available before playClips, so playing begins at once with
    // the first clip.
    void start(std::vector<std::string> clips)
    {
        player->setClipsToPlay(std::move(clips));
        player->setResourceState(InfoResourceStateAvailable);
        player->playClips();
    }
};

} // namespace

TEST_F(TutorialPlayerTest, ControlsFollowTheClipsPlayed)
{
    start({ "a", "b", "c" });
    auto a = finishLoad("a");
    EXPECT_TRUE(a->playing);
    // Controls stay hidden while a clip plays and appear when it ends, with a label that counts
    // from 1.
    EXPECT_TRUE(player->moviePlayerControlsHidden());
    endClip(a);
    EXPECT_FALSE(player->moviePlayerControlsHidden());
    EXPECT_EQ(player->moviePlayerClipInfoLabel()->text(), "1 of 3");
    EXPECT_FALSE(player->moviePlayerControlPrevious()->isEnabled());
    EXPECT_TRUE(player->moviePlayerControlNext()->isEnabled());

    player->nextClip();
    EXPECT_TRUE(player->moviePlayerControlsHidden());
    auto b = finishLoad("b");
    // Asking for the next clip does not stop the current one; it stops only when the new load
    // completes.
    EXPECT_FALSE(a->playing) << "the earlier clip stops once the next has loaded";
    endClip(b);
    EXPECT_EQ(player->moviePlayerClipInfoLabel()->text(), "2 of 3");
    EXPECT_TRUE(player->moviePlayerControlPrevious()->isEnabled());
    EXPECT_TRUE(player->moviePlayerControlNext()->isEnabled());

    player->previousClip();
    auto again = finishLoad("a");
    endClip(again);
    EXPECT_EQ(player->moviePlayerClipInfoLabel()->text(), "1 of 3");
    player->nextClip();
    endClip(finishLoad("b"));
    player->nextClip();
    auto c = finishLoad("c");
    endClip(c);
    EXPECT_EQ(player->moviePlayerClipInfoLabel()->text(), "3 of 3");
    EXPECT_FALSE(player->moviePlayerControlNext()->isEnabled());
    EXPECT_TRUE(player->moviePlayerControlPrevious()->isEnabled());

    // Repeat rewinds and replays the current player in place and does not ask the delegate to
    // finish.
    player->repeatClip();
    EXPECT_EQ(c->seeks, 1);
    EXPECT_TRUE(c->playing);
    EXPECT_EQ(delegate->finished, 0);
    // Next past the last clip ends playing.
    player->nextClip();
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_TRUE(player->clipsToPlay().empty());
    EXPECT_EQ(player->nextClipIndex(), 0);
}

TEST_F(TutorialPlayerTest, ALoadThatEndsAfterANewerClipOrAfterQuittingIsDropped)
{
    start({ "a", "b" });
    // Two loads are now parked, and they are answered newest first.
    player->nextClip(); // "b" is asked for before "a" has loaded
    auto b = finishLoad("b");
    auto a = finishLoad("a");
    EXPECT_TRUE(b->playing);
    EXPECT_FALSE(a->playing);
    EXPECT_EQ(player->currentClipName(), "b");

    player->quitClips();
    start({ "a" });
    player->quitClips();
    // The load answered after quitClips gets a player that is never started.
    auto late = finishLoad("a");
    EXPECT_FALSE(late->playing) << "a quit player plays nothing unseen";
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(TutorialPlayerTest, DownloadStatesDecideWhenPlayingStarts)
{
    player->setClipsToPlay({ "a" });
    player->setResourceState(InfoResourceStateDownloading);
    player->playClips();
    player->setResourceState(InfoResourceStateAvailable);
    // The clip asked for while downloading is not loaded when the state becomes available here.
    EXPECT_TRUE(pendingLoads.empty()) << "3 after 1 stores the state and plays nothing";
    EXPECT_EQ(player->resourceState(), InfoResourceStateAvailable);

    player->setResourceState(InfoResourceStateWaiting);
    player->setResourceState(InfoResourceStateAvailable);
    EXPECT_EQ(pendingLoads.size(), 1u) << "3 after 4 plays the next clip";

    // Moving to the failed state finishes playback through the delegate, and playClips in that
    // state finishes again straight away.
    player->setResourceState(InfoResourceStateFailed);
    EXPECT_EQ(delegate->finished, 1);
    player->playClips();
    EXPECT_EQ(delegate->finished, 2) << "playing in state 2 finishes at once";
}

TEST_F(TutorialPlayerTest, AMissingClipLeavesABreadcrumbAndShowsTheControls)
{
    Breadcrumbs::clear();
    // The locator gives nothing for "missing", so no load is parked; a breadcrumb is left and the
    // controls show "1 of 2" so the user can move on.
    start({ "missing", "b" });
    env.runUntilIdle();
    EXPECT_FALSE(player->moviePlayerControlsHidden());
    EXPECT_EQ(player->moviePlayerClipInfoLabel()->text(), "1 of 2");
    bool found = false;
    for (auto& line : Breadcrumbs::recent())
        found = found || line.find("The asset's tracks were not loaded") != std::string::npos;
    EXPECT_TRUE(found);
    player->nextClip();
    EXPECT_TRUE(finishLoad("b")->playing);
}

TEST_F(TutorialPlayerTest, PlaysARealClipThroughTheMoviePlayer)
{
    // Clearing the fake loader set in SetUp makes this test load the real file below.
    HelpPlayer::setLoader(nullptr);
    auto path = env.home() / "clip.m4v";
    std::string messages;
    // A one-second movie without a tone is made with FFmpeg; its messages are printed if that
    // fails.
    ASSERT_TRUE(makeTestMovieWithFFmpeg(path.string(), { .seconds = 1, .toneHz = std::nullopt }, &messages)) << messages;
    InfoMoviePlayerController::setClipLocator([path](const std::string&) { return std::optional<URL>(URL::fileURLWithPath(path.string())); });
    player->view()->setFrame(Rect(0, 0, 640, 360));
    player->view()->layoutIfNeeded();
    start({ "clip" });
    ASSERT_TRUE(env.waitUntilReal([&] { return player->isPlaying(); }));
    // The controller's player view is expected to hold the PlayerView as its first subview.
    auto picture = std::dynamic_pointer_cast<PlayerView>(player->playerView()->subviews().front());
    ASSERT_TRUE(picture);
    player->view()->layoutIfNeeded();
    EXPECT_EQ(picture->frame(), Rect(0, 0, 640, 360));
    // Waits up to 2 seconds of test time for a decoded frame before taking the snapshot.
    EXPECT_TRUE(env.runUntil([&] { return picture->player()->currentFrame() != nullptr; }, 2));
    // The picture is drawn: the middle of the test picture is not the window's white.
    auto window = Window::create(Rect(0, 0, 640, 360));
    window->makeKeyAndVisible();
    window->addSubview(player->view());
    env.advance(0.1);
    auto shot = window->snapshotImage();
    ASSERT_TRUE(shot);
    auto color = shot->pixelAt(shot->pixelWidth() / 2, shot->pixelHeight() / 2);
    // A pixel that is near white in all three channels would mean the movie picture was not drawn
    // over the window.
    EXPECT_FALSE(color.red > 0.95 && color.green > 0.95 && color.blue > 0.95);
    EXPECT_TRUE(env.runUntil([&] { return !player->moviePlayerControlsHidden(); }, 3)) << "the end shows the controls";
    EXPECT_EQ(player->moviePlayerClipInfoLabel()->text(), "1 of 1");
}
