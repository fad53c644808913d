/*
 * Checks the app's shared look: the small-screen limits, the screen size read from a live window,
 * the fixed greys and colours, the named font faces, and the appearance rules that style segmented
 * controls and sliders by the screen they sit in. The appearance tests build that screen as a
 * NamedController whose class name is whatever the case gives. The rules are expected to match on
 * those container class names. Tests that change global state, the main screen's bounds or the
 * installed appearance rules, set it back to a known state before they end.
 */
#include "app/toolkit/AppearanceHelper.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Lets a test pose as any view controller class by name, since className is what the appearance
// groups are checked against below.
class NamedController : public ViewController {
public:
    static std::shared_ptr<NamedController> create(std::string name)
    {
        auto c = std::shared_ptr<NamedController>(new NamedController());
        c->m_name = std::move(name);
        return c;
    }
    std::string className() const override { return m_name; }

private:
    std::string m_name;
};

// One expected grey: the colour function to call and the white level it must equal.
struct Grey {
    Color (*color)();
    double level;
};

} // namespace

TEST(AppearanceHelper, ScreenSizeTestsIncludeTheirLimit)
{
    // Both limits are inclusive: 480 wide and 320 high still count as small, one more point does
    // not.
    EXPECT_TRUE(AppearanceHelper::isSmallScreenWidth(480));
    EXPECT_FALSE(AppearanceHelper::isSmallScreenWidth(481));
    EXPECT_TRUE(AppearanceHelper::isSmallScreenHeight(320));
    EXPECT_FALSE(AppearanceHelper::isSmallScreenHeight(321));
}

TEST(AppearanceHelper, ScreenSizeIsTheRootViewsLandscapeSize)
{
    TestEnvironment env;
    // Screen::main is shared by every test, so it is set before the window is made and set to 960
    // by 540 at the end.
    Screen::main().setBounds(Rect(0, 0, 1280, 720));
    auto window = Window::create();
    window->setRootViewController(NamedController::create("Root"));
    window->makeKeyAndVisible();
    // screenSize reports the 1280 by 720 just given to the main screen, which is wider than the
    // small-width limit of 480.
    EXPECT_EQ(AppearanceHelper::screenSize(), Size(1280, 720));
    EXPECT_FALSE(AppearanceHelper::isSmallScreenWidth());
    Screen::main().setBounds(Rect(0, 0, 960, 540));
}

TEST(AppearanceHelper, GreysAndSharedColours)
{
    Grey greys[] = {
        { AppearanceHelper::darkTextColor, 0.2 },
        { AppearanceHelper::veryVeryDarkGrayColor, 0.2 },
        { AppearanceHelper::grayTextColor, 0.4 },
        { AppearanceHelper::veryLightGrayTextColor, 0.7 },
        { AppearanceHelper::veryLightGrayColor, 0.7 },
        { AppearanceHelper::settingsSelectedBackgroundColor, 0.7 },
        { AppearanceHelper::offWhiteTextColor, 0.9 },
        { AppearanceHelper::offWhiteColor, 0.9 },
        { AppearanceHelper::offBlackColor, 0.1 },
        { AppearanceHelper::veryDarkGrayColor, 0.25 },
        { AppearanceHelper::darkGrayColor, 1.0 / 3 },
        { AppearanceHelper::lightGrayColor, 2.0 / 3 },
        { AppearanceHelper::lightGrayTextColor, 2.0 / 3 },
        { AppearanceHelper::veryVeryLightGrayColor, 0.8 },
        { AppearanceHelper::blackTextColor, 0 },
        { AppearanceHelper::whiteTextColor, 1 },
        { AppearanceHelper::settingsBackgroundColor, 1 },
    };
    // Each listed colour must equal Color::white at its level.
    for (auto& g : greys)
        EXPECT_EQ(g.color(), Color::white(g.level)) << g.level;
    EXPECT_EQ(AppearanceHelper::orangeColor(), Color::rgb(0.968, 0.576, 0.118));
    EXPECT_EQ(AppearanceHelper::orangeTextColor(), AppearanceHelper::orangeColor());
    EXPECT_EQ(AppearanceHelper::redTextColor(), Color::rgb(1, 0, 0));
    EXPECT_EQ(AppearanceHelper::spectrumColorYellow(), Color::rgb(1, 0.64, 0));
    EXPECT_EQ(AppearanceHelper::spectrumColorRed(), Color::rgb(0.96, 0.25, 0.09));
    EXPECT_EQ(AppearanceHelper::overlayHeaderBackgroundColor(), Color::white(0.1, 0.7));
    EXPECT_EQ(AppearanceHelper::overlayEmbeddedInfoBackgroundColor(), Color::white(0, 0.6));
    // Hatched lines use a pattern colour rather than a flat one, so only that property is checked.
    EXPECT_TRUE(AppearanceHelper::hatchedLineColor().isPattern());
}

TEST(AppearanceHelper, FacesAreTheNamedOnes)
{
    struct Face {
        // Each face function takes a point size and may return no font at all.
        std::optional<Font> (*font)(double);
        const char* name;
    } faces[] = {
        { AppearanceHelper::lightFontOfSize, "HelveticaNeueLTStd-Lt" },
        { AppearanceHelper::lightCondFontOfSize, "HelveticaNeueLTStd-LtCn" },
        { AppearanceHelper::medCondFontOfSize, "HelveticaNeueLTStd-MdCn" },
        { AppearanceHelper::thinExtFontOfSize, "HelveticaNeue-ThinExt" },
        { AppearanceHelper::regularCondFontOfSize, "HelveticaNeue-Regular3" },
        { AppearanceHelper::heavyCondObliqueFontOfSize, "HelveticaNeue-Black2" },
    };
    for (auto& f : faces) {
        auto font = f.font(13);
        // ASSERT stops the test here when a face is missing, before the font is dereferenced.
        ASSERT_TRUE(font.has_value()) << f.name;
        EXPECT_EQ(font->name, f.name);
        EXPECT_EQ(font->pointSize, 13);
    }
}

TEST(AppearanceHelper, GroupsStyleControlsInsideTheirScreens)
{
    TestEnvironment env;
    // Clears any rules left by earlier tests and then installs the app's groups, so the results
    // depend only on loadAppearance.
    Appearance::reset();
    AppearanceHelper::loadAppearance();
    struct Case {
        const char* container;
        // std::nullopt means the container matches no group and the control carries no
        // selected-state title attributes.
        std::optional<Color> selectedText;
        bool dividerIsImage;
    } cases[] = {
        // Named in two groups: the sequence group is installed last and wins.
        { "CameraRecorderViewController", AppearanceHelper::orangeTextColor(), false },
        { "ExposureFunctionViewController", AppearanceHelper::redTextColor(), false },
        { "SettingsTableViewController", AppearanceHelper::darkTextColor(), true },
        { "AudioViewController", AppearanceHelper::darkTextColor(), true },
        { "HelpViewController", std::nullopt, false },
    };
    for (auto& c : cases) {
        // Each case gets a fresh window, so the control is styled only by the one container it is
        // placed in.
        auto window = Window::create(Rect(0, 0, 400, 300));
        auto controller = NamedController::create(c.container);
        window->setRootViewController(controller);
        auto control = SegmentedControl::create({ "A", "B" }, Rect(0, 0, 200, 29));
        controller->view()->addSubview(control);
        window->makeKeyAndVisible();
        auto selected = control->titleTextAttributesForState(ControlStateSelected);
        if (!c.selectedText) {
            EXPECT_FALSE(selected.has_value()) << c.container;
            continue;
        }
        ASSERT_TRUE(selected.has_value()) << c.container;
        EXPECT_EQ(selected->foregroundColor, c.selectedText) << c.container;
        // The divider is the named segmentDivider image only for the settings and audio screens.
        EXPECT_EQ(control->dividerImage() == Image::named("segmentDivider"), c.dividerIsImage) << c.container;
    }

    // A slider of a function panel shows the disabled thumb while selected.
    auto window = Window::create(Rect(0, 0, 400, 300));
    auto controller = NamedController::create("FocusFunctionViewController");
    window->setRootViewController(controller);
    auto slider = Slider::create(Rect(0, 0, 200, 30));
    controller->view()->addSubview(slider);
    window->makeKeyAndVisible();
    // Only the selected state takes the disabled thumb; the normal state keeps the regular one.
    EXPECT_EQ(slider->thumbImageForState(ControlStateSelected), Image::named("sliderThumbDisabled"));
    EXPECT_EQ(slider->thumbImageForState(ControlStateNormal), Image::named("sliderThumb"));
    // Removes the installed rules so later tests start without them.
    Appearance::reset();
}
