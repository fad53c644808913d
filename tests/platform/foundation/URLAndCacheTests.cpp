/*
 * Checks URL, which parses only absolute text that has a scheme and builds file URLs from paths.
 * Also checks Cache, which holds shared objects under a total cost limit and evicts the least
 * recently used one to stay within it.
 */
#include "platform/foundation/Cache.h"
#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

TEST(URL, ReadsAbsoluteTextAndRefusesTheRest)
{
    struct Case {
        std::string text;
        bool valid;
        std::string scheme, host, path;
    };
    // The scheme comes back in lower case while the host keeps its case. The path is
    // percent-decoded and leaves out port, query, fragment and user. A file URL may name only
    // localhost, and a decoded NUL, a bad escape, a space or a newline makes the text refused.
    for (auto& c : std::vector<Case> {
             { "https://Example.org:8080/a%20b/c?q=1#f", true, "https", "Example.org", "/a b/c" },
             { "HTTP://user@host", true, "http", "host", "" },
             { "mailto:someone@example.org", true, "mailto", "", "someone@example.org" },
             { "file:///clips/x%2Fy.mov", true, "file", "", "/clips/x/y.mov" },
             { "file://localhost/clips/a", true, "file", "", "/clips/a" },
             { "file://otherhost/clips/a", false },
             { "file:relative", false },
             { "file:///clips/%00x", false },
             { "https://", false },
             { "relative/path", false },
             { "/absolute/path", false },
             { "://nohost", false },
             { "1http://x", false },
             { "https://exa mple.org", false },
             { "https://example.org/\n", false },
             { "https://example.org/%zz", false },
             { "", false },
         }) {
        SCOPED_TRACE(c.text);
        auto url = URL::fromString(c.text);
        ASSERT_EQ(url.has_value(), c.valid);
        if (!url)
            continue;
        // absoluteString returns the text exactly as given, upper-case scheme included.
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->path(), c.path);
    }
}

TEST(URL, FileURLsRoundTripPathsWithAnyCharacters)
{
    // Each path holds characters that need escaping in a URL, and parsing the built text must
    // restore the path exactly.
    for (std::string path : { "/clips/clip one.mov", "/clips/100%/ä#?.png", "/clips/a\"b'c" }) {
        auto url = URL::fileURLWithPath(path);
        EXPECT_TRUE(url.isFileURL());
        auto parsed = URL::fromString(url.absoluteString());
        ASSERT_TRUE(parsed) << url.absoluteString();
        EXPECT_EQ(parsed->path(), path);
    }
}

TEST(Cache, KeepsWithinItsCostByEvictingTheLeastRecentlyUsed)
{
    Cache<std::string, int> cache(100);
    cache.setObject("a", std::make_shared<int>(1), 40);
    cache.setObject("b", std::make_shared<int>(2), 40);
    ASSERT_TRUE(cache.objectForKey("a")); // a is now more recent than b
    // The costs would reach 120, past the limit of 100, so b, the least recently used, is evicted
    // and 80 remains.
    cache.setObject("c", std::make_shared<int>(3), 40);
    EXPECT_TRUE(cache.objectForKey("a"));
    EXPECT_FALSE(cache.objectForKey("b"));
    EXPECT_TRUE(cache.objectForKey("c"));
    EXPECT_EQ(cache.totalCost(), 80u);

    cache.setObject("a", std::make_shared<int>(4), 10); // replacing updates the cost
    EXPECT_EQ(cache.totalCost(), 50u);
    // An object costing more than the whole limit is not stored at all.
    cache.setObject("huge", std::make_shared<int>(5), 101);
    EXPECT_FALSE(cache.objectForKey("huge"));
    EXPECT_EQ(cache.totalCost(), 50u) << "an object beyond the limit evicts nothing";
    cache.removeAllObjects();
    EXPECT_EQ(cache.totalCost(), 0u);
}
