/*
 * Checks what a recorded clip reports and does. This covers the display texts for sizes, bit
 * rates, resolution, aspect ratio, codec, colour space and sample rate, read from movies made by
 * ffmpeg. It also covers paths derived from the fixture's clip and thumbnail folders, deletion and
 * its notification, and the folder listing with the place of the call-to-review placeholder in it.
 * Thumbnails made by ThumbnailProcessingOperation are tested for cancelled, rotated, audio-only
 * and two-track movies, and for readings whose verdict came late. Several tests run the operation
 * on another thread and then drain the main queue, since a finished picture reaches its view
 * through that queue.
 */
#include "app/library/CallToReviewPlaceholderClip.h"
#include "app/library/RecordedClip.h"
#include "app/library/RecordedClipsList.h"
#include "app/library/ThumbnailProcessingOperation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/ImageView.h"
#include "tests/app/library/LibraryFixture.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessTable.h"

#include <csignal>
#include <cstdio>
#include <iterator>
#include <thread>

using RecordedClipTests = LibraryFixture;

TEST_F(RecordedClipTests, DisplayTextsOfSizesAndBitRates)
{
    // Sizes use decimal steps: 500 bytes is 0.5 KB, 999999 stays in KB and rounds to 1000.0,
    // 1000000 is the first 1.0 MB, and 1.5e9 bytes is 1.5 GB.
    struct SizeCase {
        std::int64_t bytes;
        const char* size;
        const char* units;
    };
    for (auto c : { SizeCase { 500, "0.5", "KB" }, SizeCase { 999999, "1000.0", "KB" }, SizeCase { 1000000, "1.0", "MB" },
             SizeCase { 1500000000, "1.5", "GB" } }) {
        auto info = RecordedClip::displayFileSizeInfoFromBytes(c.bytes);
        EXPECT_EQ(info["size"], c.size) << c.bytes;
        EXPECT_EQ(info["units"], c.units) << c.bytes;
    }
    struct RateCase {
        float bits;
        const char* value;
        const char* units;
    };
    // Bit rates round to whole numbers in their unit: 12.6 million bits per second reads 13 Mbps,
    // while exactly one million stays at 1000 Kbps, so Mbps starts only above it.
    for (auto c : { RateCase { 12600000, "13", "Mbps" }, RateCase { 800000, "800", "Kbps" }, RateCase { 900, "900", "bps" },
             RateCase { 1000000, "1000", "Kbps" } }) {
        EXPECT_EQ(RecordedClip::bitRateDisplayValueForBitRate(c.bits), c.value) << c.bits;
        EXPECT_EQ(RecordedClip::bitRateDisplayUnitsForBitRate(c.bits), c.units) << c.bits;
    }
}

TEST_F(RecordedClipTests, MediaFactsOfMoviesMadeByFFmpeg)
{
    // Each case pairs the ffmpeg settings with the texts expected. The aspect ratio is given as a
    // known ratio where it fits (1920x1080 is 16:9) and otherwise against 1: 2048/858 gives
    // 2.39:1, and upright 1920/1080 gives 1:1.78.
    struct Case {
        const char* name;
        TestMovieSpec spec;
        const char* resolution;
        const char* ratio;
        const char* codec;
        const char* colorSpace;
        const char* sampleRate;
    };
    // A clip with no audio (toneHz empty) reads a sample rate of "0", and 48000 and 44100 Hz read
    // "48.0" and "44.1"; colour primaries bt709 read "sRGB", bt2020 read "BT 2020", and none gives
    // an empty text.
    Case cases[] = {
        { "hd.mov", { .width = 1920, .height = 1080, .seconds = 0.5, .colorPrimaries = "bt709" }, "1920x1080", "16:9",
            "H264", "sRGB", "48.0" },
        { "tv.mov", { .width = 1440, .height = 1080, .seconds = 0.5, .toneHz = {} }, "1440x1080", "4:3", "H264", "",
            "0" },
        { "tall.mov", { .width = 1080, .height = 1920, .seconds = 0.5, .sampleRate = 44100 }, "1080x1920", "1:1.78",
            "H264", "", "44.1" },
        { "scope.mov",
            { .width = 2048, .height = 858, .seconds = 0.5, .videoCodec = "libx265", .colorPrimaries = "bt2020" },
            "2048x858", "2.39:1", "HEVC", "BT 2020", "48.0" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = clip(c.name, c.spec);
        auto recorded = RecordedClip::createWithFileURL(path, nullptr);
        EXPECT_EQ(recorded->displayResolution(), c.resolution);
        EXPECT_EQ(recorded->displayAspectRatio(), c.ratio);
        EXPECT_EQ(recorded->videoCodecDescription(), c.codec);
        EXPECT_EQ(recorded->colorSpaceDescription(), c.colorSpace);
        EXPECT_EQ(recorded->displayAudioSampleRate(), c.sampleRate);
        // Every case uses the default 30 fps and lasts half a second, which is shown as
        // "00:00:00".
        EXPECT_EQ(recorded->displayFrameRate(), "30");
        EXPECT_EQ(recorded->displayDuration(), "00:00:00");
        EXPECT_FALSE(recorded->isLongerThanOneHour());
        EXPECT_GT(recorded->fileByteSize(), 0u);
        EXPECT_TRUE(recorded->creationDate().has_value());
    }
}

TEST_F(RecordedClipTests, UnreadableFilesGiveEmptyFactsAndMissingFilesNoAttributes)
{
    // A file holding plain text under a clip's name cannot be read as a movie: all its facts come
    // out zero or empty, and its verdict is Damaged.
    auto broken = (clipsFolder / "2026-01-01-10-00-00.mov").string();
    std::ofstream(broken) << "garbage";
    auto clip = RecordedClip::createWithFileURL(broken, nullptr);
    EXPECT_EQ(clip->duration(), 0);
    EXPECT_EQ(clip->recordedFrameRate(), 0);
    EXPECT_EQ(clip->displayVideoBitRate(), "0");
    EXPECT_EQ(clip->displayResolution(), "");
    EXPECT_EQ(clip->videoCodecDescription(), "");
    EXPECT_EQ(clip->displayAspectRatio(), "");
    EXPECT_EQ(clip->refusal(), MovieVerdict::Damaged);

    // A clip for a path that does not exist has no size or date, and asking for its asset leaves
    // no refusal, which tells a missing file apart from a damaged one.
    auto missing = RecordedClip::createWithFileURL((clipsFolder / "gone.mov").string(), nullptr);
    EXPECT_EQ(missing->displayFileSize(), "0.0");
    EXPECT_EQ(missing->displayFileSizeUnits(), "KB");
    EXPECT_FALSE(missing->creationDate().has_value());
    missing->asset();
    EXPECT_FALSE(missing->refusal()) << "a file that is not there is not a damaged one";
}

TEST_F(RecordedClipTests, PathsAndThePlaceholder)
{
    // createWithFileName resolves the name in the fixture's folders; the thumbnail path keeps the
    // whole movie name and adds .png.
    auto clip = RecordedClip::createWithFileName("2026-12-14-19-00-00.mov", {}, nullptr);
    EXPECT_EQ(*clip->filePath(), (clipsFolder / "2026-12-14-19-00-00.mov").string());
    EXPECT_EQ(*clip->thumbnailPath(), (thumbsFolder / "2026-12-14-19-00-00.mov.png").string());
    EXPECT_FALSE(clip->isPlaceholder());

    // The placeholder has no file and no thumbnail, yet deleting it succeeds and posts the delete
    // notification once, with itself as the sender.
    auto placeholder = CallToReviewPlaceholderClip::create();
    EXPECT_TRUE(placeholder->isPlaceholder());
    EXPECT_FALSE(placeholder->filePath());
    EXPECT_FALSE(placeholder->thumbnailURL());
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        QVMDidDeleteClipNotification, placeholder, [&](const Notification&) { ++posted; });
    EXPECT_FALSE(placeholder->deleteClip().isError());
    EXPECT_EQ(posted, 1);
}

TEST_F(RecordedClipTests, DeletingRemovesMovieAndThumbnailAndKeepsWhatCannotBeRemoved)
{
    auto path = clip("2026-12-14-19-00-01.mov", { .seconds = 0.3 });
    auto recorded = RecordedClip::createWithFileURL(path, nullptr);
    // A thumbnail file is written at the clip's thumbnail path, so that deletion has one to
    // remove.
    std::ofstream(*recorded->thumbnailPath()) << "png";
    std::vector<std::shared_ptr<RecordedClip>> deleted;
    // An empty sender makes the observer receive the notification for any clip, and it collects
    // each deleted object.
    auto token = NotificationCenter::defaultCenter().addObserver(QVMDidDeleteClipNotification, {},
        [&](const Notification& n) { deleted.push_back(n.object.object<RecordedClip>()); });
    EXPECT_FALSE(recorded->deleteClip().isError());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(*recorded->thumbnailPath()));
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], recorded);

    // Already gone: deleted as far as anyone can tell.
    EXPECT_FALSE(recorded->deleteClip().isError());
    EXPECT_EQ(deleted.size(), 2u);

    // A movie that cannot be removed (here a folder in its place) stays, and nothing is posted.
    auto stuck = clipsFolder / "2026-12-14-19-00-02.mov";
    std::filesystem::create_directories(stuck / "inside");
    auto stuckClip = RecordedClip::createWithFileURL(stuck.string(), nullptr);
    // A non-empty folder in the movie's place cannot be removed, so deleteClip returns an error,
    // the folder stays and no notification is added.
    auto result = stuckClip->deleteClip();
    EXPECT_TRUE(result.isError());
    EXPECT_TRUE(std::filesystem::exists(stuck));
    EXPECT_EQ(deleted.size(), 2u);
}

TEST_F(RecordedClipTests, ListingKeepsFinishedMoviesNewestFirst)
{
    // The ages make the .MOV file newer than the .mov one; the unprocessed movie is newer still
    // but is left out, and so are the hidden file, the text file and the folder named like a
    // movie.
    clip("2026-12-14-10-00-00.mov", { .seconds = 0.2 }, 300);
    clip("2026-12-14-11-00-00.MOV", { .seconds = 0.2 }, 200);
    clip("2026-12-14-12-00-00.unprocessed.mov", { .seconds = 0.2 }, 100);
    std::ofstream(clipsFolder / ".hidden.mov") << "x";
    std::ofstream(clipsFolder / "notes.txt") << "x";
    std::filesystem::create_directories(clipsFolder / "folder.mov");
    auto clips = RecordedClipsList::clipsInFolder(clipsFolder.string(), nullptr);
    // Only the two finished movies remain, the upper-case extension included, ordered newest
    // first.
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(*clips[0]->name(), "2026-12-14-11-00-00.MOV");
    EXPECT_EQ(*clips[1]->name(), "2026-12-14-10-00-00.mov");
}

TEST_F(RecordedClipTests, PlaceholderGoesFourthOnlyPastFourEntries)
{
    // With 4 clips no placeholder is added; with 5 it goes in at index 3, making 6 entries.
    for (std::size_t count : { 4u, 5u }) {
        std::vector<std::shared_ptr<RecordedClip>> clips;
        for (std::size_t i = 0; i < count; ++i)
            clips.push_back(RecordedClip::createWithFileName("c" + std::to_string(i) + ".mov", {}, nullptr));
        RecordedClipsList::insertCallToReviewPlaceholder(clips, true);
        if (count == 4) {
            EXPECT_EQ(clips.size(), 4u);
        } else {
            ASSERT_EQ(clips.size(), 6u);
            EXPECT_TRUE(clips[3]->isPlaceholder());
        }
    }
    std::vector<std::shared_ptr<RecordedClip>> five(5, RecordedClip::createWithFileName("c.mov", {}, nullptr));
    // With the flag false nothing is added, even past four entries.
    RecordedClipsList::insertCallToReviewPlaceholder(five, false);
    EXPECT_EQ(five.size(), 5u);
}

TEST_F(RecordedClipTests, ThumbnailIsSixHundredPixelsHighAtScaleTwoAndWrittenOnce)
{
    auto path = clip("2026-12-14-19-00-03.mov", { .width = 1920, .height = 1080, .seconds = 0.4 });
    auto queue = OperationQueue::create("thumbs", 1);
    // This clip is given its own operation queue, unlike the others here, which pass nullptr.
    auto recorded = RecordedClip::createWithFileURL(path, queue);
    auto view = ImageView::create(Rect {});
    auto operation = recorded->applyThumbnailToImageView(view);
    ASSERT_TRUE(env.runUntil([&] { return view->image() != nullptr; }));
    // A 1920x1080 movie thumbnailed to 600 pixels high keeps its ratio, 1920·600/1080 ≈ 1067
    // pixels wide; at the fixture's scale of 2 the image measures about 533.3 by 300 points.
    EXPECT_NEAR(view->image()->size().width, 533.3, 0.5);
    EXPECT_NEAR(view->image()->size().height, 300, 0.01);
    auto png = Image::fromFile(*recorded->thumbnailPath());
    ASSERT_FALSE(png.isError());
    EXPECT_EQ(png.value()->pixelHeight(), 600);
    EXPECT_NEAR(png.value()->pixelWidth(), 1067, 1);
}

// A first reading that came to no verdict (its reader said nothing) leaves
// no thumbnail behind for good: the thumbnail asks for the verdict again,
// whether the details' reading or its own was cut short.
TEST_F(RecordedClipTests, AThumbnailIsMadeOnceTheVerdictComesAfterAReadingCutShort)
{
    auto recorded = RecordedClip::createWithFileURL(clip("2026-12-14-19-02-00.mov", { .seconds = 0.3 }), nullptr);
    // openUnchecked leaves the verdict at NotChecked; makeThumbnail must ask for the verdict again
    // rather than treat that result as final, and afterwards the asset is available too.
    openUnchecked(*recorded);
    auto picture = ThumbnailProcessingOperation::makeThumbnail(*recorded);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelHeight(), 600);
    EXPECT_TRUE(recorded->asset());

    // The thumbnail's own reading is the one cut short: its judging child is
    // killed (a clip that takes seconds to judge, so it is caught at it).
    auto slow = (clipsFolder / "2026-12-14-19-02-01.mov").string();
    std::string messages;
    // writeTrimmedLongGroupMovie makes a clip slow enough to judge that its reader child can be
    // caught while it runs.
    ASSERT_TRUE(writeTrimmedLongGroupMovie(slow, &messages)) << messages;
    auto first = RecordedClip::createWithFileURL(slow, nullptr);
    std::shared_ptr<const Image> made;
    // The thumbnail is made on another thread while this thread looks for the judging child.
    std::thread making([&] { made = ThumbnailProcessingOperation::makeThumbnail(*first); });
    pid_t child = -1;
    // Polls up to 20000 times, 200 µs apart (about 4 s), for a running child of the gate's reader
    // program in this process's group.
    for (int i = 0; i < 20000 && child <= 0; ++i) {
        child = runningChildInGroup(::getpid(), MovieReadingGate::shared().readerProcessForTesting());
        if (child <= 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GT(child, 0) << "no judging child was caught";
    if (child > 0)
        ::kill(child, SIGKILL);
    // The thread is joined even when no child was caught, so made is read only after the thread
    // has ended.
    making.join();
    EXPECT_TRUE(made);
    EXPECT_TRUE(first->asset());
}

TEST_F(RecordedClipTests, ACancelledThumbnailNeverReachesItsView)
{
    auto path = clip("2026-12-14-19-00-04.mov", { .seconds = 0.3 });
    auto recorded = RecordedClip::createWithFileURL(path, nullptr);
    auto view = ImageView::create(Rect {});
    auto operation = ThumbnailProcessingOperation::create(recorded, view);
    // The operation finishes its work, then is cancelled before the main queue shows the picture.
    std::thread worker([&] { operation->start(); });
    worker.join();
    operation->cancel();
    env.runUntilIdle();
    EXPECT_EQ(view->image(), nullptr);
    // The file was still written, so the next request finds it.
    EXPECT_TRUE(std::filesystem::exists(*recorded->thumbnailPath()));

    // An empty video codec gives an audio-only movie, for which no thumbnail is made.
    auto audioOnly = clip("2026-12-14-19-00-05.mov", { .seconds = 0.3, .videoCodec = "" });
    auto silentPicture = ThumbnailProcessingOperation::makeThumbnail(*RecordedClip::createWithFileURL(audioOnly, nullptr));
    EXPECT_EQ(silentPicture, nullptr);
}

// A clip takes its folders when it is made: a worker that runs after the
// folders the app answers from have gone (the app ending while thumbnails
// are made) still reads the movie and writes the thumbnail where the clip is.
TEST_F(RecordedClipTests, AWorkerFindsTheClipInTheFoldersItWasMadeIn)
{
    auto path = clip("2026-12-14-19-00-06.mov", { .seconds = 0.3 });
    auto recorded = RecordedClip::createWithFileURL(path, nullptr);
    auto elsewhere = env.home() / "elsewhere";
    // The folders are switched after the clip is made; the operation must still use the folders
    // the clip took when it was created.
    RecordedClip::setFoldersForTesting(RecordedClipFolders { elsewhere.string(), (elsewhere / "thumbs").string() });
    auto operation = ThumbnailProcessingOperation::create(recorded, ImageView::create(Rect {}));
    std::thread([&] { operation->start(); }).join();
    EXPECT_TRUE(std::filesystem::exists(thumbsFolder / "2026-12-14-19-00-06.mov.png"));
    // The new folders are never created, which shows that the worker did not touch them.
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    EXPECT_EQ(recorded->filePath(), path);
}

// A clip whose track turns its picture (a phone held upright) gets a standing
// thumbnail, as ffmpeg shows it, and its details give the size it stands at.
TEST_F(RecordedClipTests, ATurnedClipsThumbnailStandsAsFFmpegShowsIt)
{
    for (int rotation : { 90, 270 }) {
        SCOPED_TRACE(rotation);
        auto path = clip("2026-12-14-19-01-" + std::to_string(rotation) + ".mov",
            { .width = 320, .height = 240, .seconds = 0.3, .toneHz = {}, .rotation = rotation });
        auto recorded = RecordedClip::createWithFileURL(path, nullptr);
        auto picture = ThumbnailProcessingOperation::makeThumbnail(*recorded);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixelHeight(), 600);
        // A 320x240 picture turned by 90 or 270 degrees stands 240 wide and 320 high; at 600
        // pixels high it is 600·240/320 = 450 wide.
        EXPECT_EQ(picture->pixelWidth(), 450);
        // Both turns give the same size, so only a comparison of content with ffmpeg's own picture
        // at 1/30 s, scaled to 450x600, shows that the turn goes the same way.
        double difference = differenceFromFFmpegPicture(path, 1.0 / 30, 450, 600, picture->data(), picture->stride());
        EXPECT_GE(difference, 0);
        EXPECT_LT(difference, 12);
        // The details swap the sides too, giving 240x320 and 320/240 ≈ 1:1.33.
        EXPECT_EQ(recorded->displayResolution(), "240x320");
        EXPECT_EQ(recorded->displayAspectRatio(), "1:1.33");
    }
}

namespace {

// A clip made by ffmpeg with `arguments` before its name; false (and why) when it fails.
bool ffmpegClip(const std::string& path, std::vector<std::string> arguments, std::string& why)
{
    // -loglevel error limits standard error to errors, which become the reason given; -y
    // overwrites an earlier file, and the output path goes last, after the caller's arguments.
    std::vector<std::string> command { "/usr/bin/ffmpeg", "-loglevel", "error", "-y" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back(path);
    // Runs ffmpeg with a limit of 60; any non-zero exit status counts as a failure.
    auto run = runProgram(command, 60);
    why = run.standardError;
    return run.status == 0;
}

}

// The codecs of clips from elsewhere by the names their makers give them,
// where the tag alone would say "apch" or "hev1".
TEST_F(RecordedClipTests, CodecsAreNamedNotTagged)
{
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        const char* description;
    };
    // The hev1 and hvc1 tags both name HEVC; prores_ks profile 3 names ProRes 422 HQ and profile 4
    // names ProRes 4444, each with a 10-bit pixel format of its chroma layout.
    const Case cases[] = {
        { "hev1.mov", { "-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hev1" }, "HEVC" },
        { "hvc1.mov", { "-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hvc1" }, "HEVC" },
        { "hq.mov", { "-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le" }, "ProRes 422 HQ" },
        { "4444.mov", { "-c:v", "prores_ks", "-profile:v", "4", "-pix_fmt", "yuv444p10le" }, "ProRes 4444" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = (clipsFolder / c.name).string();
        // Every case starts from the same 0.2 s test pattern at 320x240 and adds only its codec
        // arguments.
        std::vector<std::string> arguments { "-f", "lavfi", "-i", "testsrc=s=320x240:r=30", "-t", "0.2" };
        arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
        std::string why;
        // An ffmpeg built without the encoder cannot write that case; it is reported in gtest's
        // skipped style and the loop goes on, without failing the test.
        if (!ffmpegClip(path, arguments, why)) {
            std::printf("[  SKIPPED ] %s: this ffmpeg cannot write it: %s\n", c.name, why.c_str());
            continue;
        }
        EXPECT_EQ(RecordedClip::createWithFileURL(path, nullptr)->videoCodecDescription(), c.description);
    }
}

// With two picture tracks, a small one first and one declaring the largest
// picture second, the details describe the first: the one judged, played
// and made a thumbnail of.
TEST_F(RecordedClipTests, TheDetailsDescribeThePictureTrackThatIsPlayed)
{
    auto path = (clipsFolder / "two-tracks.mov").string();
    std::string why;
    // Both inputs are mapped into one file, so it holds a 320x240 track followed by a 160x120 one.
    ASSERT_TRUE(ffmpegClip(path,
        { "-f", "lavfi", "-i", "testsrc=s=320x240:r=30", "-f", "lavfi", "-i", "testsrc=s=160x120:r=30", "-map", "0",
            "-map", "1", "-t", "0.3", "-c:v", "libx264", "-pix_fmt", "yuv420p" },
        why))
        << why;
    // The second track's sample description declares 16384x16384 (width and
    // height lie 32 bytes into its entry).
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto first = bytes.find("avc1");
    // The first avc1 tag belongs to the first track's entry; searching past it finds the second
    // track's entry.
    auto second = bytes.find("avc1", first + 4);
    ASSERT_NE(second, std::string::npos);
    const char largest[] = { 0x40, 0x00, 0x40, 0x00 };
    // The tag sits 4 bytes after the start of its sample entry, just past the entry's size field,
    // so second - 4 is where the entry begins, and 32 bytes on are the width and height that get
    // overwritten.
    bytes.replace(second - 4 + 32, 4, largest, 4);
    // The whole file is rewritten with the patch in place.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    auto recorded = RecordedClip::createWithFileURL(path, nullptr);
    // The details still come from the first track, 320x240 and 4:3; its thumbnail at 600 pixels
    // high is 320·600/240 = 800 wide.
    EXPECT_EQ(recorded->displayResolution(), "320x240");
    EXPECT_EQ(recorded->displayAspectRatio(), "4:3");
    auto picture = ThumbnailProcessingOperation::makeThumbnail(*recorded);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 800);
    EXPECT_EQ(picture->pixelHeight(), 600);
}
