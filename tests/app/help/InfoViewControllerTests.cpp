#include "app/help/InfoCategoryView.h"
#include "app/help/InfoViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

struct HelpOverlayTest : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 1280, 720));
    std::shared_ptr<InfoViewController> overlay = InfoViewController::create();

    HelpOverlayTest()
    {
        window->makeKeyAndVisible();
        overlay->view()->setFrame(window->bounds());
        window->addSubview(overlay->view());
        window->layoutIfNeeded();
    }
    void open()
    {
        overlay->showOpeningTransitionAnimation();
        env.advance(3);
        window->layoutIfNeeded();
    }
};

} // namespace

TEST_F(HelpOverlayTest, Debug)
{
    open();
    for (auto& row : overlay->infoCategoryViews()) {
        auto f = row->frame();
        std::printf("%s %ld  %.0f %.0f %.0f %.0f  index %.0f %.0f title %.0f %.0f\n", row->title().c_str(), row->index(), f.origin.x, f.origin.y,
            f.size.width, f.size.height, row->indexLabel()->frame().origin.x, row->indexLabel()->frame().size.width,
            row->titleLabel()->frame().origin.x, row->titleLabel()->frame().size.width);
    }
}
