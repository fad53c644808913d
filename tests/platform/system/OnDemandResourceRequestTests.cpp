#include "platform/foundation/FileManager.h"
#include "platform/system/OnDemandResourceRequest.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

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
        std::ofstream(resources / "help" / "OnDemandResources.json") << json;
    }
    static std::string sha256(const std::string& text)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", digest[i]);
            hex += two;
        }
        return hex;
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
        return result.value_or(std::nullopt);
    }
    bool available(const std::shared_ptr<OnDemandResourceRequest>& request)
    {
        std::optional<bool> answer;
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
    std::string one = "clip one", two(20000, 't');
    writeManifest(R"({"tags":{"file_sharing":[{"name":"a.m4v","size":8,"sha256":")" + sha256(one) + R"("},)"
        + R"({"name":"b.m4v","size":20000,"sha256":")" + sha256(two) + R"("}]}})");
    std::ofstream(resources / "help" / "videos" / "a.m4v") << one; // shipped
    server.route("/odr/file_sharing/b.m4v", { 200, two, 4000, 2 });

    auto request = OnDemandResourceRequest::create({ "file_sharing" }, configuration);
    EXPECT_FALSE(available(request));
    std::vector<double> fractions;
    std::mutex fractionsMutex;
    auto token = request->observe("fractionCompleted", ObservingOptions::New, [&](const ObservedChange& change) {
        std::lock_guard lock(fractionsMutex);
        fractions.push_back(change.newValue.value().toDouble());
    });
    auto error = access(request);
    ASSERT_FALSE(error) << error->description();
    EXPECT_EQ(server.requestCount("/odr/file_sharing/a.m4v"), 0);
    EXPECT_TRUE(available(request));
    {
        std::lock_guard lock(fractionsMutex);
        ASSERT_FALSE(fractions.empty());
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    }
    auto path = OnDemandResourceRequest::pathForResource("b", "m4v", configuration);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, configuration.cacheDirectory + "/file_sharing/b.m4v");
    EXPECT_EQ(OnDemandResourceRequest::pathForResource("a", "m4v", configuration),
        (resources / "help" / "videos" / "a.m4v").string());
    EXPECT_FALSE(OnDemandResourceRequest::pathForResource("c", "m4v", configuration));
    // A second request finds everything in place and downloads nothing.
    EXPECT_FALSE(access(OnDemandResourceRequest::create({ "file_sharing" }, configuration)));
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
    };
    std::string good = sha256(body);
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
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeManifest(c.manifest);
        server.route("/odr/gestures/x.m4v", 200, c.served);
        auto config = configuration;
        config.downloadLocation = c.location;
        auto error = access(OnDemandResourceRequest::create({ "gestures" }, config));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code) << error->description();
        EXPECT_FALSE(error->localizedDescription.empty());
        EXPECT_FALSE(FileManager::exists(configuration.cacheDirectory + "/gestures/x.m4v"));
    }
}

TEST_F(OnDemandResourceRequestTest, TheShippedManifestListsTheNineTagsWithoutFiles)
{
    OnDemandResourceRequest::Configuration shipped;
    shipped.resourceDirectory = std::string(SKELLIPER_SOURCE_ROOT) + "/resources";
    for (const char* tag : { "gestures", "functions", "memory", "sequences", "capture_help", "audio", "library",
             "settings", "file_sharing" }) {
        auto resources = OnDemandResourceRequest::resourcesForTag(tag, shipped);
        ASSERT_TRUE(resources.isError());
        EXPECT_EQ(resources.error().code, OnDemandResourceRequest::UnknownTag);
    }
}
