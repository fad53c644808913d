// Writing a PNG (what `screenshot PATH` does) replaces a regular file only,
// and a write that fails leaves the old file and nothing beside it.
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace {

// Blocks of many colours, so that its PNG is far larger than the room a full disk leaves.
std::shared_ptr<const Image> picture()
{
    return Image::render({ 320, 200 }, 2, [](GraphicsContext& g) {
        unsigned seed = 7;
        for (int y = 0; y < 200; y += 4)
            for (int x = 0; x < 320; x += 4) {
                seed = seed * 1103515245 + 12345;
                g.setFillColor(
                    Color::rgb((seed >> 8 & 255) / 255.0, (seed >> 16 & 255) / 255.0, (seed >> 24) / 255.0, 1));
                g.fillRect(Rect(x, y, 4, 4));
            }
    });
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// In a child process: writes `image` over `target` with room for 512 bytes.
// 0 when the write failed, kept the old file and left nothing beside it.
int writeOnAFullDisk(const Image& image, const fs::path& target)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit { 512, 512 };
    setrlimit(RLIMIT_FSIZE, &limit);
    bool failed = image.writePNG(target.string()).isError();
    bool kept = contents(target) == "the shot before";
    bool alone = namesIn(target.parent_path()) == std::vector<std::string> { target.filename().string() };
    return (failed ? 0 : 1) | (kept ? 0 : 2) | (alone ? 0 : 4);
}

} // namespace

TEST(ImageFile, OnlyARegularFileIsReplacedAndWhatElseStandsThereIsLeftAsItWas)
{
    TestEnvironment env;
    auto image = picture();
    auto folder = env.home() / "shots";
    fs::create_directories(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // A device node of our own (the null device's numbers); only where the test may make one.
    bool device = ::mknod((folder / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    fs::create_directory_symlink(folder / "folder", folder / "link-to-folder");
    fs::create_symlink(folder / "fifo", folder / "link-to-fifo");
    fs::create_symlink(folder / "nowhere", folder / "dangling-link");

    struct Case {
        const char* name;
        fs::file_type kind;
    } refused[] = {
        { "folder", fs::file_type::directory },
        { "fifo", fs::file_type::fifo },
        { "device", fs::file_type::character },
        { "link-to-folder", fs::file_type::symlink },
        { "link-to-fifo", fs::file_type::symlink },
        { "dangling-link", fs::file_type::symlink },
    };
    for (auto& c : refused) {
        if (std::string(c.name) == "device" && !device)
            continue;
        auto path = folder / c.name;
        auto written = image->writePNG(path.string());
        EXPECT_TRUE(written.isError()) << c.name;
        EXPECT_EQ(fs::symlink_status(path).type(), c.kind) << c.name << " was replaced";
    }
    EXPECT_TRUE(fs::is_empty(folder / "folder"));
    if (!device)
        std::printf("no device node could be made here (not root): that case was left out\n");

    // A regular file is replaced; a link to one keeps pointing at it, and the file gets the picture.
    std::ofstream(folder / "old.png") << "old";
    fs::create_symlink(folder / "old.png", folder / "latest.png");
    ASSERT_FALSE(image->writePNG((folder / "latest.png").string()).isError());
    EXPECT_TRUE(fs::is_symlink(folder / "latest.png"));
    auto back = Image::fromFile((folder / "old.png").string());
    ASSERT_FALSE(back.isError());
    EXPECT_EQ((*back)->pixelWidth(), 640) << "the picture, not the old text";
    ASSERT_FALSE(image->writePNG((folder / "new.png").string()).isError());
    EXPECT_FALSE(Image::fromFile((folder / "new.png").string()).isError());

    // Nothing was left beside the targets.
    std::vector<std::string> expected { "dangling-link", "fifo", "folder", "latest.png", "link-to-fifo",
        "link-to-folder", "new.png", "old.png" };
    if (device)
        expected.insert(expected.begin() + 1, "device");
    EXPECT_EQ(namesIn(folder), expected);
}

// A disk that fills while the picture is written: a file-size limit in a child
// process makes the write fail as a full disk does.
TEST(ImageFile, AFailedWriteKeepsTheOldFileAndLeavesNothingBeside)
{
    TestEnvironment env;
    auto image = picture();
    auto folder = env.home() / "shots";
    fs::create_directories(folder);
    auto target = folder / "shot.png";
    std::ofstream(target) << "the shot before";

    // What the write left is looked at in the child too, as death tests may run the test anew there.
    EXPECT_EXIT(std::_Exit(writeOnAFullDisk(*image, target)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(contents(target), "the shot before");
}
