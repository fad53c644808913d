// Every screen shown over the recorder keeps the touches that land on it from
// the recorder's gestures: whatever is done there, the recorder's function
// modes, panels, quick zoom and radial menu stay as they were, and no gesture
// of the recorder is reported.

#include "app/help/HelpStoryboard.h"
#include "app/library/RecordedClipsSplitViewController.h"
#include "app/recorder/FineLineView.h"
#include "app/recorder/FramingGrid.h"
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/KXContextMenuView.h"
#include "app/recorder/RecorderGestures.h"
#include "app/recorder/audio/AudioPanel.h"
#include "app/settings/CustomAspectRatioViewController.h"
#include "app/settings/SettingsOverviewViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/StoreReviewController.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/ViewLookup.h"
#include "tests/app/settings/SettingsFixture.h"

#include <map>
#include <sstream>

namespace {

using S = SettingsSectionIdentifier;

// Fixes the screen and window at 1280 by 720 points so the fixed touch points below land where
// intended. It also registers the library and help storyboards so those screens can open over the
// recorder.
struct ScreensOverTheRecorder : SettingsFixture {
    ScreensOverTheRecorder()
    {
        Screen::main().setBounds(Rect(0, 0, 1280, 720));
        window->setFrame(Rect(0, 0, 1280, 720));
        window->layoutIfNeeded();
        RecordedClipsSplitViewController::registerStoryboard();
        HelpStoryboard::registerStoryboard();
    }

    // What the recorder's gestures would change, and the gestures it reported
    // (the audio options drawer is a screen of its own here: a swipe on it closes it).
    std::string recorderState()
    {
        // Gathers everything a stray recorder gesture could change into one string, so a single
        // comparison before and after a gesture catches any change.
        std::ostringstream out;
        out << "modes=";
        // A controller without a mode control is written as -1, so each controller keeps its
        // position in the list.
        for (auto& controller : screen->functionControllers())
            out << (controller->functionModeControl() ? controller->functionModeControl()->selectedSegmentIndex() : -1)
                << ",";
        auto current = screen->currentFunctionViewController();
        // The gesture count sums both analytics event kinds, so any reported recorder gesture
        // changes the string.
        out << " function=" << (current ? current->className() : "none")
            << " controlPanel=" << !screen->isControlPanelHidden()
            << " memory=" << !screen->isMemorySlotContainerViewHidden()
            << " sequence=" << !screen->isSequenceViewControllerHidden()
            << " audio=" << !screen->isAudioControllerHidden()
            << " quickZoom=" << screen->gestures().currentZoomFactor() << " magnify=" << screen->magnifyLabel()->text()
            << " menu=" << screen->contextMenu()->isShowing()
            << " gestures=" << events("interface_gesture").size() + events("functionality_gesture").size();
        return out.str();
    }

    std::shared_ptr<ViewController> editorOnTop() const
    {
        auto* navigation = overlay() ? overlay()->settingsNavigationController() : nullptr;
        auto top = navigation ? navigation->topViewController() : nullptr;
        // Yields the navigation's top controller only when it is the ratio editor, and null when
        // no settings overlay is up.
        return std::dynamic_pointer_cast<CustomAspectRatioViewController>(top) ? top : nullptr;
    }
    void openRatioEditor()
    {
        openFullScreen();
        // Opens the aspect ratio setting and then picks the last row of section 1, which must
        // leave the ratio editor on top of the settings navigation.
        table().showSettingForOverviewCellIdentifier(unsigned(SettingsOverviewCellIdentifier::AspectRatio));
        env.advance(1);
        auto ratios = table().sectionInfoForCategoryIdentifier(S::AspectRatio);
        table().handleAspectRatioUserSelectionAtIndexPath(IndexPath::forRow(ratios->rowCount() - 1, 1));
        env.advance(1);
        ASSERT_TRUE(editorOnTop());
    }
    void present(std::shared_ptr<ViewController> controller)
    {
        // Presenting and dismissing are unanimated, and one virtual second lets the change settle
        // before touches arrive.
        screen->presentViewController(std::move(controller), false);
        env.advance(1);
    }
    void dismiss()
    {
        screen->dismissViewController(false);
        env.advance(1);
    }
    Point centreOf(const std::string& identifier)
    {
        window->layoutIfNeeded();
        auto view = ViewLookup::find(identifier);
        // The point -1, -1 lies outside the 1280 by 720 window.
        return view ? ViewLookup::pointInWindow(*view, 0.5, 0.5) : Point { -1, -1 };
    }
};

// A screen: how it opens, whether it is still up, how it closes, and points on it.
struct Cover {
    const char* name;
    std::function<void()> open;
    std::function<bool()> isUp;
    std::function<void()> close;
    std::function<std::vector<Point>()> points;
};

struct Gesture {
    const char* name;
    // Plays the gesture at a point and returns its length in seconds, which the test then waits
    // out.
    std::function<double(TouchInjector&, Point)> play;
};

} // namespace

TEST_F(ScreensOverTheRecorder, GesturesOnAScreenOverTheRecorderLeaveTheRecorderAsItWas)
{
    const Gesture gestures[] = {
        { "double tap", [](TouchInjector& t, Point p) { return t.doubleTap(p); } },
        { "long press", [](TouchInjector& t, Point p) { return t.longPress(p); } },
        { "two-finger long press", [](TouchInjector& t, Point p) { return t.longPress(p, 1.0, 2); } },
        { "swipe up", [](TouchInjector& t, Point p) { return t.swipe(p, SwipeUp); } },
        { "swipe down", [](TouchInjector& t, Point p) { return t.swipe(p, SwipeDown); } },
        { "swipe left", [](TouchInjector& t, Point p) { return t.swipe(p, SwipeLeft); } },
        { "swipe right", [](TouchInjector& t, Point p) { return t.swipe(p, SwipeRight); } },
        { "pinch", [](TouchInjector& t, Point p) { return t.pinch(p, 60, 120); } },
        { "single tap", [](TouchInjector& t, Point p) { return t.tap(p); } },
    };
    // Builds an isUp check for an overlay peeking over the recorder in a given display state; 3 is
    // the state openFullScreen asserts. It also requires the ratio editor not to be on top, which
    // keeps the settings cover and the ratio editor cover apart.
    auto peeking = [this](const char* className, unsigned state) {
        return [this, className, state] {
            auto held = screen->peekingOverlayViewController();
            return held && held->className() == className && held->displayState() == state && !editorOnTop();
        };
    };
    auto closePeeking = [this] {
        if (auto held = screen->peekingOverlayViewController()) {
            held->close();
            // 1.5 virtual seconds let the overlay's close finish before the next check.
            env.advance(1.5);
        }
    };
    auto presentedIs = [this](const char* className) {
        return [this, className] {
            auto shown = screen->presentedViewController();
            return shown && shown->className() == className;
        };
    };
    // Declared outside the table because the alert card cover's open, isUp and close all share it
    // by reference.
    std::shared_ptr<AlertConfirmView> card;
    const Cover covers[] = {
        { "library",
            [this] {
                screen->recordedClipsButtonTapped(*screen->recordedClipsButton());
                env.advance(1);
            },
            peeking("RecordedClipsSplitViewController", 3), closePeeking,
            [] {
                return std::vector<Point> { { 450, 600 }, { 640, 360 }, { 200, 300 }, { 900, 500 } };
            } },
        { "review prompt over the library",
            [this] {
                screen->recordedClipsButtonTapped(*screen->recordedClipsButton());
                env.advance(1);
                // Where the library's player puts it once due: over the main window's root screen.
                ASSERT_TRUE(StoreReviewController::requestReview(nullptr, screen->view()));
                env.advance(1);
            },
            [peeking] {
                // Up only while both the review prompt and the library beneath it show.
                return StoreReviewController::isShowing() && peeking("RecordedClipsSplitViewController", 3)();
            },
            [closePeeking] {
                // The prompt comes off first and then the library closes, so the next cover starts
                // over the bare recorder.
                if (auto prompt = StoreReviewController::shownPrompt())
                    prompt->removeFromSuperview();
                closePeeking();
            },
            [] {
                // The card, the corners, the function buttons and the quick-zoom corner.
                return std::vector<Point> { { 640, 360 }, { 20, 700 }, { 1260, 700 }, { 20, 90 }, { 450, 600 },
                    { 1200, 20 } };
            } },
        { "settings", [this] { openFullScreen(); }, peeking("SettingsSplitViewController", 3), closePeeking,
            [] {
                return std::vector<Point> { { 450, 600 }, { 640, 360 } };
            } },
        { "settings preview", [this] { openPreview(); }, peeking("SettingsSplitViewController", 2), closePeeking,
            [this] {
                // The one point is the centre of the settings overview. It is found only once the
                // overlay is open, because points() runs after open().
                auto& overview = *overlay()->settingsOverviewController()->view();
                return std::vector<Point> { ViewLookup::pointInWindow(overview, 0.5, 0.5) };
            } },
        { "ratio editor", [this] { openRatioEditor(); }, [this] { return editorOnTop() != nullptr; }, closePeeking,
            [this] {
                return std::vector<Point> { { 450, 600 }, centreOf("ratio.nudge.3") };
            } },
        { "help",
            [this] {
                screen->infoButtonTapped();
                env.advance(1);
            },
            presentedIs("InfoViewController"), [this] { dismiss(); },
            [] {
                return std::vector<Point> { { 450, 600 }, { 640, 360 } };
            } },
        { "alert",
            [this] {
                // The action has no handler. If a gesture closes the alert, the loop reopens it.
                auto alert = AlertController::create(std::string("Camera"), std::string("It is busy."));
                alert->addAction({ "OK", AlertController::ActionStyle::Default, nullptr });
                present(alert);
            },
            presentedIs("AlertController"), [this] { dismiss(); },
            [] {
                return std::vector<Point> { { 450, 600 }, { 640, 330 } };
            } },
        { "alert card",
            [&] {
                card = AlertConfirmView::alertConfirmViewWithTitle("Delete clips", "Sure?", "Cancel", "Delete");
                // Where show() puts it: over the main window's root screen.
                card->showInView(screen->view());
                env.advance(1);
            },
            [&] { return card && card->superview() && card->alpha() > 0; },
            [&] {
                card->hide();
                env.advance(1);
            },
            [] {
                return std::vector<Point> { { 450, 600 }, { 640, 360 } };
            } },
        { "feedback form", [this] { present(MailComposeViewController::create([](auto&, auto done) { done({}); })); },
            presentedIs("MailComposeViewController"), [this] { dismiss(); },
            [] {
                return std::vector<Point> { { 450, 600 }, { 640, 360 } };
            } },
        { "audio options",
            [this] {
                screen->audioController()->show(false, true, nullptr);
                env.advance(1);
            },
            [this] { return !screen->audioController()->audioOptionsHidden(); },
            [this] {
                screen->audioController()->hide(false, true, nullptr);
                env.advance(1);
            },
            [this] { return std::vector<Point> { centreOf("audio.pane") }; } },
    };

    // Every touch is sent through the window rather than to a chosen view.
    auto t = TouchInjector(window);
    for (auto& cover : covers) {
        SCOPED_TRACE(cover.name);
        cover.open();
        ASSERT_TRUE(cover.isUp());
        // points() is called after open(), because some covers compute their points from views
        // that exist only once open.
        for (Point at : cover.points()) {
            SCOPED_TRACE(testing::Message() << "at " << at.x << "," << at.y);
            for (auto& gesture : gestures) {
                SCOPED_TRACE(gesture.name);
                // The screen's own answer to a gesture may be to close or to change
                // (a tap on an alert's button, on an area of the settings overview).
                if (!cover.isUp()) {
                    cover.close();
                    cover.open();
                }
                ASSERT_TRUE(cover.isUp());
                // The snapshot is taken after any reopening, so the comparison measures only the
                // gesture itself.
                auto before = recorderState();
                // Waiting the gesture's length plus one second lets anything the gesture sets off
                // late still show in the second snapshot.
                env.advance(gesture.play(t, at) + 1.0);
                EXPECT_EQ(recorderState(), before);
            }
        }
        // Each cover must be closed before the next opens, so every cover starts over the bare
        // recorder.
        if (cover.isUp())
            cover.close();
        ASSERT_FALSE(cover.isUp());
    }

    // Uncovered, the recorder's double tap locks its functions as ever.
    env.advance(t.doubleTap({ 450, 600 }) + 1.0);
    // One functionality gesture and moved mode indices show the recorder's gestures still work. So
    // the unchanged states above come from the covers, not from recognizers that stopped
    // answering. The loop below expects at least three function controllers.
    EXPECT_EQ(events("functionality_gesture").size(), 1u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(screen->functionControllers()[i]->functionModeControl()->selectedSegmentIndex(), 0) << i;
}

// A 4:3 frame chosen on a 4:3 picture: on a 16:9 screen the recorder bars its
// sides, and the settings show their own guides for the ratio being chosen.
// Whatever screen is over the recorder, each of its texts and pictures is
// drawn above every bar, edge line, grid and guide it overlaps: they belong to
// the picture beneath.
TEST_F(ScreensOverTheRecorder, TheSideBarsOfA43PictureStayBeneathTheScreensOverIt)
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    // Picks the camera's 1920 by 1440 resolution if it is offered; the assertion below fails when
    // it is not.
    for (const auto& resolution :
        VideoCaptureSessionManager::sharedManager()->uniqueResolutionsForSupportedVideoFormatsForCamera(
            settings->cameraDevice()))
        if (resolution->width() == 1920 && resolution->height() == 1440)
            settings->setResolution(resolution);
    ASSERT_EQ(settings->resolution()->height(), 1440);
    // The StandardTV ratio with the grid on gives the recorder the guides and grid the test checks
    // against.
    settings->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardTV));
    settings->setFramingGridOn(true);
    screen->updateInterfaceForUserSettings();
    window->layoutIfNeeded();
    // Cropping guide 2 must have width, so there is really a side bar to be covered.
    ASSERT_GT(screen->croppingGuides()[2]->frame().width(), 0) << "the picture's sides are barred";

    // The order the window is drawn in: a view drawn later covers one drawn before.
    auto drawingOrder = [this] {
        std::map<const View*, std::size_t> order;
        // Walks depth first, numbering each view before its children, which follows the drawing
        // order. emplace keeps a view's first number if the view is reached again.
        std::function<void(const View&)> visit = [&](const View& view) {
            order.emplace(&view, order.size());
            for (auto& child : view.subviews())
                visit(*child);
        };
        visit(*window);
        return order;
    };
    // Converting to a null view gives the frame in window coordinates, so views under different
    // parents can be compared.
    auto inWindow = [](const View& view) { return view.convertRectToView(view.bounds(), nullptr); };
    std::function<void(const View&, std::vector<const View*>&)> contentOf = [&](const View& view, auto& found) {
        // A hidden view hides its whole subtree, so the walk stops there.
        if (!ViewLookup::isShown(view))
            return;
        if (dynamic_cast<const Label*>(&view) || dynamic_cast<const ImageView*>(&view))
            found.push_back(&view);
        for (auto& child : view.subviews())
            contentOf(*child, found);
    };

    // Only opening and closing matter here; the isUp and points of the other test are not needed.
    struct Cover {
        const char* name;
        std::function<void()> open;
        std::function<void()> close;
    };
    auto closePeeking = [this] {
        // Expects an overlay to be peeking; every cover that uses this has just opened one.
        screen->peekingOverlayViewController()->close();
        env.advance(1.5);
    };
    const Cover covers[] = {
        { "settings preview", [this] { openPreview(); }, closePeeking },
        { "settings", [this] { openFullScreen(); }, closePeeking },
        { "library",
            [this] {
                screen->recordedClipsButtonTapped(*screen->recordedClipsButton());
                env.advance(1);
            },
            closePeeking },
        { "help",
            [this] {
                screen->infoButtonTapped();
                env.advance(1);
            },
            [this] { dismiss(); } },
    };
    for (auto& cover : covers) {
        SCOPED_TRACE(cover.name);
        cover.open();
        window->layoutIfNeeded();
        auto presented = screen->presentedViewController();
        // Peeking overlays count as presented too, so every cover here must leave a presented
        // controller whose view holds the content.
        ASSERT_TRUE(presented);
        std::vector<const View*> bars;
        // Bars are the recorder's edge lines among its top-level subviews, its cropping guides and
        // its framing grid. With settings open, the overlay's own guides count as well.
        for (auto& child : screen->view()->subviews())
            if (dynamic_cast<FineLineView*>(child.get()))
                bars.push_back(child.get());
        for (auto& guide : screen->croppingGuides())
            bars.push_back(guide.get());
        bars.push_back(screen->framingGrid());
        if (overlay())
            for (auto& guide : overlay()->croppingGuides())
                bars.push_back(guide.get());
        std::vector<const View*> content;
        contentOf(*presented->view(), content);
        auto order = drawingOrder();
        int overlapping = 0;
        for (const View* bar : bars) {
            // Missing, hidden or zero-sized bars cover nothing and are skipped.
            if (!bar || !ViewLookup::isShown(*bar) || inWindow(*bar).isEmpty())
                continue;
            for (const View* item : content) {
                if (inWindow(*bar).intersection(inWindow(*item)).isEmpty())
                    continue;
                ++overlapping;
                // A larger drawing number means the item is drawn after the bar, and so above it.
                EXPECT_GT(order.at(item), order.at(bar)) << ViewLookup::describe(*item) << " is drawn beneath a "
                                                         << bar->className() << " at " << inWindow(*bar).x();
            }
        }
        // At least one overlap must be found, or the check above would pass without testing
        // anything.
        EXPECT_GT(overlapping, 0) << "the screen reaches over the bars";
        cover.close();
        // Each cover must leave nothing presented, so the next starts over the bare recorder.
        ASSERT_FALSE(screen->presentedViewController());
    }
}
