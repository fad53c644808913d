/*
 * Tests the recorder's indicator views: the battery and disk-space indicators, a hairline view, a
 * hexagon button and a framing grid. The battery tests build a power-supply folder under the test
 * home, and the shared BatteryMonitor polls it on the virtual clock. The other tests check static
 * helpers and colours. The hex button is rendered into a window snapshot so its pixels can be
 * compared.
 */
#include "app/recorder/BatteryLevelView.h"
#include "app/recorder/FineLineView.h"
#include "app/recorder/FramingGrid.h"
#include "app/recorder/HardDriveSpaceIndicatorView.h"
#include "app/recorder/HexButton.h"
#include "platform/system/BatteryMonitor.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // Creates any missing folders and writes the text plus a newline. The temporary stream flushes
    // and closes at the end of the statement.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

} // namespace

TEST(BatteryLevelView, PictureForLevel)
{
    struct Case {
        float level;
        const char* picture;
    } cases[] = {
        { -1, "battery_10" }, { 0, "battery_10" }, { 0.09f, "battery_10" },
        // Widened, single-precision 0.1 and 0.2 lie just above the double constants.
        { 0.1f, "battery_20" }, { 0.2f, "battery_30" }, { 0.5f, "battery_50" },
        // ... and 0.9 just below.
        { 0.9f, "battery_90" }, { 0.95f, "battery_100" }, { 1, "battery_100" },
    };
    for (auto& c : cases) {
        // Each picture name must also resolve to an image resource.
        EXPECT_EQ(BatteryLevelView::imageNameForLevel(c.level), c.picture) << c.level;
        EXPECT_NE(Image::named(c.picture), nullptr) << c.picture;
    }
}

TEST(BatteryLevelView, FollowsTheBatteryAndHidesWithoutOne)
{
    TestEnvironment env;
    // AC is a mains supply and hidpp_battery_0 is a Device-scope battery. Neither counts as the
    // machine's battery, so the level reads -1.
    auto supplies = env.home() / "power_supply";
    writeFile(supplies / "AC" / "type", "Mains");
    writeFile(supplies / "hidpp_battery_0" / "type", "Battery");
    writeFile(supplies / "hidpp_battery_0" / "scope", "Device");
    writeFile(supplies / "hidpp_battery_0" / "capacity", "5");
    auto& monitor = BatteryMonitor::shared();
    monitor.setPowerSupplyFolder(supplies.string());

    // Only a mouse's battery: the machine has none.
    auto view = BatteryLevelView::create(Rect(0, 0, 40, 20));
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(monitor.batteryLevel(), -1.0f);

    writeFile(supplies / "BAT0" / "type", "Battery");
    // 30000 / 40000 = 0.75, which falls between the battery_50 and battery_90 cases and maps to
    // battery_80.
    writeFile(supplies / "BAT0" / "energy_now", "30000");
    writeFile(supplies / "BAT0" / "energy_full", "40000");
    // Waiting past pollInterval makes the monitor read the folder again.
    env.advance(BatteryMonitor::pollInterval + 1);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->currentImageName(), "battery_80");

    // 7000 / 40000 = 0.175, which maps to battery_20.
    writeFile(supplies / "BAT0" / "energy_now", "7000");
    env.advance(BatteryMonitor::pollInterval + 1);
    EXPECT_EQ(view->currentImageName(), "battery_20");
    // The monitor is shared, so its folder and state are reset for later tests.
    monitor.resetForTesting();
}

TEST(HardDriveSpaceIndicatorView, BarFollowsUsedSpace)
{
    TestEnvironment env;
    auto view = HardDriveSpaceIndicatorView::create(Rect(0, 0, 100, 10));
    env.runUntilIdle();
    // The view updates its level at least once right after creation.
    EXPECT_GE(view->levelUpdateCount(), 1);

    struct Case {
        std::uint64_t total, available;
        std::optional<float> used;
    } cases[] = {
        { 1000, 50, 0.95f },
        { 1000, 100, 0.9f },
        { 1000, 1000, 0.0f },
        // A total that reads as 0 gives no fraction (the bar stays as it was).
        { 0, 0, std::nullopt },
        // More free than total (a racing reading) is clamped, never negative.
        { 1000, 2000, 0.0f },
    };
    for (auto& c : cases)
        EXPECT_EQ(HardDriveSpaceIndicatorView::usedFraction({ c.available, c.total }), c.used) << c.total;

    view->applyUsedFraction(0.95f);
    // The level bar is the view width times the fraction, so 100 × 0.95f.
    EXPECT_DOUBLE_EQ(view->levelView().frame().width(), 100 * double(0.95f));
    // At 0.95 used the bar is red, and at 0.9 it is white.
    EXPECT_EQ(view->levelView().backgroundColor(), Color::redColor());
    view->applyUsedFraction(*HardDriveSpaceIndicatorView::usedFraction({ 100, 1000 }));
    EXPECT_EQ(view->levelView().backgroundColor(), Color::whiteColor());
}

TEST(FineLineView, PixelWideLineThatFollowsItsSize)
{
    TestEnvironment env;
    auto line = FineLineView::create(Rect(0, 0, 100, 1));
    // With a scale of 3 the line is 1/3 wide, and the shift 1 − 1/6 is 1 minus half that width. A
    // top line has no shift.
    EXPECT_DOUBLE_EQ(line->verticalShift(3), 1 - 1.0 / 6);
    EXPECT_DOUBLE_EQ(FineLineView::lineWidth(3), 1.0 / 3);
    EXPECT_EQ(line->strokePath().bounds().width(), 100);
    line->setFrame(Rect(0, 0, 250, 1));
    EXPECT_EQ(line->strokePath().bounds().width(), 250);
    line->setIsTop(true);
    EXPECT_EQ(line->verticalShift(3), 0);

    // By default the line is white at 0.75 alpha. A stroke colour replaces that, isBlack makes it
    // black at 0.75 over the stroke colour, and a line colour overrides both.
    EXPECT_EQ(line->effectiveColor(), Color::white(1, 0.75));
    line->setStrokeColor(Color::redColor());
    EXPECT_EQ(line->effectiveColor(), Color::redColor());
    line->setIsBlack(true);
    EXPECT_EQ(line->effectiveColor(), Color::white(0, 0.75));
    line->setLineColor(Color::rgb(0, 0, 1));
    EXPECT_EQ(line->effectiveColor(), Color::rgb(0, 0, 1));
}

TEST(HexButton, TranslucentWhiteOrRedHexagon)
{
    TestEnvironment env;
    auto window = Window::create(Rect(0, 0, 100, 100));
    auto button = HexButton::create(Rect(0, 0, 60, 52));
    window->addSubview(button);
    window->makeKeyAndVisible();
    EXPECT_EQ(button->hexColor(), Color::rgb(1, 1, 1, 0.2));
    window->setBackgroundColor(Color::blackColor());
    auto centreAndCorner = [&] {
        auto image = window->snapshot();
        // Multiplies points by the snapshot scale; (30, 26) is the centre of the 60 × 52 button
        // and (1, 1) is a corner.
        double s = image->scale();
        return std::pair(image->pixelAt(int(30 * s), int(26 * s)), image->pixelAt(1, 1));
    };
    // The centre of a filled hexagon is tinted; its corner is not.
    auto [centre, corner] = centreAndCorner();
    EXPECT_GT(centre.red, corner.red + 0.1);

    button->setSelected(true);
    button->setHexButtonStyle(1);
    EXPECT_EQ(button->hexColor(), Color::rgb(1, 0, 0, 0.2));
    auto [outlinedCentre, outlinedCorner] = centreAndCorner();
    // With style 1 the centre is no redder than the corner.
    EXPECT_EQ(outlinedCentre.red, outlinedCorner.red);
}

TEST(FramingGrid, ThirdsInGreyOrBlack)
{
    TestEnvironment env;
    auto grid = FramingGrid::create(Rect(0, 0, 300, 150));
    auto path = FramingGrid::gridPath({ 300, 150 });
    // The thirds path spans the whole given size.
    EXPECT_EQ(path.bounds(), Rect(0, 0, 300, 150));
    EXPECT_EQ(grid->lineColor(), Color::white(0.5, 0.4));
    grid->setDarkGrid(true);
    EXPECT_EQ(grid->lineColor(), Color::white(0, 0.4));
    grid->layoutSubviews();
    // The grid ignores touches, so they reach the views beneath it.
    EXPECT_FALSE(grid->isUserInteractionEnabled());
}
