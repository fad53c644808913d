#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/SdlBackend.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {
void push(SDL_Event e) { SDL_PushEvent(&e); }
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
} // namespace

TEST(SdlBackend, MouseTextAndWindowEventsReachTheInterface)
{
    // The offscreen video driver needs no display, so this runs anywhere.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    TestEnvironment env;
    auto made = SdlBackend::create({ { 320, 200 }, "test", false });
    if (made.isError())
        GTEST_SKIP() << "no SDL video driver here: " << made.error().description();
    // Like the app's, the backend lives until the process ends: closing it
    // unloads the GL driver, whose caches would then read as leaks.
    static SdlBackend* keep = made.releaseValue().release();
    SdlBackend** backend = &keep;
    auto window = Window::create();
    auto button = Button::create(ButtonType::Custom, Rect(10, 10, 100, 40));
    int taps = 0;
    button->addTarget(ControlEventTouchUpInside, [&](Control&, const Event*) { ++taps; });
    auto field = TextField::create(Rect(10, 100, 200, 30));
    window->addSubview(button);
    window->addSubview(field);
    window->makeKeyAndVisible();

    push(mouse(SDL_MOUSEBUTTONDOWN, 20, 20));
    push(mouse(SDL_MOUSEBUTTONUP, 20, 20));
    (*backend)->pumpEvents();
    EXPECT_EQ(taps, 1);

    field->becomeFirstResponder();
    SDL_Event text {};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "ok");
    push(text);
    (*backend)->pumpEvents();
    EXPECT_EQ(field->text(), "ok");

    auto& app = Application::shared();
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
