/*
 * Checks a cache manager that answers resource requests from memory, from files under its root
 * folder or from a provider delegate, and reports which of these answered. FakeProvider plays the
 * network: it answers on its own serial queue from the bytes or errors a test put up, or holds the
 * completion until release. The fixture makes a manager under the test home, gives it the provider
 * and makes it the default. Each callback is recorded in a shared Result, and fetchAndWait runs
 * the environment until a location arrives and then until idle. Later tests cover the image-view
 * helper built on the manager.
 */
#include "app/toolkit/vlk/VLKCacheManager.h"
#include "app/toolkit/vlk/VLKDigest.h"
#include "app/toolkit/vlk/VLKImageViewCaching.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Encodes a 4 x 3 single-colour PNG; a different red value gives different bytes, so tests can
// tell pictures apart.
Data pngBytes(double red)
{
    return Image::filled({ 4, 3 }, Color::rgb(red, 0, 0), 1)->pngData().value();
}

// Delivers what the test put up for each URL, on a queue of its own; a URL
// with nothing put up is held until `release` is called.
struct FakeProvider : VLKCacheManagerResourceProvider {
    std::map<std::string, Data> bytes;
    std::map<std::string, Error> errors;
    std::map<std::string, Completion> held;
    int requests = 0;
    // Because the queue is its own, every answer arrives after cacheManager has returned, as a
    // network answer would.
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("provider");

    std::shared_ptr<VLKCancelableOperation> cacheManager(
        VLKCacheManager&, const URL& url, Completion completion) override
    {
        // Counts every request, so a test can show that memory and disk hits never reached the
        // provider.
        ++requests;
        auto key = url.absoluteString();
        // An error put up for a URL wins over bytes put up for the same URL.
        if (errors.count(key))
            queue->async([completion, error = errors[key]] { completion(std::nullopt, error); });
        else if (bytes.count(key))
            queue->async([completion, data = bytes[key]] { completion(data, std::nullopt); });
        else
            held[key] = completion;
        return nullptr;
    }
    // Precondition: the manager has already asked for url, so its completion is held.
    void release(const std::string& url, Data data)
    {
        queue->async([completion = held[url], data] { completion(data, std::nullopt); });
    }
};

struct Result {
    VLKCacheResourcePtr resource;
    // -1 means no answer yet. Every reported location, None included, is 0 or more, which is what
    // fetchAndWait waits for.
    int location = -1;
    std::optional<Error> error;
};

struct VLKCacheManagerTest : ::testing::Test {
    TestEnvironment env;
    fs::path root = env.home() / "Caches" / "VLKCache";
    std::shared_ptr<VLKCacheManager> manager = VLKCacheManager::create("test", root.string()).value();
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();

    VLKCacheManagerTest()
    {
        manager->setDelegate(provider);
        VLKCacheManager::setDefaultManager(manager);
    }
    ~VLKCacheManagerTest() override { VLKCacheManager::setDefaultManager(nullptr); }

    // The Result is shared with the callback, so an answer that comes after fetch returns still
    // has somewhere to go.
    std::shared_ptr<Result> fetch(const std::optional<URL>& url)
    {
        auto result = std::make_shared<Result>();
        manager->fetchResourceForURL(
            url, [result](VLKCacheResourcePtr r, VLKCacheResourceLocation l, std::optional<Error> e) {
                result->resource = r;
                result->location = l;
                result->error = e;
            });
        return result;
    }
    std::shared_ptr<Result> fetchAndWait(const std::optional<URL>& url)
    {
        auto result = fetch(url);
        EXPECT_TRUE(env.runUntil([&] { return result->location >= 0; }));
        env.runUntilIdle(); // disk writes
        return result;
    }
    // Lists only the entries directly inside the cache root.
    std::vector<fs::path> diskFiles() const
    {
        std::vector<fs::path> files;
        for (auto& entry : fs::directory_iterator(root))
            files.push_back(entry.path());
        return files;
    }
};

const URL logo = *URL::fromString("https://partners.example.org/logo.png");

} // namespace

TEST_F(VLKCacheManagerTest, WebResourcesComeFromTheProviderThenMemoryThenDisk)
{
    provider->bytes[logo.absoluteString()] = pngBytes(1);
    auto first = fetchAndWait(logo);
    EXPECT_EQ(first->location, VLKCacheResourceLocationFetched);
    ASSERT_TRUE(first->resource && first->resource->isImage());
    EXPECT_EQ(first->resource->image->pixelWidth(), 4);

    // The disk file is named by the SHA-224 of the URL text and holds the delivered bytes.
    auto file = root / (*VLKDigest::SHA2(logo.absoluteString()) + ".cache");
    // Exactly one file exists after the fetch, named by the URL digest plus .cache.
    EXPECT_EQ(diskFiles(), std::vector<fs::path> { file });
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(Data(std::istreambuf_iterator<char>(in), {}), provider->bytes[logo.absoluteString()]);

    // No waiting here: a memory hit calls back before fetchResourceForURL returns.
    auto second = fetch(logo);
    EXPECT_EQ(second->location, VLKCacheResourceLocationMemory) << "answered at once from memory";
    EXPECT_EQ(second->resource, first->resource);

    manager->purgeResourcesFromLocation(VLKCacheResourceLocationMemory);
    auto third = fetchAndWait(logo);
    EXPECT_EQ(third->location, VLKCacheResourceLocationDisk);
    // The disk hit did not go back to the provider, which was asked only once in all.
    EXPECT_EQ(provider->requests, 1);

    manager->purgeResourcesFromLocation(VLKCacheResourceLocationDisk);
    EXPECT_TRUE(diskFiles().empty());
}

TEST_F(VLKCacheManagerTest, FailuresAreReportedWithTheirOwnErrors)
{
    provider->errors["https://partners.example.org/gone.png"] = Error("net", 404, "Not found");
    struct Case {
        std::optional<URL> url;
        std::string domain;
        long long code;
        std::string description;
    };
    // A missing URL fails with code -999. A URL whose text has non-ASCII characters gets no digest
    // and so no identifier. A provider's error is passed on with its own domain, code and text.
    for (auto& c : std::vector<Case> {
             { std::nullopt, VLKCacheManagerURLErrorDomain, -999, "A valid NSURL is required" },
             { URL::fromString("https://exämple.org/x.png"), VLKCacheManagerIdentifierErrorDomain, -1,
                 "Unable to generate a valid identifier for https://exämple.org/x.png" },
             { URL::fromString("https://partners.example.org/gone.png"), "net", 404, "Not found" },
         }) {
        auto result = fetchAndWait(c.url);
        EXPECT_EQ(result->location, VLKCacheResourceLocationNone);
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->domain, c.domain);
        EXPECT_EQ(result->error->code, c.code);
        EXPECT_EQ(result->error->localizedDescription, c.description);
    }
    EXPECT_TRUE(diskFiles().empty()) << "a provider's error writes nothing";

    // With no delegate a web URL cannot be loaded, and the failure text names the URL.
    manager->setDelegate({});
    auto result = fetchAndWait(logo);
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->domain, VLKCacheManagerProviderErrorDomain);
    EXPECT_EQ(result->error->localizedDescription,
        "NO 'delegate' DEFINED, unable to load image for URL: " + logo.absoluteString());
    EXPECT_EQ(result->location, VLKCacheResourceLocationNone);
}

TEST_F(VLKCacheManagerTest, FileURLsAreReadEachTimeAndOnlyWhenTheyAreSmallRegularFiles)
{
    auto thumb = env.home() / "thumb.png";
    auto bytes = pngBytes(0.5);
    std::ofstream(thumb, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto url = URL::fileURLWithPath(thumb.string());
    // File URLs are read by the manager itself; the provider is never asked.
    EXPECT_EQ(fetchAndWait(url)->location, VLKCacheResourceLocationFetched);
    manager->purgeResourcesFromLocation(VLKCacheResourceLocationMemory);
    auto again = fetchAndWait(url);
    // After the memory purge the file is read again instead of being found on disk.
    EXPECT_EQ(again->location, VLKCacheResourceLocationFetched);
    EXPECT_TRUE(again->resource && again->resource->isImage());
    EXPECT_TRUE(diskFiles().empty()) << "file URLs never go to disk";

    auto fifo = env.home() / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto large = env.home() / "large.png";
    std::ofstream created(large);
    created.close();
    // This is one byte over the limit; resize_file extends the empty file to that size.
    fs::resize_file(large, VLKCacheManager::maximumResourceBytes + 1);
    // A FIFO, an oversized file, a missing file and a device file are all refused the same way:
    // reported as fetched, with neither a resource nor an error.
    for (auto path : { fifo, large, env.home() / "missing.png", fs::path("/dev/zero") }) {
        SCOPED_TRACE(path);
        auto result = fetchAndWait(URL::fileURLWithPath(path.string()));
        EXPECT_EQ(result->location, VLKCacheResourceLocationFetched);
        EXPECT_FALSE(result->resource);
        EXPECT_FALSE(result->error);
    }
}

TEST_F(VLKCacheManagerTest, MemoryStaysWithinItsCostLimit)
{
    // Each 4 x 3 picture costs 48 decoded bytes: room for two.
    auto small = VLKCacheManager::create("small", (env.home() / "small").string(), 100).value();
    std::vector<URL> urls;
    for (int i = 0; i < 3; ++i) {
        auto path = env.home() / ("p" + std::to_string(i) + ".png");
        auto bytes = pngBytes(i / 3.0);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        urls.push_back(URL::fileURLWithPath(path.string()));
        int location = -1;
        small->fetchResourceForURL(
            urls.back(), [&](VLKCacheResourcePtr, VLKCacheResourceLocation l, std::optional<Error>) { location = l; });
        ASSERT_TRUE(env.runUntil([&] { return location >= 0; }));
        // A third picture would bring the cost to 144, so one must be evicted to stay at or under
        // 100.
        EXPECT_LE(small->memoryCost(), 100u);
    }
    int location = -1;
    // A file URL still in memory would come back as Memory, so Fetched here shows urls[0] was the
    // one evicted.
    small->fetchResourceForURL(
        urls[0], [&](VLKCacheResourcePtr, VLKCacheResourceLocation l, std::optional<Error>) { location = l; });
    ASSERT_TRUE(env.runUntil([&] { return location >= 0; }));
    EXPECT_EQ(location, VLKCacheResourceLocationFetched) << "the oldest was evicted";
}

TEST_F(VLKCacheManagerTest, AnUnusableRootIsAnErrorAndTheSharedManagerRunsFromMemory)
{
    std::ofstream(env.home() / "plain") << "x";
    // A root path that is an ordinary file cannot serve as a cache folder.
    auto created = VLKCacheManager::create("bad", (env.home() / "plain").string());
    ASSERT_TRUE(created.isError());
    EXPECT_EQ(created.error().domain, VLKCacheManagerInvalidPathErrorDomain);

    fs::remove_all(env.home() / "Caches");
    // A file in place of the Caches folder keeps the default manager from making its root.
    std::ofstream(env.home() / "Caches") << "a file where the folder belongs";
    // Clearing the default makes defaultManager build a fresh one.
    VLKCacheManager::setDefaultManager(nullptr);
    auto shared = VLKCacheManager::defaultManager();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->name(), "VLKDefaultCacheManager");
    // With an empty root path the shared manager keeps resources in memory only, yet still fetches
    // through its delegate.
    EXPECT_TRUE(shared->cacheRootPath().empty());
    shared->setDelegate(provider);
    provider->bytes[logo.absoluteString()] = pngBytes(1);
    int location = -1;
    shared->fetchResourceForURL(
        logo, [&](VLKCacheResourcePtr, VLKCacheResourceLocation l, std::optional<Error>) { location = l; });
    ASSERT_TRUE(env.runUntil([&] { return location >= 0; }));
    EXPECT_EQ(location, VLKCacheResourceLocationFetched);
}

TEST_F(VLKCacheManagerTest, ImageViewsShowOnlyTheirLatestURLAndFadeOnlyWhatWasNotInMemory)
{
    auto view = ImageView::create(Rect(0, 0, 40, 30));
    const std::string first = "https://partners.example.org/first.png",
                      second = "https://partners.example.org/second.png";
    // The provider holds the first URL's request, and the second call reuses the view before the
    // first is answered.
    VLKImageViewCaching::setImageWithURL(view, URL::fromString(first), true);
    int completions = 0;
    VLKImageViewCaching::setImageWithURL(view, URL::fromString(second), true, [&] { ++completions; });
    provider->release(second, pngBytes(0));
    ASSERT_TRUE(env.runUntil([&] { return completions == 1; }));
    auto shown = view->image();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(view->layer().animationForKey("crossfade")) << "a fetched picture cross-fades";
    // The first URL answering late must not replace the second URL's picture.
    provider->release(first, pngBytes(1));
    env.runUntilIdle();
    // Advancing a second lets pending work and the cross-fade finish before the check.
    env.advance(1);
    EXPECT_EQ(view->image(), shown) << "the reused view never shows the earlier URL's picture";

    auto other = ImageView::create(Rect(0, 0, 40, 30));
    // second is now in memory, so the completion runs inside setImageWithURL and no cross-fade is
    // added.
    VLKImageViewCaching::setImageWithURL(other, URL::fromString(second), true, [&] { ++completions; });
    EXPECT_EQ(completions, 2) << "a memory hit is shown at once";
    EXPECT_FALSE(other->layer().animationForKey("crossfade"));
}

TEST_F(VLKCacheManagerTest, AResultThatIsNotAPictureIsFetchedAgain)
{
    auto view = ImageView::create(Rect(0, 0, 40, 30));
    std::string page = "https://partners.example.org/logo-error.png";
    // HTML bytes are not a picture, so nothing is shown and nothing goes to disk.
    provider->bytes[page] = Data { '<', 'h', 't', 'm', 'l', '>' };
    VLKImageViewCaching::setImageWithURL(view, URL::fromString(page), false);
    ASSERT_TRUE(env.runUntil([&] { return provider->requests == 1; }));
    env.runUntilIdle();
    EXPECT_FALSE(view->image());
    EXPECT_TRUE(diskFiles().empty()) << "the error page is not kept";

    // A truncated picture decodes to nothing and is dropped the same way.
    Data truncated = pngBytes(1);
    truncated.resize(20);
    provider->bytes[page] = truncated;
    VLKImageViewCaching::setImageWithURL(view, URL::fromString(page), false);
    ASSERT_TRUE(env.runUntil([&] { return provider->requests == 2; }));
    env.runUntilIdle();
    EXPECT_FALSE(view->image());

    provider->bytes[page] = pngBytes(1);
    int completions = 0;
    VLKImageViewCaching::setImageWithURL(view, URL::fromString(page), false, [&] { ++completions; });
    ASSERT_TRUE(env.runUntil([&] { return completions == 1; }));
    // Neither failed result was kept, so each of the three calls went to the provider.
    EXPECT_EQ(provider->requests, 3);
    EXPECT_TRUE(view->image());
}

TEST(VLKImageViewCaching, AnimationOptionsChooseTheTransition)
{
    using T = TransitionAnimation::Type;
    using S = TransitionAnimation::Subtype;
    struct Case {
        unsigned options;
        T type;
        S subtype;
    };
    // The low two bits pick the type: 0 fade, 1 move-in, 2 push, 3 reveal. The bits 4 and 8 pick
    // the side: 4 right, 8 bottom, both top, neither left. When 16 is also set the side is left,
    // as in 16|3 and 4|8|16.
    for (auto c : { Case { 0, T::Fade, S::FromLeft }, Case { 1, T::MoveIn, S::FromLeft },
             Case { 2, T::Push, S::FromLeft }, Case { 3, T::Reveal, S::FromLeft }, Case { 4, T::Fade, S::FromRight },
             Case { 8 | 2, T::Push, S::FromBottom }, Case { 12 | 1, T::MoveIn, S::FromTop },
             Case { 16 | 3, T::Reveal, S::FromLeft }, Case { 4 | 8 | 16, T::Fade, S::FromLeft } }) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(VLKImageViewCaching::transitionTypeFromAnimationOptions(c.options), c.type);
        EXPECT_EQ(VLKImageViewCaching::transitionSubtypeFromAnimationOptions(c.options), c.subtype);
    }
}
