/*
 * Tests two launcher pieces. LauncherShortcuts, reached through shared(), writes a desktop entry
 * with one action per shortcut. SingleInstance listens on a Unix socket so that a later launch can
 * hand a newline-ended identifier to the running instance. Raw sockets play the misbehaving peers:
 * too long, unterminated, slow or silent. The last test resets the shared LauncherShortcuts with
 * configure({}).
 */
#include "platform/system/LauncherShortcuts.h"
#include "platform/system/SingleInstance.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
ShortcutItem preset(const std::string& title, const std::string& id)
{
    // Builds a shortcut of the preset type that carries id under the same identifier key the tests
    // pass to configure.
    return { "QVMShortcutTypePreset", title, "", ValueDictionary { { "QVMShortcutInfoPresetIdentifierKey", id } } };
}
}

TEST(LauncherShortcuts, DesktopEntryQuotesEverythingFromOutside)
{
    TestEnvironment env;
    auto& shortcuts = LauncherShortcuts::shared();
    auto path = (env.home() / "apps" / "skelliper.desktop").string();
    // The executable path holds a space and the extra arguments come before --shortcut, so each
    // one must come out quoted.
    shortcuts.configure({ path, "/opt/skelliper bin/skelliper", "QVMShortcutInfoPresetIdentifierKey", { "--home", "/h" } });
    // The second title holds a newline and %f. The second id holds quotes, a dollar sign,
    // backquotes and a percent sign. The third item has no id.
    auto result = shortcuts.setShortcutItems({
        preset("Default settings", "QVMSettingsDefaultSettingsRealmIdentifier"),
        preset("Night\nshoot %f", "id\"; rm -rf ~ $HOME `x` 100%"),
        { "QVMShortcutTypePreset", "No id", "", ValueDictionary {} },
    });
    ASSERT_FALSE(result.isError());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto entry = text.str();
    EXPECT_EQ(entry, shortcuts.desktopEntry());
    // There are only two actions, because the item without an id is left out entirely.
    EXPECT_NE(entry.find("Actions=shortcut0;shortcut1;\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/opt/skelliper bin/skelliper\" \"--home\" \"/h\" --shortcut "
                         "\"QVMSettingsDefaultSettingsRealmIdentifier\"\n"),
        std::string::npos);
    // A newline in Name is written as backslash and n, and %f in a name is left as it is.
    EXPECT_NE(entry.find("Name=Night\\nshoot %f\n"), std::string::npos);
    // Inside the quoted argument, each quote, dollar sign and backquote gets a doubled backslash
    // before it, and % is doubled. For example, $HOME is written as \\$HOME.
    EXPECT_NE(entry.find("--shortcut \"id\\\\\"; rm -rf ~ \\\\$HOME \\\\`x\\\\` 100%%\"\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("No id"), std::string::npos);
}

TEST(SingleInstance, HandsAShortcutToTheRunningInstance)
{
    TestEnvironment env;
    auto path = SingleInstance::defaultSocketPath(env.home().string());
    std::vector<std::string> received;
    auto first = SingleInstance::listen(path, [&](const std::string& id) { received.push_back(id); });
    ASSERT_FALSE(first.isError()) << first.error().description();
    // A second listener on the same path must fail while the first is open.
    EXPECT_TRUE(SingleInstance::listen(path, [](auto&) { }).isError());

    ASSERT_FALSE(SingleInstance::send(path, "preset-1").isError());
    ASSERT_TRUE(env.waitUntilReal([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], "preset-1");

    // A message too long, without its end, or with control characters never arrives.
    for (std::string raw : { std::string(400, 'a') + "\n", std::string("no end"), std::string("a\x01" "b\n"),
             std::string("\xff\xfe\n") }) {
        // Each raw message breaks one rule. Closing right after sending makes the listener see the
        // end of the stream.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        // defaultSocketPath stays under 100 bytes, as a later test checks, so the path fits in
        // sun_path.
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
    // A good message after the bad ones still arrives, and received grows by exactly one.
    ASSERT_FALSE(SingleInstance::send(path, "preset-2").isError());
    EXPECT_TRUE(env.waitUntilReal([&] { return received.size() == 2; }));
    EXPECT_EQ(received.back(), "preset-2");
}

TEST(SingleInstance, StaleSocketIsReplacedAndIdentifiersAreChecked)
{
    TestEnvironment env;
    auto path = SingleInstance::defaultSocketPath(env.home().string());
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        // Binding without listening leaves a socket file that nothing accepts on, so send below
        // fails and listen has to replace it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd); // left behind as a crashed instance would
    }
    EXPECT_TRUE(SingleInstance::send(path, "x").isError());
    auto instance = SingleInstance::listen(path, [](auto&) { });
    EXPECT_FALSE(instance.isError());

    struct Case {
        std::string id;
        bool ok;
    };
    // Accepted are plain ASCII and accented UTF-8. Rejected are the empty string, a 257-byte
    // string, a string with a tab, and three byte sequences that are not well-formed UTF-8.
    for (auto& c : std::vector<Case> { { "QVMSettingsCurrentSettingsRealmIdentifier", true }, { "Réglages", true },
             { "", false }, { std::string(257, 'a'), false }, { "tab\there", false }, { "\xc0\xaf", false },
             { "\xed\xa0\x80", false }, { "\xe2\x82", false } })
        EXPECT_EQ(SingleInstance::isAcceptableIdentifier(c.id), c.ok) << c.id;
}

TEST(SingleInstance, TheSocketHasAShortStableNameAndFailuresSayWhatFailed)
{
    TestEnvironment env;
    // A home far longer than a socket address holds still gets a usable socket.
    auto deep = env.home() / std::string(120, 'h') / std::string(120, 'o');
    std::filesystem::create_directories(deep);
    auto path = SingleInstance::defaultSocketPath(deep.string());
    // A very long home still yields a short name that fits in a socket address.
    EXPECT_LT(path.size(), 100u) << path;
    // The name follows the home as a path, not its spelling: a trailing "/." gives the same
    // socket, and another home gives a different one.
    EXPECT_EQ(path, SingleInstance::defaultSocketPath(deep.string() + "/."));
    EXPECT_NE(path, SingleInstance::defaultSocketPath(env.home().string()));
    {
        auto instance = SingleInstance::listen(path, [](auto&) { });
        ASSERT_FALSE(instance.isError()) << instance.error().description();
        auto second = SingleInstance::listen(path, [](auto&) { });
        ASSERT_TRUE(second.isError());
        EXPECT_EQ(second.error().code, SingleInstance::AlreadyRunning);
    }

    // Not "already running" when nothing runs.
    auto blocked = (env.home() / "blocked.sock").string();
    std::filesystem::create_directories(blocked);
    auto folderInTheWay = SingleInstance::listen(blocked, [](auto&) { });
    ASSERT_TRUE(folderInTheWay.isError());
    // A folder at the socket path is reported as a different error that names the path, and the
    // folder is not removed.
    EXPECT_NE(folderInTheWay.error().code, SingleInstance::AlreadyRunning);
    EXPECT_NE(folderInTheWay.error().localizedDescription.find(blocked), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(blocked)) << "left alone";

    // A missing parent folder is also reported as something other than AlreadyRunning.
    auto missing = SingleInstance::listen((env.home() / "no-such-folder" / "x.sock").string(), [](auto&) { });
    ASSERT_TRUE(missing.isError());
    EXPECT_NE(missing.error().code, SingleInstance::AlreadyRunning);
}

namespace {
// A raw peer of the instance socket that does not block when the listener is behind.
int connectPeer(const std::string& path)
{
    // The socket is non-blocking, so a connect that cannot complete fails at once. On failure the
    // socket is closed and -1 is returned.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool hungUp(int fd)
{
    char byte;
    // This is true only when recv reads the end of the stream, meaning the listener closed the
    // connection. Pending data or EAGAIN gives false.
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}
}

TEST(SingleInstance, SlowAndSilentPeersNeitherHoldBackAShortcutNorStayForever)
{
    TestEnvironment env;
    auto path = SingleInstance::defaultSocketPath(env.home().string());
    std::vector<std::string> received;
    auto instance = SingleInstance::listen(path, [&](const std::string& id) { received.push_back(id); });
    ASSERT_FALSE(instance.isError()) << instance.error().description();

    // One peer sends a byte now and then, a dozen send nothing, then a whole shortcut comes.
    int dripping = connectPeer(path);
    ASSERT_GE(dripping, 0);
    std::vector<int> idle;
    for (int n = 0; n < 12; ++n) {
        // Peers that cannot connect are dropped, so idle may hold fewer than twelve.
        if (int fd = connectPeer(path); fd >= 0)
            idle.push_back(fd);
    }
    int sender = connectPeer(path);
    ASSERT_GE(sender, 0) << "the listener takes connections while others are open";
    // The whole line goes in one send and the socket closes at once, so the shortcut is complete
    // before any dripping starts.
    ASSERT_EQ(::send(sender, "preset-1\n", 9, MSG_NOSIGNAL), 9);
    ::close(sender);

    auto lastDrip = std::chrono::steady_clock::time_point {};
    bool dripperCut = false;
    // Sends at most one byte every 300 ms. Once a send fails or the peer reads end of stream,
    // dripperCut stays true and drip does nothing more.
    auto drip = [&] {
        if (dripperCut || std::chrono::steady_clock::now() - lastDrip < std::chrono::milliseconds(300))
            return;
        lastDrip = std::chrono::steady_clock::now();
        dripperCut = ::send(dripping, "p", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1 || hungUp(dripping);
    };
    ASSERT_TRUE(env.waitUntilReal([&] {
        drip();
        return !received.empty();
    }));
    EXPECT_EQ(received, std::vector<std::string> { "preset-1" });
    EXPECT_FALSE(dripperCut) << "the shortcut came while the slow peer was still being read";

    // The slow peer is cut off however often it sends, and the silent ones too.
    EXPECT_TRUE(env.waitUntilReal([&] {
        drip();
        return dripperCut;
    }));
    // The silent peers must also be closed by the listener, even though they never send anything.
    EXPECT_TRUE(env.waitUntilReal([&] { return std::all_of(idle.begin(), idle.end(), hungUp); }));
    for (int fd : idle)
        ::close(fd);
    ::close(dripping);
    // Neither the dripped bytes nor the idle peers produced a second identifier.
    EXPECT_EQ(received.size(), 1u);
}

TEST(LauncherShortcuts, AScratchHomeWritesNoDesktopEntry)
{
    TestEnvironment env;
    auto file = env.home() / "applications" / "skelliper.desktop";
    LauncherShortcuts::Configuration configuration;
    configuration.desktopFilePath = file.string();
    configuration.executable = "/usr/bin/skelliper";
    configuration.identifierKey = "QVMShortcutInfoPresetIdentifierKey";
    // With publishes false, the items are kept in memory but the desktop file is never written.
    configuration.publishes = false;
    LauncherShortcuts::shared().configure(configuration);
    ASSERT_FALSE(LauncherShortcuts::shared().setShortcutItems({ preset("Night", "n") }).isError());
    EXPECT_EQ(LauncherShortcuts::shared().shortcutItems().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Resets the shared instance so this configuration does not carry into other tests.
    LauncherShortcuts::shared().configure({});
}
