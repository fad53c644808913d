/*
 * Feeds real SDL events through one SdlBackend shared by the whole binary and checks that the
 * interface reacts: a click taps a button, text input fills the focused field, minimise and
 * restore move the Application between Background and Active, and SDL_QUIT stops the loop. Events
 * are queued with SDL_PushEvent and handled only when the test calls pumpEvents, or inside run.
 * Each test resets the shared Application before and after, since it outlives any single test.
 */
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/SdlBackend.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/LoopStopping.h"
#include "tests/support/TestEnvironment.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {
// SDL_PushEvent copies the event into SDL's queue, so the local copy can go out of scope straight
// after.
void push(SDL_Event e)
{
    SDL_PushEvent(&e);
}

// Counts applicationWillTerminate calls, so a test can check that closing the window alone ends
// nothing.
struct Terminations : ApplicationDelegate {
    int count = 0;
    void applicationWillTerminate(Application&) override { ++count; }
};
// Button and motion events share the union, so setting both x,y pairs lets one helper build either
// kind.
SDL_Event mouse(Uint32 type, int x, int y)
{
    SDL_Event e {};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// One backend for the binary, made on the offscreen video driver, which needs
// no display, so these run anywhere.  Like the app's, it lives until the
// process ends: closing it unloads the GL driver, whose caches would then
// read as leaks.  Null when no driver is here (`whyNot` says why).
SdlBackend* sharedBackend(std::string& whyNot)
{
    // SDL reads these variables to choose its video and render drivers, so they are set before the
    // backend is created.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    static SdlBackend* backend = nullptr;
    if (!backend) {
        auto made = SdlBackend::create({ { 320, 200 }, "test", false });
        if (made.isError()) {
            whyNot = made.error().description();
            return nullptr;
        }
        backend = made.releaseValue().release();
    }
    return backend;
}
} // namespace

TEST(SdlBackend, MouseTextAndWindowEventsReachTheInterface)
{
    TestEnvironment env;
    std::string whyNot;
    SdlBackend* keep = sharedBackend(whyNot);
    if (!keep)
        GTEST_SKIP() << "no SDL video driver here: " << whyNot;
    SdlBackend** backend = &keep;
    auto window = Window::create();
    auto button = Button::create(ButtonType::Custom, Rect(10, 10, 100, 40));
    int taps = 0;
    button->addTarget(ControlEventTouchUpInside, [&](Control&, const Event*) { ++taps; });
    auto field = TextField::create(Rect(10, 100, 200, 30));
    window->addSubview(button);
    window->addSubview(field);
    window->makeKeyAndVisible();

    // 20,20 lies inside the button's frame, 10 to 110 by 10 to 50, so a press and release there is
    // one tap.
    push(mouse(SDL_MOUSEBUTTONDOWN, 20, 20));
    push(mouse(SDL_MOUSEBUTTONUP, 20, 20));
    (*backend)->pumpEvents();
    EXPECT_EQ(taps, 1);

    // Focused first so the text event is delivered to this field.
    field->becomeFirstResponder();
    SDL_Event text {};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "ok");
    push(text);
    (*backend)->pumpEvents();
    EXPECT_EQ(field->text(), "ok");

    auto& app = Application::shared();
    // Resetting, launching and activating puts the application in Active before the minimise event
    // arrives.
    app.resetForTesting();
    app.launch();
    app.becomeActive();
    SDL_Event minimise {};
    minimise.type = SDL_WINDOWEVENT;
    minimise.window.event = SDL_WINDOWEVENT_MINIMIZED;
    push(minimise);
    (*backend)->pumpEvents();
    EXPECT_EQ(app.applicationState(), Application::State::Background);
    SDL_Event restore = minimise;
    restore.window.event = SDL_WINDOWEVENT_RESTORED;
    push(restore);
    (*backend)->pumpEvents();
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    (*backend)->renderFrame();
    app.resetForTesting();
}

// Closing the window stops the loop and no more: whoever ran the loop ends
// the application, in the order of its own ending.
TEST(SdlBackend, ClosingTheWindowStopsTheLoopAndLeavesTheEndingToWhoeverRanIt)
{
    TestEnvironment env;
    std::string whyNot;
    SdlBackend* backend = sharedBackend(whyNot);
    if (!backend)
        GTEST_SKIP() << "no SDL video driver here: " << whyNot;
    auto& app = Application::shared();
    app.resetForTesting();
    auto delegate = std::make_shared<Terminations>();
    app.setDelegate(delegate);
    app.launch();
    app.becomeActive();
    // One pass queues the quit before run starts; the other posts it to run from inside the
    // turning loop.
    for (bool turning : { false, true }) {
        SCOPED_TRACE(turning ? "closed while the loop turns" : "closed before the loop turned");
        SDL_Event quit {};
        quit.type = SDL_QUIT;
        if (turning)
            RunLoop::main().post([quit, backend] {
                push(quit);
                backend->pumpEvents();
            });
        else
            push(quit);
        EXPECT_TRUE(runsUntilStopped([backend] { backend->run(); }));
        // After the loop stops the application is still Active and the delegate has seen no
        // termination.
        EXPECT_EQ(app.applicationState(), Application::State::Active);
        EXPECT_EQ(delegate->count, 0);
    }
    app.resetForTesting();
}
