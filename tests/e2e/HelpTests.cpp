/*
 * Checks the help screen end to end: its downloadable tutorial clips, the partner list and the
 * feedback row. The fixture builds a resources folder in a temporary home, linking the app's
 * images, fonts and cameras and copying the shipped help manifest so tests may overwrite it. It
 * then points the app at that folder, at a local HTTP server and at a feedback address through the
 * environment, with stub xdg-open and xdg-email programs. Each test sets the server's responses,
 * reaches the help list through openHelp, and checks alerts, the cache, stored files and the usage
 * spool.
 */
#include "tests/e2e/AppProcess.h"
#include "tests/support/Digest.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/StubPrograms.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A served partner list with two entries: the first has a thumbnail placeholder that the partner
// test replaces with the server's logo URL, and the second has neither thumbnail nor link.
const std::string partnerList
    = R"([{"title":"Northlight Lenses","blurb":"Cine primes and anamorphic adapters.","thumbnail":"LOGO","url":"https://example.org/northlight"},)"
      R"({"title":"Open Film Festival","blurb":"Submit the short you shot on your phone.","thumbnail":null,"url":null}])";

// Reads a whole file as bytes, used both to serve files and to compare them.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct HelpEndToEnd : ::testing::Test {
    fs::path home;
    fs::path resources;
    StubPrograms stubs;
    LocalHttpServer server;

    HelpEndToEnd()
    {
        char pattern[] = "/tmp/skelliper-e2e-XXXXXX";
        home = mkdtemp(pattern);
        // The app's own resources, with a manifest of our own where the help resources are looked for.
        resources = home / "resources";
        fs::create_directories(resources / "help");
        // Symbolic links give the app its real images, fonts and camera files without copying
        // them.
        for (const char* folder : { "images", "fonts", "cameras" })
            fs::create_directory_symlink(fs::path(SKELLIPER_SOURCE_ROOT) / "resources" / folder, resources / folder);
        // A copy of the shipped manifest, which tests may overwrite here without touching the
        // source tree.
        std::ofstream(resources / "help" / "OnDemandResources.json")
            << readFile(fs::path(SKELLIPER_SOURCE_ROOT) / "resources" / "help" / "OnDemandResources.json");
        ::setenv("SKELLIPER_RESOURCES", resources.c_str(), 1);
        ::setenv("SKELLIPER_DOWNLOAD_URL", server.baseURL().c_str(), 1);
        ::setenv("SKELLIPER_FEEDBACK_ADDRESS", "feedback@example.org", 1);
        // Both programs are stubbed, so opening a link or sending feedback runs a stub whose calls
        // the tests can check.
        stubs.add("xdg-open");
        stubs.add("xdg-email");
    }
    // Unsets all three variables, since the constructor and the offline test change them and they
    // would otherwise reach the next test.
    ~HelpEndToEnd() override
    {
        for (const char* name : { "SKELLIPER_RESOURCES", "SKELLIPER_DOWNLOAD_URL", "SKELLIPER_FEEDBACK_ADDRESS" })
            ::unsetenv(name);
        fs::remove_all(home);
    }
    // Screenshots go to SKELLIPER_SCREENSHOT_DIR when set (to look at them), else into the home.
    std::string screenshot(const std::string& name) const
    {
        const char* folder = std::getenv("SKELLIPER_SCREENSHOT_DIR");
        // An empty SKELLIPER_SCREENSHOT_DIR counts as unset.
        return ((folder && *folder) ? fs::path(folder) : home) / (name + ".png");
    }
    // Opens the control panel, taps info and waits for the info overlay, then allows two more
    // seconds for the rows. A failed ASSERT here returns only from this helper with the failure
    // recorded, and the calling test carries on.
    void openHelp(AppProcess& app)
    {
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_EQ(app.command("tap controlPanel"), "ok");
        ASSERT_EQ(app.command("wait 1"), "ok");
        ASSERT_EQ(app.command("tap info"), "ok");
        ASSERT_EQ(app.command("wait-state overlay=InfoViewController 10"), "ok");
        ASSERT_EQ(app.command("wait 2"), "ok"); // the rows fly in
    }
    // True when any well-formed spool line has the given type.
    bool spoolHolds(const std::string& type) const
    {
        std::ifstream spool(home / "Library" / "UsageReports" / "signals.jsonl");
        for (std::string line; std::getline(spool, line);) {
            auto signal = nlohmann::json::parse(line, nullptr, false);
            if (!signal.is_discarded() && signal.value("type", "") == type)
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(HelpEndToEnd, ACategoryDownloadsVerifiesAndPlaysItsClipAndFeedbackGoesToTheMailClient)
{
    // A two-second 640x360 movie without sound.
    auto clip = home / "qvm_file_sharing.m4v";
    std::string messages;
    ASSERT_TRUE(makeTestMovieWithFFmpeg(
        clip.string(), { .width = 640, .height = 360, .seconds = 2, .toneHz = std::nullopt }, &messages))
        << messages;
    // Replaces the manifest with one clip whose size and SHA-256 match the movie, so the download
    // passes verification.
    std::ofstream(resources / "help" / "OnDemandResources.json", std::ios::trunc)
        << R"({"tags":{"file_sharing":[{"name":"qvm_file_sharing.m4v","size":)" << fs::file_size(clip)
        << R"(,"sha256":")" << sha256Hex(readFile(clip)) << R"("}]}})";
    // The server answers the clip's download path with exactly those bytes.
    server.route("/odr/file_sharing/qvm_file_sharing.m4v", 200, readFile(clip));

    AppProcess app(home.string(), { "--scale", "1" });
    openHelp(app);
    ASSERT_EQ(app.command("screenshot " + screenshot("help-list")), "ok");
    ASSERT_EQ(app.command("tap-help 9", 30), "ok");
    ASSERT_EQ(app.command("wait-state helpClip=qvm_file_sharing 20"), "ok") << app.command("state");
    ASSERT_EQ(app.command("wait-state helpPlayer=3 5"), "ok");
    // The cached download equals the served movie byte for byte.
    EXPECT_EQ(
        readFile(home / "Caches" / "OnDemandResources" / "file_sharing" / "qvm_file_sharing.m4v"), readFile(clip));
    // At the end of the clip the controls show.
    ASSERT_EQ(app.command("wait-id help.player.clipInfo 10"), "ok");
    // The clip info reads 1 of 1 once the controls appear at the end of the clip.
    EXPECT_EQ(app.command("describe-id help.player.clipInfo"), "ok shown=1 enabled=1 selected=0 text=1 of 1");
    ASSERT_EQ(app.command("screenshot " + screenshot("help-clip")), "ok");
    ASSERT_EQ(app.command("tap-id help.player.quit"), "ok");
    // A dash marks that no clip is open.
    ASSERT_EQ(app.command("wait-state helpClip=- 5"), "ok");
    ASSERT_EQ(app.command("wait 2"), "ok");

    ASSERT_EQ(app.command("tap-help 11", 30), "ok");
    // Up to 50 taps, 0.2 s apart, until the mail stub has run, tolerating a form that has not yet
    // taken the tap.
    for (int i = 0; i < 50 && !stubs.ran("xdg-email"); ++i) {
        auto answer = app.command("tap-button Continue in Mail");
        ASSERT_TRUE(answer == "ok" || answer.rfind("error no button", 0) == 0) << answer;
        ASSERT_EQ(app.command("wait 0.2"), "ok");
    }
    ASSERT_TRUE(stubs.ran("xdg-email"));
    // at(1) is the value after --subject, and it throws if the stub got fewer than two arguments.
    EXPECT_EQ(stubs.arguments("xdg-email").at(1), "Skelliper - Feedback");
    ASSERT_TRUE(app.quit());
    // Watching the clip must have recorded an info video signal.
    EXPECT_TRUE(spoolHolds("v2.info_video_view"));
}

// The shipped manifest names the clips alone: a download that is not a
// movie ends in the download alert, one that decodes plays.
TEST_F(HelpEndToEnd, WithTheShippedManifestATutorialPlaysOnlyWhenItDecodes)
{
    auto clip = home / "clip.m4v";
    std::string messages;
    ASSERT_TRUE(makeTestMovieWithFFmpeg(
        clip.string(), { .width = 640, .height = 360, .seconds = 2, .toneHz = std::nullopt }, &messages))
        << messages;
    // An HTML page served with status 200 in place of the movie.
    server.route("/odr/file_sharing/qvm_file_sharing.m4v", 200, "<html><body>Sign in to the network</body></html>");
    AppProcess app(home.string(), { "--scale", "1" });
    openHelp(app);
    ASSERT_EQ(app.command("tap-help 9", 30), "ok");
    ASSERT_EQ(app.command("wait-state alert=1 20"), "ok") << app.command("state");
    auto alert = app.command("alert");
    EXPECT_EQ(alert.rfind("ok Error | Unable to download info videos for file sharing.", 0), 0u) << alert;
    // The alert text must include the reason that the file cannot be played.
    EXPECT_NE(alert.find("is not a video that can be played"), std::string::npos) << alert;
    ASSERT_EQ(app.command("screenshot " + screenshot("help-not-a-movie")), "ok");
    ASSERT_EQ(app.command("tap-button OK"), "ok");
    ASSERT_EQ(app.command("wait-state helpClip=- 5"), "ok");
    ASSERT_EQ(app.command("wait 2"), "ok");
    // The rejected download must not be kept in the cache.
    EXPECT_FALSE(fs::exists(home / "Caches" / "OnDemandResources" / "file_sharing" / "qvm_file_sharing.m4v"));

    // The same app retries with the real movie, which now plays without an alert.
    server.route("/odr/file_sharing/qvm_file_sharing.m4v", 200, readFile(clip));
    ASSERT_EQ(app.command("tap-help 9", 30), "ok");
    ASSERT_EQ(app.command("wait-state helpClip=qvm_file_sharing 20"), "ok") << app.command("state");
    ASSERT_EQ(app.command("wait-state helpPlayer=3 5"), "ok");
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    ASSERT_EQ(app.command("screenshot " + screenshot("help-shipped-manifest")), "ok");
    EXPECT_EQ(app.command("alert"), "ok none");
    ASSERT_TRUE(app.quit());
}

TEST_F(HelpEndToEnd, ThePartnerScreenShowsTheServedListAndAnErrorPageKeepsTheStoredOne)
{
    // A stored list with one partner, written before the app starts.
    const std::string seeded = R"([{"title":"Seeded partner","blurb":"Kept when the server fails."}])";
    fs::create_directories(home / "Library");
    std::ofstream(home / "Library" / "PartnerList.json") << seeded;
    // An error status with an HTML body.
    server.route("/downloads/partner_list.json", 500, "<html><body>Internal error</body></html>");
    {
        AppProcess app(home.string(), { "--scale", "1" });
        openHelp(app);
        ASSERT_EQ(app.command("help-embed PartnerCollectionViewController"), "ok");
        // One tile, from the stored list.
        ASSERT_EQ(app.command("wait-state partnerTiles=1 10"), "ok") << app.command("state");
        ASSERT_EQ(app.command("wait 1"), "ok");
        ASSERT_TRUE(app.quit());
    }
    // The failed download leaves the stored list unchanged, though the server was asked at least
    // once.
    EXPECT_EQ(readFile(home / "Library" / "PartnerList.json"), seeded);
    EXPECT_GE(server.requestCount("/downloads/partner_list.json"), 1);

    std::string served = partnerList;
    // Points the first entry's thumbnail at the server's logo route.
    served.replace(served.find("LOGO"), 4, server.url("/logo.png"));
    server.route("/downloads/partner_list.json", 200, served);
    auto logoFile = home / "logo.png";
    // ffmpeg writes one 128x128 single-colour frame as the PNG logo.
    std::string make
        = "ffmpeg -loglevel error -y -f lavfi -i color=c=0x1d6fa5:s=128x128 -frames:v 1 '" + logoFile.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::string logo = readFile(logoFile);
    server.route("/logo.png", 200, logo);
    AppProcess app(home.string(), { "--scale", "1" });
    openHelp(app);
    ASSERT_EQ(app.command("help-embed PartnerCollectionViewController"), "ok");
    // The served list now gives two tiles.
    ASSERT_EQ(app.command("wait-state partnerTiles=2 10"), "ok") << app.command("state");
    ASSERT_EQ(app.command("wait-id partners.tile.1 10"), "ok");
    ASSERT_EQ(app.command("wait 1"), "ok");
    ASSERT_EQ(app.command("screenshot " + screenshot("help-partners")), "ok");
    // A partner without a link: the "URL error" alert, still up when the app quits.
    ASSERT_EQ(app.command("tap-id partners.tile.1"), "ok");
    ASSERT_EQ(app.command("wait-state alert=1 5"), "ok");
    EXPECT_EQ(app.command("alert"), "ok URL error | We're sorry but the link appears to be broken.");
    ASSERT_TRUE(app.quit());
    // After a good download the stored list is exactly the served text.
    EXPECT_EQ(readFile(home / "Library" / "PartnerList.json"), served);
    std::vector<fs::path> cached;
    // Exactly one .cache file under Caches, for the one entry with a thumbnail, holding the logo's
    // bytes.
    for (auto& entry : fs::recursive_directory_iterator(home / "Caches"))
        if (entry.path().extension() == ".cache")
            cached.push_back(entry.path());
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(readFile(cached[0]), logo);
}

TEST_F(HelpEndToEnd, OfflineWithTheDefaultLocationBothDownloadsEndInTheirAlerts)
{
    ::unsetenv("SKELLIPER_DOWNLOAD_URL");
    ::setenv("SKELLIPER_RESOURCES", (fs::path(SKELLIPER_SOURCE_ROOT) / "resources").c_str(), 1);
    // With no download address set and the real resources in use, the app uses its own download
    // location, which this test expects to be unreachable.
    AppProcess app(home.string(), { "--scale", "1" });
    openHelp(app);
    ASSERT_EQ(app.command("tap-help 9", 30), "ok");
    ASSERT_EQ(app.command("wait-state alert=1 15"), "ok");
    auto alert = app.command("alert");
    EXPECT_EQ(alert.rfind("ok Error | Unable to download info videos for file sharing.", 0), 0u) << alert;
    ASSERT_EQ(app.command("tap-button OK"), "ok");
    ASSERT_EQ(app.command("wait-state alert=0 5"), "ok");
    ASSERT_EQ(app.command("wait 2"), "ok");
    ASSERT_EQ(app.command("help-embed PartnerCollectionViewController"), "ok");
    ASSERT_EQ(app.command("wait-state alert=1 15"), "ok");
    // The partner download has its own alert, dismissed with Cancel rather than OK.
    EXPECT_EQ(app.command("alert"), "ok Sorry | Unable to download file. Please check your internet connection.");
    ASSERT_EQ(app.command("screenshot " + screenshot("help-offline")), "ok");
    ASSERT_EQ(app.command("tap-button Cancel"), "ok");
    // Cancel closes the embedded partner screen.
    ASSERT_EQ(app.command("wait-state embedded=- 5"), "ok");
    ASSERT_TRUE(app.quit());
}
