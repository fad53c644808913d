/*
 * Tests fetching tagged resource files listed in a JSON manifest. Files already under the resource
 * directory are used in place, while missing ones are downloaded from a local HTTP server into the
 * cache, checked against their size and SHA-256 or an acceptDownload callback, and then found
 * through pathForResource. The fixture points the configuration at a temporary home and the
 * server, and writes manifests. It turns each asynchronous completion into a return value by
 * polling real time under a mutex, because completions may arrive on another thread. Progress is
 * captured by observing fractionCompleted while an access runs.
 */
#include "platform/foundation/FileManager.h"
#include "platform/system/OnDemandResourceRequest.h"
#include "tests/support/Digest.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

struct OnDemandResourceRequestTest : ::testing::Test {
    TestEnvironment env;
    LocalHttpServer server;
    std::filesystem::path resources = env.home() / "resources";
    OnDemandResourceRequest::Configuration configuration;
    std::mutex mutex;
    // The outer optional records whether the completion has run; the inner one holds the error it
    // passed, and is empty on success.
    std::optional<std::optional<Error>> result;

    void SetUp() override
    {
        std::filesystem::create_directories(resources / "help" / "videos");
        configuration.resourceDirectory = resources.string();
        configuration.cacheDirectory = (env.home() / "Caches" / "OnDemandResources").string();
        configuration.downloadLocation = server.baseURL();
    }
    void writeManifest(const std::string& json)
    {
        // The manifest sits in resources/help, next to the videos folder that holds the shipped
        // files.
        std::ofstream(resources / "help" / "OnDemandResources.json") << json;
    }
    std::optional<Error> access(const std::shared_ptr<OnDemandResourceRequest>& request)
    {
        result.reset();
        request->beginAccessingResourcesWithCompletionHandler([this](std::optional<Error> error) {
            std::lock_guard lock(mutex);
            result = error;
        });
        EXPECT_TRUE(env.waitUntilReal([&] {
            std::lock_guard lock(mutex);
            return result.has_value();
        }));
        std::lock_guard lock(mutex);
        // If the wait timed out, value_or reports no error, but the EXPECT above has already
        // failed the test.
        return result.value_or(std::nullopt);
    }
    // Accesses the request, which must succeed, and answers the progress it reported on the way.
    std::vector<double> accessFollowingProgress(const std::shared_ptr<OnDemandResourceRequest>& request)
    {
        std::vector<double> fractions;
        std::mutex fractionsMutex;
        // The observer may fire on another thread, so the vector has its own mutex. The lambda
        // captures locals of this frame by reference, so the token must be removed before they go
        // out of scope.
        auto token = request->observe("fractionCompleted", ObservingOptions::New, [&](const ObservedChange& change) {
            std::lock_guard lock(fractionsMutex);
            fractions.push_back(change.newValue.value().toDouble());
        });
        auto error = access(request);
        EXPECT_FALSE(error) << error->description();
        token.remove();
        std::lock_guard lock(fractionsMutex);
        return fractions;
    }
    bool available(const std::shared_ptr<OnDemandResourceRequest>& request)
    {
        std::optional<bool> answer;
        // This call only reports availability; the request counts checked later show that calls
        // made through available() fetch nothing.
        request->conditionallyBeginAccessingResourcesWithCompletionHandler([&, this](bool yes) {
            std::lock_guard lock(mutex);
            answer = yes;
        });
        EXPECT_TRUE(env.waitUntilReal([&] {
            std::lock_guard lock(mutex);
            return answer.has_value();
        }));
        std::lock_guard lock(mutex);
        return answer.value_or(false);
    }
};

} // namespace

TEST_F(OnDemandResourceRequestTest, DownloadsVerifiesAndFindsTheMissingFiles)
{
    // one is 8 bytes, which matches the size listed for a.m4v.
    std::string one = "clip one", two(20000, 't');
    writeManifest(R"({"tags":{"file_sharing":[{"name":"a.m4v","size":8,"sha256":")" + sha256Hex(one) + R"("},)"
        + R"({"name":"b.m4v","size":20000,"sha256":")" + sha256Hex(two) + R"("}]}})");
    std::ofstream(resources / "help" / "videos" / "a.m4v") << one; // shipped
    server.route("/odr/file_sharing/b.m4v", { 200, two, 4000, 2 });

    auto request = OnDemandResourceRequest::create({ "file_sharing" }, configuration);
    EXPECT_FALSE(available(request));
    auto fractions = accessFollowingProgress(request);
    // The shipped file is checked in place and never requested from the server.
    EXPECT_EQ(server.requestCount("/odr/file_sharing/a.m4v"), 0);
    EXPECT_TRUE(available(request));
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // is_sorted allows repeated values, so progress may stall but must never go backwards.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    auto path = OnDemandResourceRequest::pathForResource("b", "m4v", configuration);
    ASSERT_TRUE(path);
    // Downloaded files are stored at cacheDirectory/tag/name.
    EXPECT_EQ(*path, configuration.cacheDirectory + "/file_sharing/b.m4v");
    EXPECT_EQ(OnDemandResourceRequest::pathForResource("a", "m4v", configuration),
        (resources / "help" / "videos" / "a.m4v").string());
    EXPECT_FALSE(OnDemandResourceRequest::pathForResource("c", "m4v", configuration));
    // A second request finds everything in place and downloads nothing.
    EXPECT_FALSE(access(OnDemandResourceRequest::create({ "file_sharing" }, configuration)));
    // A count of one shows that the second request and the available() calls fetched nothing more.
    EXPECT_EQ(server.requestCount("/odr/file_sharing/b.m4v"), 1);
}

TEST_F(OnDemandResourceRequestTest, RefusesWhatCannotBeServed)
{
    std::string body = "clip one";
    struct Case {
        const char* name;
        std::string manifest;
        std::string served;
        std::optional<std::string> location;
        long code;
        bool checked = false; // a check that refuses every download
    };
    std::string good = sha256Hex(body);
    // Each case gives the error code it expects. The "shorter body" case sends 4 bytes where the
    // manifest lists 8. Without a digest and without a check, a download is refused as damaged.
    // The code 99 belongs to the refusing check set up below, so those cases show that the check's
    // own error is passed back even when the digest matches.
    std::vector<Case> cases {
        { "tag without files", R"({"tags":{"gestures":[]}})", body, server.baseURL(),
            OnDemandResourceRequest::UnknownTag },
        { "tag not listed", R"({"tags":{}})", body, server.baseURL(), OnDemandResourceRequest::UnknownTag },
        { "damaged manifest", "{", body, server.baseURL(), OnDemandResourceRequest::BadManifest },
        { "a path for a name", R"({"tags":{"gestures":[{"name":"../x","size":8,"sha256":")" + good + R"("}]}})", body,
            server.baseURL(), OnDemandResourceRequest::BadManifest },
        { "altered body", R"({"tags":{"gestures":[{"name":"x.m4v","size":8,"sha256":")" + good + R"("}]}})", "clip two",
            server.baseURL(), OnDemandResourceRequest::DamagedDownload },
        { "shorter body", R"({"tags":{"gestures":[{"name":"x.m4v","size":8,"sha256":")" + good + R"("}]}})", "clip",
            server.baseURL(), OnDemandResourceRequest::DamagedDownload },
        { "no location", R"({"tags":{"gestures":[{"name":"x.m4v","size":8,"sha256":")" + good + R"("}]}})", body,
            std::string(), OnDemandResourceRequest::NoDownloadLocation },
        { "a digest that is not one", R"({"tags":{"gestures":[{"name":"x.m4v","sha256":"../x"}]}})", body,
            server.baseURL(), OnDemandResourceRequest::BadManifest },
        { "a size that is text", R"({"tags":{"gestures":[{"name":"x.m4v","size":"8"}]}})", body, server.baseURL(),
            OnDemandResourceRequest::BadManifest },
        { "no digest and nothing to check", R"({"tags":{"gestures":[{"name":"x.m4v"}]}})", body, server.baseURL(),
            OnDemandResourceRequest::DamagedDownload },
        { "no digest and the check refuses", R"({"tags":{"gestures":[{"name":"x.m4v"}]}})", body, server.baseURL(), 99,
            true },
        { "a digest that matches and the check refuses",
            R"({"tags":{"gestures":[{"name":"x.m4v","size":8,"sha256":")" + good + R"("}]}})", body, server.baseURL(),
            99, true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeManifest(c.manifest);
        server.route("/odr/gestures/x.m4v", 200, c.served);
        // Each case changes a copy, so one case's location or check cannot carry into the next.
        auto config = configuration;
        config.downloadLocation = c.location;
        if (c.checked)
            config.acceptDownload = [](const std::string&, const OnDemandResourceRequest::Resource&) {
                return std::optional<Error>(Error("test", 99, "not a movie"));
            };
        auto error = access(OnDemandResourceRequest::create({ "gestures" }, config));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code) << error->description();
        EXPECT_FALSE(error->localizedDescription.empty());
        // Whatever the failure, whether manifest, body, location or check, no file may be left in
        // the cache.
        EXPECT_FALSE(FileManager::exists(configuration.cacheDirectory + "/gestures/x.m4v"));
    }
}

// Entries without size or digest: each download is capped, taken only when
// the check takes it, and the progress goes by each file's share.
TEST_F(OnDemandResourceRequestTest, FilesWithoutSizeOrDigestAreTakenWhenTheCheckTakesThem)
{
    writeManifest(R"({"tags":{"audio":[{"name":"a.m4v"},{"name":"b.m4v"}]}})");
    std::string a(30000, 'a'), b = "movie b";
    server.route("/odr/audio/a.m4v", { 200, a, 5000, 2 });
    server.route("/odr/audio/b.m4v", 200, b);
    std::vector<std::pair<std::string, std::string>> checked;
    auto config = configuration;
    // The check records each file's name and the bytes it read, under the fixture mutex because it
    // may run off the test thread. Returning no error accepts the file.
    config.acceptDownload = [&](const std::string& file, const OnDemandResourceRequest::Resource& resource) {
        auto bytes = FileManager::readFile(file);
        std::lock_guard lock(mutex);
        checked.emplace_back(resource.name, bytes.isError() ? "" : std::string(bytes->begin(), bytes->end()));
        return std::optional<Error>();
    };
    auto request = OnDemandResourceRequest::create({ "audio" }, config);
    EXPECT_FALSE(available(request));
    auto fractions = accessFollowingProgress(request);
    EXPECT_TRUE(available(request));
    {
        std::lock_guard lock(mutex);
        // Both files were seen in manifest order with their whole bodies, so the check runs only
        // after each download is complete.
        EXPECT_EQ(checked, (std::vector<std::pair<std::string, std::string>> { { "a.m4v", a }, { "b.m4v", b } }));
    }
    // More than two reports means progress was also reported inside the 30000-byte file, not just
    // once per file.
    ASSERT_GT(fractions.size(), 2u) << "progress within the first file as well";
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // An accepted file without a digest is still kept in the cache and found by name.
    EXPECT_EQ(OnDemandResourceRequest::pathForResource("b", "m4v", configuration),
        configuration.cacheDirectory + "/audio/b.m4v");
}

TEST_F(OnDemandResourceRequestTest, TheShippedManifestListsFilesForTheNineTags)
{
    // Only resourceDirectory is set, pointing at the real resources in the source tree, so this
    // call only reads and parses the shipped manifest.
    OnDemandResourceRequest::Configuration shipped;
    shipped.resourceDirectory = std::string(SKELLIPER_SOURCE_ROOT) + "/resources";
    for (const char* tag : { "gestures", "functions", "memory", "sequences", "capture_help", "audio", "library",
             "settings", "file_sharing" }) {
        SCOPED_TRACE(tag);
        auto resources = OnDemandResourceRequest::resourcesForTag(tag, shipped);
        ASSERT_FALSE(resources.isError()) << resources.error().description();
        for (auto& resource : resources.value())
            EXPECT_TRUE(resource.name.ends_with(".m4v")) << resource.name;
    }
}
