/*
 * Checks breadcrumbs. Each one becomes a line of the form "short function name line N $ message",
 * kept in an in-memory ring and appended to breadcrumbs.log in the directory given to start. Other
 * tests cover how pretty function names are shortened and how the ring stays bounded under
 * concurrent writers. Breadcrumbs is process-wide static state, so the fixture stops and clears it
 * before and after each test.
 */
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <thread>

namespace {

struct Camera {
    static void select(int camera)
    {
        // Takes a printf-style format. The expected line holds 5 and the camera number, under the
        // short name Camera::select and its source line.
        BREADCRUMB("current setting camera %li out of sync: %li", 5L, static_cast<long>(camera));
    }
};

// Splits the file on newlines and drops any text after the last one. A missing or unreadable file
// gives an empty vector.
std::vector<std::string> linesOf(const std::string& path)
{
    auto data = FileManager::readFile(path);
    std::vector<std::string> lines;
    if (!data)
        return lines;
    std::string text(data->begin(), data->end());
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

class BreadcrumbsTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_folder.string();
        Breadcrumbs::stop();
        Breadcrumbs::clear();
    }
    void TearDown() override
    {
        Breadcrumbs::stop();
        Breadcrumbs::clear();
    }
    TemporaryDirectory m_folder { "skelliper-crumbs" };
    std::string m_dir;
};

} // namespace

TEST_F(BreadcrumbsTest, LineFormAndLogFile)
{
    // Left before start, yet it appears first in both the ring and the file. Start therefore
    // writes out the lines the ring already holds.
    Breadcrumbs::leave("early", 1, "before start");
    // The log lands in the Logs subdirectory, as the later path shows.
    ASSERT_FALSE(Breadcrumbs::start(m_dir + "/Logs").isError());
    Camera::select(2);
    Breadcrumbs::leave("void SettingsManager::applyUserSettings(const Settings&, std::function<void()>) const", 42,
        "lock for configuration error x");

    auto recent = Breadcrumbs::recent();
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0], "early line 1 $ before start");
    EXPECT_TRUE(std::regex_match(
        recent[1], std::regex(R"(Camera::select line \d+ \$ current setting camera 5 out of sync: 2)")))
        << recent[1];
    EXPECT_EQ(recent[2], "SettingsManager::applyUserSettings line 42 $ lock for configuration error x");
    EXPECT_EQ(linesOf(m_dir + "/Logs/breadcrumbs.log"), recent);

    // The log is appended to across launches.
    Breadcrumbs::stop();
    ASSERT_FALSE(Breadcrumbs::start(m_dir + "/Logs").isError());
    Breadcrumbs::leave("again", 7, "second launch");
    // Three lines from the first launch plus one from the second.
    EXPECT_EQ(linesOf(m_dir + "/Logs/breadcrumbs.log").size(), 4u);
}

TEST(BreadcrumbNames, ShortFunctionNames)
{
    // Covers return types, parameters, qualifiers, a lambda suffix, the anonymous namespace, a
    // template "[with …]" suffix, operator() and a bare name.
    const std::pair<const char*, const char*> cases[] = {
        { "void Foo::bar(int)", "Foo::bar" },
        { "static std::map<int, std::string> Foo::table() const", "Foo::table" },
        { "Foo::Foo(std::shared_ptr<Bar>)", "Foo::Foo" },
        { "int main(int, char**)", "main" },
        { "void Foo::bar()::<lambda(int)>", "Foo::bar" },
        { "void {anonymous}::helper()", "helper" },
        { "T Box<T>::get() [with T = int]", "Box<T>::get" },
        { "bool Foo::operator()(int)", "Foo::operator()" },
        { "plain", "plain" },
    };
    for (const auto& [pretty, expected] : cases)
        EXPECT_EQ(Breadcrumbs::shortFunctionName(pretty), expected) << pretty;
}

TEST_F(BreadcrumbsTest, RingStaysBoundedUnderThreads)
{
    constexpr int threads = 8;
    constexpr int perThread = 500;
    constexpr size_t capacity = 64;
    // The capacity bounds only the ring; the file keeps every line.
    ASSERT_FALSE(Breadcrumbs::start(m_dir, capacity).isError());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                Breadcrumbs::leave("worker", t, format("item %d", i));
        });
    }
    for (auto& w : workers)
        w.join();

    auto recent = Breadcrumbs::recent();
    EXPECT_EQ(recent.size(), capacity);
    auto lines = linesOf(m_dir + "/breadcrumbs.log");
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * perThread));
    std::set<std::string> unique(lines.begin(), lines.end());
    EXPECT_EQ(unique.size(), lines.size());
    // A single \d is enough, because the thread index 0–7 stands in the line-number position.
    const std::regex form(R"(worker line \d \$ item \d+)");
    for (const auto& l : lines)
        ASSERT_TRUE(std::regex_match(l, form)) << l;
    // The ring holds exactly the newest lines of the file.
    EXPECT_TRUE(std::equal(recent.begin(), recent.end(), lines.end() - capacity));
}
