// What the help overlay's words answer: `tap-help N` is `ok` once the
// category's selection has run, however short it is, and a word is
// `error …` when the overlay goes away before what it asked for has run.
#include "app/help/HelpAutomation.h"
#include "app/help/InfoViewController.h"
#include "app/overlay/AutomationExtensions.h"
#include "app/overlay/OverlayHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/support/StubPrograms.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

// The shell as the help overlay sees it: a screen it is presented over.
struct Shell : ApplicationDelegate, OverlayHost {
    std::shared_ptr<Window> shellWindow = Window::create(Rect(0, 0, 1280, 720));
    std::shared_ptr<ViewController> presenter = ViewController::create();

    void showAlertWithTitile(std::optional<std::string>, std::optional<std::string>) override { }
    std::shared_ptr<ViewController> overlayPresenter() const override { return presenter; }
    std::shared_ptr<Window> window() const override { return shellWindow; }
};

struct HelpAutomationAnswers : ::testing::Test {
    TestEnvironment env;
    StubPrograms stubs;
    std::shared_ptr<Shell> shell = std::make_shared<Shell>();

    HelpAutomationAnswers()
    {
        static bool installed = false;
        if (!std::exchange(installed, true))
            HelpAutomation::install();
        stubs.add("xdg-open");
        ::setenv("SKELLIPER_WEBSITE_URL", "https://example.org/skelliper", 1);
        Application::shared().setDelegate(shell);
        shell->shellWindow->makeKeyAndVisible();
        shell->shellWindow->setRootViewController(shell->presenter);
        present();
    }
    ~HelpAutomationAnswers() override
    {
        Application::shared().setDelegate(nullptr);
        ::unsetenv("SKELLIPER_WEBSITE_URL");
    }

    // Only the presenter holds the overlay, as in the app.
    void present()
    {
        auto overlay = InfoViewController::create();
        std::weak_ptr<InfoViewController> weak = overlay;
        shell->presenter->presentViewController(overlay, false, [weak] {
            if (auto overlay = weak.lock())
                overlay->showOpeningTransitionAnimation();
        });
        env.advance(3);
        shell->shellWindow->layoutIfNeeded();
    }

    std::shared_ptr<std::string> send(const std::string& command, const std::string& arguments)
    {
        auto answer = std::make_shared<std::string>();
        std::istringstream in(arguments);
        for (auto& extension : AutomationExtensions::all())
            if (extension.perform
                && extension.perform(command, in, [answer](const std::string& words) { *answer = words; }))
                break;
        return answer;
    }
};

} // namespace

TEST_F(HelpAutomationAnswers, ACategoryWhoseSelectionEndsAtOnceIsAnsweredOk)
{
    // The web site: opened within the tap itself.
    auto answer = send("tap-help", "12");
    ASSERT_TRUE(env.runUntil([&] { return !answer->empty(); }, 30));
    EXPECT_EQ(*answer, "ok");
    EXPECT_TRUE(env.waitUntilReal([&] { return stubs.ran("xdg-open"); }));
}

TEST_F(HelpAutomationAnswers, TheOverlayClosingBeforeWhatWasAskedHasRunIsAnsweredWithAnError)
{
    struct Case {
        std::string command;
        std::string arguments;
        std::string answer;
    } cases[] = {
        // The videos' introduction runs for seconds after the tap.
        { "tap-help", "6", "error the help overlay closed before category 6 had run" },
        // The rows leave before the screen shows.
        { "help-embed", "PartnerCollectionViewController",
            "error the help overlay closed before PartnerCollectionViewController was shown" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.command);
        if (!shell->presenter->presentedViewController())
            present();
        auto answer = send(c.command, c.arguments);
        env.advance(0.1);
        ASSERT_EQ(*answer, "");
        shell->presenter->dismissViewController(false);
        ASSERT_TRUE(env.runUntil([&] { return !answer->empty(); }, 30));
        EXPECT_EQ(*answer, c.answer);
        EXPECT_FALSE(shell->presenter->presentedViewController());
        // What the closed overlay still animated runs out, as the app's run loop would let it.
        env.advance(20);
    }
}
