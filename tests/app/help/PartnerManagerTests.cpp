/*
 * Tests the partner list manager against a local HTTP server: downloads limited to one an hour by
 * a stored time, storing the served bytes only when they are a 2xx JSON array of well-formed
 * partners, reading the stored file safely whatever it holds, keeping only web links, and
 * supplying logos to a cache. The download helper waits in real time because the completion can
 * arrive on another thread, so the result is guarded by a mutex. result is a nested optional:
 * empty means no answer yet, and an engaged nullopt means success.
 */
#include "app/help/PartnerManager.h"
#include "app/toolkit/vlk/VLKCacheManager.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace {

// The second entry has a null thumbnail and link, which must read as absent URLs.
const std::string servedList = R"([{"title":"Lens Co","blurb":"Glass","thumbnail":"https://example.org/a.png","url":"https://example.org/a"},)"
                               R"({"title":"Rig","blurb":"Steel","thumbnail":null,"url":null}])";

struct PartnerManagerTest : ::testing::Test {
    TestEnvironment env;
    LocalHttpServer server;
    std::shared_ptr<Preferences> preferences = Preferences::create(env.home() / "prefs.plist");
    std::shared_ptr<PartnerManager> manager = PartnerManager::create(DownloadSession::create(), preferences);
    std::mutex mutex;
    std::optional<std::optional<Error>> result;

    void SetUp() override { ::setenv("SKELLIPER_DOWNLOAD_URL", server.baseURL().c_str(), 1); }
    void TearDown() override { ::unsetenv("SKELLIPER_DOWNLOAD_URL"); }

    // Runs one request; returns whether it started a download, with its result in `result`.
    bool download()
    {
        // Cleared first so the wait below sees only this call's answer.
        result.reset();
        bool started = manager->downloadAndSavePartnerListWithCompletion([this](std::optional<Error> error) {
            std::lock_guard lock(mutex);
            result = error;
        });
        // A download that does not start answers at once, which also ends this wait.
        EXPECT_TRUE(env.waitUntilReal([&] {
            std::lock_guard lock(mutex);
            return result.has_value();
        }));
        return started;
    }
    std::optional<Error> error()
    {
        std::lock_guard lock(mutex);
        // value_or turns a missing answer into no error; callers use this only after the wait.
        return result.value_or(std::nullopt);
    }
    std::string stored()
    {
        auto bytes = FileManager::readFile(manager->partnerListFilePath());
        // Placeholder text for an unreadable file, so a failed comparison still reads clearly.
        return bytes.isError() ? "<none>" : std::string(bytes->begin(), bytes->end());
    }
};

} // namespace

TEST_F(PartnerManagerTest, DownloadsOnceAnHourAndStoresTheServedBytes)
{
    server.route(PartnerManager::PartnerListPath, 200, servedList);
    ASSERT_TRUE(download());
    ASSERT_FALSE(error()) << error()->description();
    EXPECT_EQ(stored(), servedList);
    EXPECT_EQ(manager->partnerListFilePath(), (env.home() / "Library" / "PartnerList.json").string());
    // The stored time is the clock at the moment of the successful download.
    EXPECT_DOUBLE_EQ(preferences->doubleForKey(PartnerManager::LastSuccessfulDownloadTimeKey),
        env.clock().date().secondsSinceReferenceDate);

    // Within the hour: no download, an answer at once on the caller's thread.
    env.advance(3599);
    bool answered = false;
    // When no download is due the call returns false and calls back at once with no error.
    EXPECT_FALSE(manager->downloadAndSavePartnerListWithCompletion([&](std::optional<Error> e) { answered = !e; }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(server.requestCount(PartnerManager::PartnerListPath), 1);
    // 3599 plus 1 makes exactly 3600 seconds, so a download is due again.
    env.advance(1);
    EXPECT_TRUE(download());
    EXPECT_EQ(server.requestCount(PartnerManager::PartnerListPath), 2);

    auto partners = manager->partnerWidgetInfoArray();
    ASSERT_EQ(partners.size(), 2u);
    EXPECT_EQ(partners[0].title, "Lens Co");
    EXPECT_EQ(partners[0].blurb, "Glass");
    EXPECT_EQ(partners[0].thumbnailURL->absoluteString(), "https://example.org/a.png");
    EXPECT_EQ(partners[0].linkURL->absoluteString(), "https://example.org/a");
    EXPECT_FALSE(partners[1].thumbnailURL);
    EXPECT_FALSE(partners[1].linkURL);
}

TEST_F(PartnerManagerTest, AStoredTimeInTheFutureBlocksDownloadsUntilAnHourPastIt)
{
    server.route(PartnerManager::PartnerListPath, 200, servedList);
    double now = env.clock().date().secondsSinceReferenceDate;
    // The stored time is 600 seconds ahead: at now plus 4199 a download is still blocked, and at
    // now plus 4200, an hour past the stored time, one starts.
    preferences->setDouble(now + 600, PartnerManager::LastSuccessfulDownloadTimeKey);
    EXPECT_FALSE(manager->downloadAndSavePartnerListWithCompletion(nullptr));
    env.advance(600 + 3599);
    EXPECT_FALSE(manager->downloadAndSavePartnerListWithCompletion(nullptr));
    env.advance(1);
    EXPECT_TRUE(download());
}

TEST_F(PartnerManagerTest, AnythingButA2xxJSONArrayLeavesTheStoredListAndTimeAlone)
{
    const std::string seeded = R"([{"title":"Seeded","blurb":"kept"}])";
    ASSERT_FALSE(FileManager::createDirectory((env.home() / "Library").string()).isError());
    std::ofstream(env.home() / "Library" / "PartnerList.json") << seeded;
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    // The body sizes are 1,048,578 bytes for oversize and 20,000 levels for the nesting cases;
    // every case must start a download, report an error, and leave the seeded file and the time
    // untouched.
    for (auto c : { Case { "404", 404, "<html>missing</html>" }, Case { "500", 500, "[]" },
             Case { "HTML page with 200", 200, "<html><body>Sign in to the network</body></html>" },
             Case { "an object", 200, R"({"title":"x"})" },
             Case { "oversize", 200, "[" + std::string(1u << 20, ' ') + "]" },
             Case { "20,000 nested arrays", 200, std::string(20000, '[') + std::string(20000, ']') },
             Case { "20,000 unclosed arrays", 200, std::string(20000, '[') }, Case { "numbers", 200, "[1,2]" },
             Case { "a title that is not text", 200, R"([{"title":1,"blurb":"b"}])" },
             Case { "a partner and a string", 200, R"([{"title":"a","blurb":"b"},"x"])" },
             Case { "a link that is an object", 200, R"([{"title":"a","blurb":"b","url":{"x":1}}])" } }) {
        SCOPED_TRACE(c.name);
        server.route(PartnerManager::PartnerListPath, c.status, c.body);
        EXPECT_TRUE(download());
        EXPECT_TRUE(error());
        EXPECT_EQ(stored(), seeded);
        // The time stays 0 because no download in this test ever succeeds.
        EXPECT_DOUBLE_EQ(preferences->doubleForKey(PartnerManager::LastSuccessfulDownloadTimeKey), 0);
    }
    EXPECT_EQ(manager->partnerWidgetInfoArray().at(0).title, "Seeded");
}

TEST_F(PartnerManagerTest, WithoutADownloadLocationTheDownloadFailsAtOnce)
{
    ::unsetenv("SKELLIPER_DOWNLOAD_URL");
    // This still counts as started; the answer is an error rather than a skipped download.
    EXPECT_TRUE(download());
    ASSERT_TRUE(error());
    EXPECT_EQ(error()->localizedDescription, "No download location is configured.");
}

TEST_F(PartnerManagerTest, ReadsOnlyObjectsOfAStoredArrayAndOnlyWebLinks)
{
    ASSERT_FALSE(FileManager::createDirectory((env.home() / "Library").string()).isError());
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> titles;
    };
    // Reading is looser than download checking: the numeric blurb of Three and the missing blurb
    // of Five still yield partners, while non-objects are dropped.
    for (auto c : { Case { "empty", "", {} }, Case { "not JSON", "<html>", {} }, Case { "an object", R"({"title":"x"})", {} },
             Case { "mixed entries", R"([1,"two",{"title":"Three","blurb":4},null,{"title":"Five"}])", { "Three", "Five" } } }) {
        SCOPED_TRACE(c.name);
        std::ofstream(env.home() / "Library" / "PartnerList.json", std::ios::trunc) << c.file;
        std::vector<std::string> titles;
        for (auto& partner : manager->partnerWidgetInfoArray())
            titles.push_back(partner.title);
        EXPECT_EQ(titles, c.titles);
    }
    for (auto [text, kept] : std::vector<std::pair<const char*, bool>> { { "https://example.org/x", true },
             { "http://example.org/x", true }, { "file:///etc/passwd", false }, { "javascript:alert(1)", false },
             { "mailto:a@example.org", false }, { "relative/path", false }, { "https://", false } }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PartnerWidgetInfo::webURL(Value(std::string(text))).has_value(), kept);
    }
}

TEST_F(PartnerManagerTest, ProvidesLogosToTheCacheAndNeverAnErrorPage)
{
    // The cache lives under the test home and gets its data from the manager.
    auto cache = VLKCacheManager::create("partners", (env.home() / "Caches" / "VLKCache").string()).releaseValue();
    cache->setDelegate(manager);
    server.route("/logo.png", 200, "PNGBYTES");
    std::mutex m;
    std::optional<std::pair<std::optional<Data>, std::optional<Error>>> got;
    auto fetch = [&](const std::string& path) {
        got.reset();
        // The callback may arrive on another thread, hence the mutex around got.
        manager->cacheManager(*cache, *URL::fromString(server.url(path)), [&](std::optional<Data> data, std::optional<Error> error) {
            std::lock_guard lock(m);
            got = std::make_pair(data, error);
        });
        EXPECT_TRUE(env.waitUntilReal([&] {
            std::lock_guard lock(m);
            return got.has_value();
        }));
        std::lock_guard lock(m);
        return *got;
    };
    auto ok = fetch("/logo.png");
    ASSERT_TRUE(ok.first);
    EXPECT_EQ(std::string(ok.first->begin(), ok.first->end()), "PNGBYTES");
    // An unrouted path gives no data and an error, so an error page is never handed to the cache
    // as a logo.
    auto missing = fetch("/gone.png");
    EXPECT_FALSE(missing.first);
    EXPECT_TRUE(missing.second);
}

// A list stored before it was checked (or damaged on disk) reads as no
// partners however deep it nests; what is usable in a flat list still shows.
TEST_F(PartnerManagerTest, AStoredListReadsSafelyHoweverItNests)
{
    ASSERT_FALSE(FileManager::createDirectory((env.home() / "Library").string()).isError());
    struct Case {
        const char* name;
        std::string stored;
        std::size_t partners;
    };
    // Deep nesting yields no partners, brackets inside a string do not count as nesting, and
    // nested arrays beside a partner are skipped.
    for (auto c : { Case { "20,000 nested arrays", std::string(20000, '[') + std::string(20000, ']'), 0 },
             Case { "20,000 nested objects",
                 [] {
                     std::string s;
                     for (int i = 0; i < 20000; ++i)
                         s += R"({"a":)";
                     // Builds 20,000 levels of an object holding key a, around the value 1, closed
                     // by 20,000 braces.
                     return s + "1" + std::string(20000, '}');
                 }(),
                 0 },
             Case { "brackets inside text", R"([{"title":")" + std::string(100, '[') + R"(","blurb":"b"}])", 1 },
             Case { "a partner beside other entries", R"([{"title":"a","blurb":"b"},[[1]],"x"])", 1 } }) {
        SCOPED_TRACE(c.name);
        std::ofstream(env.home() / "Library" / "PartnerList.json", std::ios::trunc) << c.stored;
        EXPECT_EQ(manager->partnerWidgetInfoArray().size(), c.partners);
    }
}
