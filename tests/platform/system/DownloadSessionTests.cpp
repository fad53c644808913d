/*
 * Exercises DownloadSession against a local HTTP server. start() builds a task on the fixture's
 * session or on a given one, and resumes it. The task's completion reads the temporary file while
 * it still exists and records body, status and error under the mutex. finished() then waits in
 * real time for that record. Tests cover success and cleanup, the sweep of stale partial files,
 * failure codes, redirect limits, progress, cancelling, slow transfers and the URL allowlist.
 */
#include "platform/system/DownloadSession.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace {

struct Result {
    std::optional<std::string> body; // what the file held when the completion ran
    // This is true whenever the completion got a path, even if reading the file then failed.
    bool hadFile = false;
    long status = 0;
    std::optional<Error> error;
};

struct DownloadSessionTest : ::testing::Test {
    TestEnvironment env;
    LocalHttpServer server;
    std::shared_ptr<DownloadSession> session = DownloadSession::create();
    std::mutex mutex;
    std::optional<Result> result;
    std::optional<std::string> tempPath;

    std::shared_ptr<DownloadTask> start(const std::string& url, std::uint64_t cap = 0,
        DownloadSession::ProgressHandler progress = nullptr, std::shared_ptr<DownloadSession> with = nullptr)
    {
        // The body is read inside the completion because the temporary file is removed afterwards,
        // as the first test checks. The result and tempPath are written under the mutex because
        // finished() polls them.
        auto task = (with ? with : session)->downloadTask(*URL::fromString(url), [this](std::optional<std::string> file, long status, std::optional<Error> error) {
            Result r { std::nullopt, file.has_value(), status, error };
            if (file) {
                auto data = FileManager::readFile(*file);
                if (!data.isError())
                    r.body = std::string(data->begin(), data->end());
            }
            std::lock_guard lock(mutex);
            tempPath = file;
            result = r;
        },
            cap, std::move(progress));
        task->resume();
        return task;
    }
    // If nothing arrives within waitUntilReal's time, the expectation fails and a default Result
    // comes back, so later checks fail instead of reading an empty optional.
    Result finished()
    {
        EXPECT_TRUE(env.waitUntilReal([&] {
            std::lock_guard lock(mutex);
            return result.has_value();
        }));
        std::lock_guard lock(mutex);
        return result.value_or(Result {});
    }
};

} // namespace

TEST_F(DownloadSessionTest, DeliversTheBodyOfA2xxAndRemovesTheTemporaryFileAfterwards)
{
    server.route("/list.json", 200, "[{\"title\":\"A\"}]");
    start(server.url("/list.json"));
    auto r = finished();
    ASSERT_FALSE(r.error) << r.error->description();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "[{\"title\":\"A\"}]");
    ASSERT_TRUE(tempPath);
    // Removal comes after the completion, so it is awaited rather than checked at once.
    EXPECT_TRUE(env.waitUntilReal([&] { return !FileManager::exists(*tempPath); }));
}

TEST_F(DownloadSessionTest, ALaterRunRemovesTheStalePartialFilesOfACutDownload)
{
    // What a download cut by the app's end leaves, an hour old; one written
    // just now (another running copy's); and a file that is not a download.
    // A folder no session has used yet in this process: the sweep is once per folder.
    TemporaryDirectory downloads("skelliper-downloads");
    const auto folder = downloads.path();
    // Only names with the download- prefix are treated as partial downloads; keep.txt is just as
    // old and stays.
    for (const char* name : { "download-ab12Cd", "download-fresh1", "keep.txt" })
        std::ofstream(folder / name) << "partial";
    std::filesystem::last_write_time(folder / "download-ab12Cd",
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::filesystem::last_write_time(folder / "keep.txt",
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

    DownloadSession::Configuration configuration;
    configuration.temporaryDirectory = folder.string();
    auto later = DownloadSession::create(configuration);
    // The sweep happens inside create, so its effect is checked right away.
    EXPECT_FALSE(std::filesystem::exists(folder / "download-ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(folder / "download-fresh1"));
    EXPECT_TRUE(std::filesystem::exists(folder / "keep.txt"));

    // Only the run's first session sweeps: later ones leave running downloads be.
    std::filesystem::last_write_time(folder / "download-fresh1",
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    auto another = DownloadSession::create(configuration);
    EXPECT_TRUE(std::filesystem::exists(folder / "download-fresh1"));
}

TEST_F(DownloadSessionTest, FailuresGiveAnErrorAndNoBody)
{
    struct Case {
        const char* name;
        std::function<std::string()> setUp;
        std::uint64_t cap;
        long code;
    };
    // The 5000 bytes go over the 4096 cap both when sent whole and when sent in 1000-byte pieces.
    const std::string big(5000, 'x');
    // Each case builds its route only when it runs, through setUp, and expects a code in
    // DownloadSessionErrorDomain. The "nobody listening" case relies on nothing accepting on port
    // 1.
    std::vector<Case> cases {
        { "404", [&] { return server.url("/missing"); }, 0, DownloadSession::BadStatus },
        { "500 with a page", [&] { server.route("/e", 500, "<html>oops</html>"); return server.url("/e"); }, 0, DownloadSession::BadStatus },
        { "over the cap", [&] { server.route("/big", 200, big); return server.url("/big"); }, 4096, DownloadSession::TooLarge },
        { "over the cap in pieces", [&] { server.route("/bigc", { 200, big, 1000 }); return server.url("/bigc"); }, 4096, DownloadSession::TooLarge },
        { "plain http elsewhere", [&] { return std::string("http://example.org/x.json"); }, 0, DownloadSession::UnsupportedURL },
        { "ftp", [&] { return std::string("ftp://127.0.0.1/x"); }, 0, DownloadSession::UnsupportedURL },
        { "redirect to plain http elsewhere", [&] { server.redirect("/r", "http://example.org/x"); return server.url("/r"); }, 0, DownloadSession::UnsupportedURL },
        { "redirect to a file", [&] { server.redirect("/rf", "file:///etc/passwd"); return server.url("/rf"); }, 0, DownloadSession::UnsupportedURL },
        { "redirect loop", [&] { server.redirect("/loop", server.url("/loop")); return server.url("/loop"); }, 0, DownloadSession::TooManyRedirects },
        { "nobody listening", [&] { return std::string("http://127.0.0.1:1/x"); }, 0, DownloadSession::Transport },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // result is reset so finished() waits for this case's completion, not the previous one's.
        result.reset();
        start(c.setUp(), c.cap);
        auto r = finished();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->domain, DownloadSessionErrorDomain);
        EXPECT_EQ(r.error->code, c.code) << r.error->description();
        // No failure hands the completion a file path.
        EXPECT_FALSE(r.hadFile);
    }
    // A loop stops after the sixth request: the original and five redirects.
    EXPECT_EQ(server.requestCount("/loop"), 6);
}

TEST_F(DownloadSessionTest, FollowsUpToFiveRedirectsToTheBody)
{
    server.route("/final", 200, "done");
    // This chain makes six requests and five redirects, the count at which the loop case stops,
    // but here it ends on a body.
    server.redirect("/r5", server.url("/r4"));
    server.redirect("/r4", server.url("/r3"));
    server.redirect("/r3", server.url("/r2"));
    server.redirect("/r2", server.url("/r1"));
    server.redirect("/r1", server.url("/final"));
    start(server.url("/r5"));
    auto r = finished();
    ASSERT_FALSE(r.error) << r.error->description();
    EXPECT_EQ(r.body, "done");
}

TEST_F(DownloadSessionTest, ReportsProgressInBytesOnTheSessionQueue)
{
    std::string body(64 * 1024, 'p');
    // The body is sent in 8 KiB pieces, so received climbs toward 65536 over several calls.
    server.route("/video.m4v", { 200, body, 8 * 1024, 5 });
    std::atomic<std::uint64_t> last { 0 }, expected { 0 };
    std::atomic<bool> onQueue { true };
    start(server.url("/video.m4v"), 0, [&](std::uint64_t received, std::uint64_t total) {
        // Once any call comes off the session queue, the flag is cleared and never set back.
        if (!session->queue()->isCurrent())
            onQueue = false;
        last = received;
        expected = total;
    });
    auto r = finished();
    ASSERT_FALSE(r.error) << r.error->description();
    // Progress can be delivered after the completion, so the final count is awaited.
    EXPECT_TRUE(env.waitUntilReal([&] { return last.load() == body.size(); }));
    EXPECT_EQ(expected.load(), body.size());
    EXPECT_TRUE(onQueue.load());
}

TEST_F(DownloadSessionTest, CancelCompletesOnceWithACancelledError)
{
    // The route's last field holds the response back until server.release(), which is where the
    // late body below comes from.
    server.route("/held", { 200, "late", 0, 0, true });
    auto task = start(server.url("/held"));
    // Cancelling only after the server has the request means the cancel hits a transfer in flight.
    ASSERT_TRUE(env.waitUntilReal([&] { return server.requestCount("/held") == 1; }));
    task->cancel();
    auto r = finished();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, DownloadSession::Cancelled);
    // result is cleared so that any second completion would show up as a new value.
    result.reset();
    server.release();
    task->cancel();
    // Neither the late body nor the second cancel completes again.
    env.runUntilIdle();
    std::lock_guard lock(mutex);
    EXPECT_FALSE(result.has_value());
}

TEST_F(DownloadSessionTest, ATransferTooSlowForTooLongIsStopped)
{
    DownloadSession::Configuration configuration;
    // The window is one second, and the route sends 4000 bytes ten at a time, too slowly to finish
    // inside it.
    configuration.lowSpeedSeconds = 1;
    auto slow = DownloadSession::create(configuration);
    server.route("/slow", { 200, std::string(4000, 's'), 10, 200 });
    start(server.url("/slow"), 0, nullptr, slow);
    auto r = finished();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, DownloadSession::TimedOut) << r.error->description();
}

TEST_F(DownloadSessionTest, OnlyHttpsOrLoopbackHttpIsAllowed)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    for (auto c : { Case { "https://example.org/a", true }, Case { "http://127.0.0.1:8080/a", true },
             Case { "http://localhost/a", true }, Case { "http://[::1]:80/a", true }, Case { "http://127.1.2.3/a", true },
             Case { "http://example.org/a", false }, Case { "http://127.0.0.1.example.org/a", false },
             Case { "http://10.0.0.1/a", false }, Case { "file:///etc/passwd", false }, Case { "ftp://example.org/", false } }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DownloadSession::isAllowedURL(*URL::fromString(c.url)), c.allowed);
    }
}
