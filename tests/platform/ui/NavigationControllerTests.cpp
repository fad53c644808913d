/*
 * Checks that a NavigationController slides pushed and popped screens over a set duration. The
 * checks cover the order of appearance callbacks, which views stay in the tree, and what the
 * delegate hears. Screen appends its lifecycle calls to a shared log. Shows records each
 * controller the navigation controller announces before showing it.
 */
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class Screen : public ViewController {
public:
    static std::shared_ptr<Screen> make(std::string name, std::vector<std::string>* log)
    {
        auto s = std::shared_ptr<Screen>(new Screen());
        s->m_name = std::move(name);
        s->m_log = log;
        return s;
    }
    void viewWillAppear(bool) override { m_log->push_back(m_name + " will appear"); }
    void viewDidAppear(bool) override { m_log->push_back(m_name + " did appear"); }
    void viewWillDisappear(bool) override { m_log->push_back(m_name + " will disappear"); }
    void viewDidDisappear(bool) override { m_log->push_back(m_name + " did disappear"); }

private:
    std::string m_name;
    // The log is not owned here, so it has to outlive the screen that writes to it.
    std::vector<std::string>* m_log = nullptr;
};

class Shows : public NavigationControllerDelegate {
public:
    void willShowViewController(NavigationController&, ViewController& c, bool) override { shown.push_back(&c); }
    std::vector<ViewController*> shown;
};

} // namespace

TEST(Navigation, PushAndPopSlideTheTopScreen)
{
    TestEnvironment env;
    std::vector<std::string> log;
    auto window = Window::create(Rect(0, 0, 400, 300));
    window->makeKeyAndVisible();
    auto root = Screen::make("root", &log);
    auto nav = NavigationController::create(root);
    auto shows = std::make_shared<Shows>();
    nav->setDelegate(shows);
    window->setRootViewController(nav);
    // The log is cleared so the root's first appearance is not counted.
    log.clear();

    auto detail = Screen::make("detail", &log);
    nav->pushViewController(detail, true);
    EXPECT_EQ(detail->navigationController(), nav.get());
    EXPECT_EQ(nav->topViewController(), detail);
    env.advance(NavigationController::TransitionDuration / 2);
    // Position is the layer's centre, so subtracting half the 400-point width gives the left edge.
    // Halfway through the push, that edge should lie strictly between 0 and 400.
    double x = detail->view()->layer().presentationState().position.x - 200;
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 400);
    env.advance(1);
    EXPECT_EQ(detail->view()->frame(), Rect(0, 0, 400, 300));
    EXPECT_FALSE(root->view()->superview()) << "the screen underneath leaves the tree";
    // Both "will" calls come before both "did" calls, with the leaving screen first in each pair.
    EXPECT_EQ(log, (std::vector<std::string> { "root will disappear", "detail will appear", "root did disappear", "detail did appear" }));

    log.clear();
    auto third = Screen::make("third", &log);
    nav->pushViewController(third, false);
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    // Popping to the root removes both detail and third. Only the root and the leaving top screen
    // get callbacks.
    nav->popToRootViewControllerAnimated(true);
    env.advance(1);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(root->view()->superview(), nav->view().get());
    EXPECT_EQ(root->view()->frame().x(), 0);
    EXPECT_FALSE(third->view()->superview());
    EXPECT_FALSE(detail->navigationController()) << "popped screens leave the stack";
    EXPECT_EQ(std::count(log.begin(), log.end(), "detail will appear"), 0) << "screens under the top hear nothing";
    EXPECT_FALSE(nav->popViewControllerAnimated(true)) << "the root stays";
    // The delegate hears about third even though it was pushed without animation, and about root
    // on the pop.
    EXPECT_EQ(shows->shown, (std::vector<ViewController*> { detail.get(), third.get(), root.get() }));
}
