#include "platform/image/ImageCodec.h"
#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/e2e/StoredPreferences.h"
#include "tests/support/SqliteShell.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>

namespace fs = std::filesystem;

namespace {

// The user's own home under a data folder of the test's: the launcher
// entry is written there, as it is for a real user.
struct SettingsEndToEnd : ::testing::Test {
    fs::path data;
    fs::path home;
    std::string savedDataHome;
    SettingsEndToEnd()
    {
        char pattern[] = "/tmp/skelliper-e2e-XXXXXX";
        data = mkdtemp(pattern);
        home = data / "skelliper";
        fs::create_directories(home);
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            savedDataHome = old;
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    ~SettingsEndToEnd() override
    {
        if (savedDataHome.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        fs::remove_all(data);
    }
    std::string sql(const std::string& statement)
    {
        return sqliteShell(home / "Application Support" / "skelliper.realm", statement);
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits for a view, then acts on it.
    static void act(AppProcess& app, const std::string& id, const std::string& command)
    {
        ASSERT_EQ(app.command("wait-id " + id + " 10"), "ok") << id;
        ASSERT_EQ(app.command(command), "ok") << command;
    }
};

}

TEST_F(SettingsEndToEnd, GuidePresetShortcutAndRatioAreStoredAndApplied)
{
    {
        AppProcess app(home.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_EQ(app.command("tap settings"), "ok");
        // The framing-guide area opens the overlay full screen on its row.
        act(app, "settings.overview.10", "tap-id settings.overview.10");
        act(app, "settings.row.12.control", "wait 1");
        ASSERT_EQ(app.command("tap-id settings.row.12.control 0.75 0.5"), "ok");
        EXPECT_NE(app.command("describe-id settings.row.12.control").find("segment=1"), std::string::npos);

        act(app, "settings.section.5", "tap-id settings.section.5");
        act(app, "settings.preset.save", "wait 1");
        ASSERT_EQ(app.command("tap-id settings.preset.save"), "ok");
        act(app, "alert.text", "tap-id alert.text");
        ASSERT_EQ(app.command("type Wedding"), "ok");
        ASSERT_EQ(app.command("tap-id alert.yes"), "ok");
        act(app, "settings.preset.Wedding", "wait 1");
        ASSERT_EQ(app.command("drag-id settings.preset.Wedding -250 0 0.3"), "ok");
        ASSERT_EQ(app.command("wait 1"), "ok");
        ASSERT_EQ(app.command("tap-id settings.preset.Wedding.shortcut 0.75 0.5"), "ok");
        ASSERT_EQ(app.command("wait 1"), "ok");

        act(app, "settings.section.1", "tap-id settings.section.1");
        act(app, "settings.ratio.add", "wait 1");
        ASSERT_EQ(app.command("tap-id settings.ratio.add"), "ok");
        act(app, "ratio.editor", "wait 1");
        ASSERT_EQ(app.command("drag-id ratio.editor 0 80 0.4"), "ok");
        auto label = app.command("describe-id ratio.label");
        EXPECT_EQ(label.find("text=1.78:1"), std::string::npos) << label;
        ASSERT_EQ(app.command("tap-id ratio.save"), "ok");
        act(app, "alert.text", "tap-id alert.text");
        ASSERT_EQ(app.command("type Scope"), "ok");
        ASSERT_EQ(app.command("tap-id alert.yes"), "ok");
        ASSERT_TRUE(closeTheOverlay(app));
        ASSERT_TRUE(app.quit());
    }
    EXPECT_EQ(sql("SELECT isShortcut FROM RealmUserSettings WHERE identifier = 'Wedding'"), "1");
    EXPECT_EQ(sql("SELECT framingGridOn FROM RealmUserSettings WHERE identifier = 'Wedding'"), "1");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM RealmAspectRatio WHERE displayName = 'Scope'"), "1");
    // Closing the overlay applied the edited settings, stored as the last used ones.
    EXPECT_EQ(sql("SELECT framingGridOn FROM RealmUserSettings WHERE identifier = "
                  "'QVMSettingsCurrentSettingsRealmIdentifier'"),
        "1");
    auto desktop = read(data / "applications" / "org.skelliper.Skelliper.desktop");
    EXPECT_NE(desktop.find("Name=Wedding"), std::string::npos) << desktop;
    auto signals = read(home / "Library" / "UsageReports" / "signals.jsonl");
    for (const char* event : { "v2.preset_created", "v2.shortcut_changed", "v2.aspect_ratio_created" })
        EXPECT_NE(signals.find(event), std::string::npos) << event;
}

TEST(SettingsDatabaseEndToEnd, AFullDiskAtLaunchLeavesTheSettingsDatabaseWhole)
{
    char pattern[] = "/tmp/skelliper-e2e-disk-XXXXXX";
    fs::path disk = mkdtemp(pattern);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8m") != 0) {
        fs::remove(disk);
        GTEST_SKIP() << "a small disk cannot be mounted here: " << std::strerror(errno);
    }
    struct Unmount {
        fs::path disk;
        ~Unmount()
        {
            ::umount2(disk.c_str(), MNT_DETACH);
            fs::remove_all(disk);
        }
    } unmount { disk };
    auto home = disk / "home";
    auto database = home / "Application Support" / "skelliper.realm";
    auto presets = [&] { return sqliteShell(database, "SELECT COUNT(*) FROM RealmUserSettings"); };

    {
        AppProcess app(home.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(app.quit());
    }
    auto stored = presets();
    ASSERT_NE(stored, "0");
    auto before = fileBytes(database);

    {
        // Not a byte left.
        std::ofstream filler(disk / "filler", std::ios::binary);
        std::string block(4096, '\0');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            ;
    }
    {
        AppProcess app(home.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_EQ(app.command("wait-state alert=1 20"), "ok");
        auto alert = app.command("alert");
        EXPECT_EQ(alert.rfind("ok Settings database not available | The settings database could not be used (", 0), 0u)
            << alert;
        ASSERT_TRUE(app.quit());
    }
    EXPECT_EQ(fileBytes(database), before);
    for (const auto& entry : fs::directory_iterator(database.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();

    // Space again: every preset is there, and nothing is said.
    fs::remove(disk / "filler");
    {
        AppProcess app(home.string());
        ASSERT_TRUE(app.waitUntilReady());
        EXPECT_EQ(app.command("alert"), "ok none");
        ASSERT_TRUE(app.quit());
    }
    EXPECT_EQ(presets(), stored);
}

TEST_F(SettingsEndToEnd, AFlungPickerAppliesTheValueItComesToRestOn)
{
    AppProcess app(home.string());
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_EQ(app.command("tap settings"), "ok");
    // The frame-rate area opens the overlay on its row; the toggle opens the strip.
    act(app, "settings.overview.4", "tap-id settings.overview.4");
    act(app, "settings.row.2.toggle", "wait 1");
    ASSERT_EQ(app.command("tap-id settings.row.2.toggle"), "ok");
    ASSERT_EQ(app.command("wait 1"), "ok");
    auto valueText = [&] {
        auto answer = app.command("describe-id settings.row.2.value");
        auto at = answer.find(" text=");
        return at == std::string::npos ? std::string() : answer.substr(at + 6);
    };
    auto offset = [&] {
        auto answer = app.command("describe-id settings.row.2.control");
        auto at = answer.find(" offset=");
        return at == std::string::npos ? std::string() : answer.substr(at + 8, answer.find(' ', at + 8) - at - 8);
    };
    auto before = valueText();
    // A quick, short swipe each way: the strip glides on after the finger lifts.
    for (const char* swipe :
        { "drag-id settings.row.2.control -60 0 0.06", "drag-id settings.row.2.control 60 0 0.06" }) {
        SCOPED_TRACE(swipe);
        ASSERT_EQ(app.command(swipe), "ok");
        ASSERT_EQ(app.command("wait 3"), "ok");
        auto applied = valueText();
        auto resting = offset();
        // A tap on the item in the centre slot chooses it without moving the strip.
        ASSERT_EQ(app.command("tap-id settings.row.2.control 0.5 0.5"), "ok");
        ASSERT_EQ(app.command("wait 1"), "ok");
        EXPECT_EQ(offset(), resting);
        EXPECT_EQ(valueText(), applied);
        EXPECT_NE(applied, before);
        ASSERT_TRUE(takeScreenshot(app, data, "picker-at-rest.png"));
        before = applied;
    }
    ASSERT_TRUE(app.quit());
}

// The app ends with the settings open on a frame rate stepped from 30 to 31:
// what the screen shows is stored, as closing it would have stored it.
TEST(SettingsDatabaseEndToEnd, AnEndingWithTheSettingsOpenKeepsWhatTheyShow)
{
    for (int signal : { 0, SIGTERM }) {
        SCOPED_TRACE(signal ? "SIGTERM" : "quit");
        TemporaryFolder home("settings-open-ending");
        auto database = home.path / "Application Support" / "skelliper.realm";
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        // The frame-rate area opens the overlay on its row; the toggle opens the strip.
        ASSERT_TRUE(runSteps(app,
            { "tap settings", "wait-id settings.overview.4 10", "tap-id settings.overview.4",
                "wait-id settings.row.2.toggle 10", "wait 1", "tap-id settings.row.2.toggle", "wait 1" }));
        ASSERT_EQ(answerText(app.command("describe-id settings.row.2.value")).rfind("30", 0), 0u);
        // The strip's items are named by their place: the one reading 31 is the next to the right.
        std::string next;
        for (int item = 0; item < 240 && next.empty(); ++item) {
            auto id = "settings.row.2.control." + std::to_string(item);
            if (answerText(app.command("describe-id " + id)) == "31")
                next = id;
        }
        ASSERT_FALSE(next.empty());
        ASSERT_TRUE(runSteps(app, { "tap-id " + next, "wait 1" }));
        ASSERT_EQ(answerText(app.command("describe-id settings.row.2.value")).rfind("31", 0), 0u);
        if (signal) {
            app.signal(signal);
            ASSERT_EQ(app.waitForExit(30), 0);
        } else {
            ASSERT_TRUE(app.quit());
        }
        EXPECT_EQ(sqliteShell(database,
                      "SELECT frameRate FROM RealmUserSettings WHERE identifier = "
                      "'QVMSettingsCurrentSettingsRealmIdentifier'"),
            "31.0");
    }
}

// Double taps in the custom-ratio editor (its white area, and "Lower" tapped
// twice quickly) are the editor's: the recorder beneath keeps exposure, focus
// and white balance automatic, in the preferences and after a relaunch.
TEST_F(SettingsEndToEnd, DoubleTapsInTheRatioEditorLeaveTheCameraAutomatic)
{
    // The mode each function's panel shows (0 automatic), opening the panels in turn.
    auto modes = [](AppProcess& app) {
        std::string shown;
        for (std::string function : { "exposure", "focus", "whiteBalance" }) {
            EXPECT_EQ(app.command("tap-id " + function), "ok");
            EXPECT_EQ(app.command("wait 0.5"), "ok");
            shown += answerFields(app.command("describe-id " + function + ".mode"))["segment"] + " ";
        }
        return shown;
    };
    {
        AppProcess app(home.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_EQ(app.command("tap settings"), "ok");
        act(app, "settings.overview.2", "tap-id settings.overview.2");
        act(app, "settings.ratio.add", "wait 1");
        ASSERT_EQ(app.command("tap-id settings.ratio.add"), "ok");
        act(app, "ratio.editor", "wait 1");
        ASSERT_EQ(app.command("double-tap 450 600"), "ok");
        std::istringstream frame(app.command("frame-id ratio.nudge.3").substr(3));
        double x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(frame >> x >> y >> w >> h);
        ASSERT_EQ(app.command("double-tap " + std::to_string(x + w / 2) + " " + std::to_string(y + h / 2)), "ok");
        ASSERT_EQ(app.command("tap-id ratio.cancel"), "ok");
        ASSERT_TRUE(closeTheOverlay(app));
        EXPECT_EQ(modes(app), "0 0 0 ");
        ASSERT_TRUE(app.quit());
    }
    auto xml = preferencesXml(home);
    for (const char* controller :
        { "exposure_function_controller", "focus_function_controller", "white_balance_function_controller" })
        EXPECT_EQ(integerIn(xml, std::string(controller) + "FunctionModeArchiveKey"), "0") << controller;

    AppProcess app(home.string());
    ASSERT_TRUE(app.waitUntilReady());
    EXPECT_EQ(modes(app), "0 0 0 ");
    ASSERT_TRUE(app.quit());
}

// 1920 x 1440 chosen in the settings: the 4:3 picture is barred at its sides,
// and the settings show guides for it. The rows are drawn over those: the
// camera row looks the same in the band at its left as beside it.
TEST_F(SettingsEndToEnd, TheSideBarsOfA43PictureStayBeneathTheSettings)
{
    AppProcess app(home.string());
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_TRUE(runSteps(app,
        { "tap settings", "wait-id settings.overview.1 10", "tap-id settings.overview.1",
            "wait-id settings.row.1.toggle 10", "wait 1", "tap-id settings.row.1.toggle", "wait 1" }));
    std::string item;
    for (int i = 0; i < 20 && item.empty(); ++i) {
        auto id = "settings.row.1.control." + std::to_string(i);
        if (answerText(app.command("describe-id " + id)) == "1920 x 1440")
            item = id;
    }
    ASSERT_FALSE(item.empty());
    ASSERT_TRUE(runSteps(app, { "tap-id " + item, "wait 1", "tap-id settings.row.1.toggle", "wait 1" }));
    ASSERT_EQ(answerText(app.command("describe-id settings.row.1.value")), "1920 x 1440");
    ASSERT_TRUE(takeScreenshot(app, data, "settings-4-3.png"));
    double x = 0, y = 0, width = 0, height = 0;
    std::istringstream frame(app.command("frame-id settings.row.0").substr(3));
    ASSERT_TRUE(frame >> x >> y >> width >> height);
    ASSERT_TRUE(app.quit());

    std::ifstream in(data / "settings-4-3.png", std::ios::binary);
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto shot = ImageCodec::decode(bytes);
    ASSERT_FALSE(shot.isError()) << shot.error().description();
    const PixelBuffer& image = **shot;
    double scale = image.width() / 1280.0;
    // The band is the margin a 4:3 frame leaves at the side of a 16:9 screen: 160 points.
    const double band = (1280 - 720 * 4.0 / 3) / 2;
    ASSERT_GT(x + width, band + 200);
    // The row's top quarter holds no text: compare each point in the band with
    // the point 200 points to its right, on the same row.
    int differing = 0, compared = 0;
    for (double py = y + 2; py < y + height / 4; py += 1)
        for (double px = x + 2; px < band - 2; px += 2) {
            auto at
                = [&](double qx) { return image.row<const std::uint8_t>(0, int(py * scale)) + 4 * int(qx * scale); };
            const std::uint8_t* inside = at(px);
            const std::uint8_t* beside = at(px + 200);
            ++compared;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(inside[c]) - int(beside[c])) > 8) {
                    ++differing;
                    break;
                }
        }
    EXPECT_GT(compared, 100);
    EXPECT_EQ(differing, 0) << "of " << compared << " points of the camera row in the band";
}
