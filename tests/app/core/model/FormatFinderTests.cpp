/*
 * Checks FormatFinder's choice of a device format for a 1920x1080 resolution from a frame rate, a
 * codec and a colour space, using table rows that each list the candidate formats and the name
 * expected back. The formats come from fakeFormat and FakeDeviceFormat::make in ModelFakes.h, and
 * the test edits their public fields to vary the subtype and colour spaces. The file also checks
 * the per-format frame-rate bounds, ResolutionDescription's aspect ratios, and the texts of the
 * two camera function errors.
 */
#include "app/core/model/CameraFunctionError.h"
#include "app/core/model/FormatFinder.h"

#include "ModelFakes.h"

#include <gtest/gtest.h>

namespace {

std::string nameOf(const FormatFinder::Format& format)
{
    // A null format reads as "(none)", so rows that expect no match can compare plain strings like
    // every other row.
    return format ? format->description() : "(none)";
}

// One row of the table: title is streamed with a failure so the failing row can be identified, and
// expected is a format description or "(none)".
struct FinderCase {
    const char* title;
    std::vector<FormatFinder::Format> formats;
    double frameRate;
    VideoCodecType codec;
    ColorSpaceType colorSpace;
    const char* expected;
};

}

TEST(FormatFinder, FrameRateThenCodecThenColorSpace)
{
    // A, B and C all start at 1 fps and top out at 30, 60 and 240, so the pick depends only on the
    // lowest top speed that still reaches the request.
    auto formatA = fakeFormat("A", 1920, 1080, 1, 30);
    auto formatB = fakeFormat("B", 1920, 1080, 1, 60);
    auto formatC = fakeFormat("C", 1920, 1080, 1, 240);
    auto tieB = fakeFormat("B2", 1920, 1080, 1, 60);
    auto proRes = fakeFormat("B-x422", 1920, 1080, 1, 60);
    // Only this format carries the 10-bit 4:2:2 subtype, which the ProRes rows look for.
    proRes->subType = PixelFormatType422YpCbCr10BiPlanarVideoRange;
    auto wideB = fakeFormat("B-P3", 1920, 1080, 1, 60);
    wideB->colorSpaces = { PlatformColorSpaceSRGB, PlatformColorSpaceP3D65 };
    auto hlgC = fakeFormat("C-HLG", 1920, 1080, 1, 240);
    hlgC->colorSpaces = { PlatformColorSpaceHLGBT2020 };
    // Neither range alone covers 45 fps, yet the format spans 1 to 60 across both, which is what
    // the "bounds span all ranges" row relies on.
    auto split = FakeDeviceFormat::make("split", 1920, 1080, { { 1, 30 }, { 60, 60 } });
    auto noRanges = FakeDeviceFormat::make("no ranges", 1920, 1080, {});

    using V = VideoCodecType;
    using S = ColorSpaceType;
    std::vector<FormatFinder::Format> abc { formatA, formatB, formatC };
    FinderCase cases[] = {
        { "lowest top speed wins", abc, 30, V::Automatic, S::Automatic, "A" },
        { "needs 60", abc, 50, V::Automatic, S::Automatic, "B" },
        { "needs 240", abc, 120, V::H264, S::Automatic, "C" },
        { "too fast", abc, 300, V::Automatic, S::Automatic, "(none)" },
        { "too slow", abc, 0.5, V::Automatic, S::Automatic, "(none)" },
        { "empty list", {}, 30, V::Automatic, S::Automatic, "(none)" },
        { "a format without ranges never fits", { noRanges }, 1, V::Automatic, S::Automatic, "(none)" },
        { "ties go to the earlier format", { formatB, tieB, formatC }, 30, V::Automatic, S::Automatic, "B" },
        { "bounds span all ranges", { split, formatC }, 45, V::Automatic, S::Automatic, "split" },
        { "ProRes keeps only x422", { formatA, proRes, formatC }, 30, V::ProRes422, S::Automatic, "B-x422" },
        { "ProRes without x422 drops the codec", abc, 30, V::ProRes422, S::Automatic, "A" },
        { "P3 keeps P3 formats", { formatA, wideB, formatC }, 30, V::Automatic, S::P3, "B-P3" },
        { "P3 unmatched drops the colour space", abc, 30, V::Automatic, S::P3, "A" },
        { "HLG kept when offered", { formatA, wideB, hlgC }, 30, V::Automatic, S::HLGBT2020, "C-HLG" },
        { "HLG falls back to P3", { formatA, wideB, formatC }, 30, V::Automatic, S::HLGBT2020, "B-P3" },
        { "HLG without P3 either", abc, 30, V::Automatic, S::HLGBT2020, "A" },
        { "sRGB is a filter too", { hlgC, formatB }, 30, V::Automatic, S::SRGB, "B" },
        { "colour space gives way before the codec", { formatA, proRes }, 30, V::ProRes422, S::P3, "B-x422" },
    };
    // Each row expects the filters to be dropped in turn when nothing matches: the colour space
    // first (HLG falling back to P3 before giving up), then the codec. The last row shows this
    // order: no P3 format exists, so P3 is dropped while ProRes still keeps B-x422.
    FormatFinder finder;
    for (const auto& c : cases) {
        EXPECT_EQ(nameOf(finder.deviceFormatFrom(
                      c.formats, ResolutionDescription(1920, 1080), c.frameRate, c.codec, c.colorSpace)),
            c.expected)
            << c.title;
    }
}

TEST(FormatFinder, FrameRateBoundsAndResolutionDescription)
{
    auto split = FakeDeviceFormat::make("split", 1920, 1080, { { 24, 30 }, { 1, 60 }, { 60, 120 } });
    // The bounds come from every range: the highest top is 120 and the lowest bottom is 1, even
    // though the ranges overlap and are out of order.
    EXPECT_EQ(FormatFinder::maximumFrameRateForFormat(*split), 120);
    EXPECT_EQ(FormatFinder::minimumFrameRateForFormat(*split), 1);
    auto none = FakeDeviceFormat::make("none", 1920, 1080, {});
    // With no ranges, FormatFinder reports 0 for both bounds.
    EXPECT_EQ(FormatFinder::maximumFrameRateForFormat(*none), 0);
    EXPECT_EQ(FormatFinder::minimumFrameRateForFormat(*none), 0);

    ResolutionDescription hd(1920, 1080);
    EXPECT_EQ(hd.aspectRatio(), 1920.0f / 1080.0f);
    EXPECT_EQ(hd.cgAspectRatio(), double(1920.0f / 1080.0f));
    // A zero height is expected to give 0 rather than an infinite ratio.
    EXPECT_EQ(ResolutionDescription(1920, 0).aspectRatio(), 0);
}

TEST(CameraFunctionError, DescriptionsOfTheTwoCases)
{
    Error mode = makeCameraFunctionError(CameraFunctionError::modeNotSupported);
    Error format = makeCameraFunctionError(CameraFunctionError::formatNotSupported);
    EXPECT_EQ(mode.localizedDescription, "The current camera does not support this mode");
    EXPECT_EQ(format.localizedDescription, "The current camera does not support this format");
    // The two errors differ only in their case, so equality must see that case.
    EXPECT_FALSE(mode == format);
}
