/*
 * The tests pin AspectRatio's behaviour: preset lookup by identifier, comparison within 0.01,
 * cropping of recorded sizes with optional even rounding, ratio texts, copies, conversion from
 * stored rows, the Moondog lens following the current resolution, view ports inside a frame, and
 * change announcements through UserSettings. Many cases feed NaN, infinity, negative ratios or
 * zero heights to show that bad input yields the unchanged size or frame and an empty text, never
 * NaN. AspectRatio::setScreenSize is shared static state, so the test that sets it clears it
 * before returning.
 */
#include "app/core/model/AspectRatio.h"
#include "app/core/model/UserSettings.h"

#include "ModelFakes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
// Used both as a corrupt ratio and as a picture shape of no known value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(AspectRatio, PresetsByIdentifier)
{
    // The Custom preset takes its ratio from this screen: 390 / 844 ≈ 0.462, shown as "1:2.16"
    // because 844 / 390 ≈ 2.164.
    AspectRatio::setScreenSize({ 390, 844 });
    struct Case {
        long identifier;
        std::optional<std::string> name;
        float ratio;
        long gravity;
        const char* displayRatio;
    } cases[] = {
        { 0, "Native", 0, 0, "" },
        { 1, "Standard TV", 4.0f / 3.0f, 0, "4:3" },
        { 2, "Standard HD", 16.0f / 9.0f, 0, "16:9" },
        { 3, "SuperScope", 2.0f, 0, "2:1" },
        { 4, "CinemaScope", 2.387f, 0, "2.39:1" },
        { 5, "Cinerama", 2.59f, 0, "2.59:1" },
        { 6, "Moondog lens", 2.3703704f, 1, "2.37:1" },
        { 7, "Custom", float(390.0 / 844.0), 0, "1:2.16" },
        { 8, "Add custom ratio", 0, 0, "" },
        { 9, "iPhone X", 2.16533f, 0, "2.17:1" },
        { 42, std::nullopt, 0, 0, "" },
    };
    // Identifier 42 is unknown: it keeps its identifier but has no name, ratio 0 and an empty
    // text.
    for (const auto& c : cases) {
        auto ratio = AspectRatio::aspectRatioWithIdentifier(static_cast<AspectRatioIdentifier>(c.identifier));
        EXPECT_EQ(static_cast<long>(ratio->identifier()), c.identifier);
        EXPECT_EQ(ratio->displayName(), c.name) << c.identifier;
        // Exact comparison, so each preset's ratio must be the very float literal in the table.
        EXPECT_EQ(ratio->ratio(), c.ratio) << c.identifier;
        EXPECT_EQ(ratio->gravity(), c.gravity) << c.identifier;
        EXPECT_EQ(ratio->displayRatio(), c.displayRatio) << c.identifier;
        EXPECT_FALSE(ratio->mirrored());
        EXPECT_FALSE(ratio->rotated());
    }
    EXPECT_FLOAT_EQ(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardTV)->ratio(), 1.3333334f);
    EXPECT_FLOAT_EQ(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardHD)->ratio(), 1.7777778f);
    // Clears the static screen size so later tests do not see the Custom ratio set here.
    AspectRatio::setScreenSize({});
}

TEST(AspectRatio, RatioEqualityWithinOneHundredth)
{
    // 1.78 is 0.0022 away from 16/9, so it counts as equal; 1.79 is 0.0122 away, so it does not.
    EXPECT_TRUE(AspectRatio::isRatio(1.78, 16.0 / 9.0));
    EXPECT_FALSE(AspectRatio::isRatio(1.79, 16.0 / 9.0));
    // 0.01f widened to double is just under 0.01, so this counts as equal, while 2.0105 is 0.0105
    // away and does not.
    EXPECT_TRUE(AspectRatio::isRatio(2.0, 2.0 + double(0.01f)));
    EXPECT_FALSE(AspectRatio::isRatio(2.0, 2.0105));
    EXPECT_TRUE(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardHD)->isEqualToRatio(1.78));
}

TEST(AspectRatio, RecordedSizes)
{
    auto withRatio = [](float r) {
        auto ratio = AspectRatio::create();
        ratio->setRatio(r);
        return ratio;
    };
    auto cinemaScope = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::CinemaScope);
    auto standardTV = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardTV);
    auto standardHD = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardHD);
    struct Case {
        std::shared_ptr<AspectRatio> ratio;
        Size size;
        bool even;
        Size expected;
    } cases[] = {
        { cinemaScope, { 1920, 1080 }, true, { 1920, 804 } },
        { cinemaScope, { 1920, 1080 }, false, { 1920, 804 } },
        { standardTV, { 1920, 1080 }, true, { 1440, 1080 } },
        { standardHD, { 4000, 3000 }, true, { 4000, 2250 } },
        // 2002 / 2 = 1001 is odd: even pixels make it 1002.
        { withRatio(2), { 2002, 2000 }, false, { 2002, 1001 } },
        { withRatio(2), { 2002, 2000 }, true, { 2002, 1002 } },
        // No ratio keeps the picture's own size.
        { AspectRatio::create(), { 1920, 1080 }, false, { 1920, 1080 } },
        { withRatio(-1.5f), { 1920, 1080 }, false, { 1920, 1080 } },
        { withRatio(float(NaN)), { 1920, 1080 }, false, { 1920, 1080 } },
        { withRatio(std::numeric_limits<float>::infinity()), { 1919, 1080 }, true, { 1920, 1080 } },
        { AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier(42)), { 1280, 720 }, false, { 1280, 720 } },
        // A frame without height never yields NaN.
        { cinemaScope, { 1920, 0 }, false, { 1920, 0 } },
        { cinemaScope, { 0, 0 }, true, { 0, 0 } },
    };
    // CinemaScope on 1920 × 1080 gives 1920 / 2.387 ≈ 804.4, so 804 with or without even rounding.
    // StandardTV keeps the height and narrows the width to 1080 × 4/3 = 1440. The infinite ratio
    // counts as no ratio, but even rounding still lifts 1919 to 1920.
    for (const auto& c : cases) {
        Size size = c.ratio->sizeByApplyingRatioToSize(c.size, c.even);
        EXPECT_EQ(size, c.expected) << c.ratio->description() << " " << c.size.width << "x" << c.size.height << " -> "
                                    << size.width << "x" << size.height;
    }
    // Each side rounds up to the next even whole number: 1000.5 becomes 1002 and 7.2 becomes 8. A
    // NaN side becomes 0.
    EXPECT_EQ(AspectRatio::sizeWithEvenPixelDimensionsFromSize({ 1000.5, 7.2 }), (Size { 1002, 8 }));
    EXPECT_EQ(AspectRatio::sizeWithEvenPixelDimensionsFromSize({ NaN, 4 }), (Size { 0, 4 }));
}

TEST(AspectRatio, NativeAndCustomRatioTexts)
{
    struct Case {
        long width, height;
        const char* text;
    } cases[] = { { 4032, 3024, "4:3" }, { 3840, 2160, "16:9" }, { 352, 288, "1.22:1" }, { 1920, 0, "" } };
    // 352 / 288 ≈ 1.222 matches no named shape and is written with two decimals as "1.22:1"; a
    // zero height gives an empty text.
    for (const auto& c : cases)
        EXPECT_EQ(NativeResolution::create(c.width, c.height)->aspectRatio()->displayRatio(), c.text) << c.width;

    auto custom = AspectRatio::create();
    custom->setIdentifier(AspectRatioIdentifier::Custom);
    custom->setRatio(0.5f);
    // A ratio below 1 is written as 1 : (1 / ratio), so 0.5 gives "1:2.00"; a ratio of 0 gives an
    // empty text.
    EXPECT_EQ(custom->displayRatio(), "1:2.00");
    custom->setRatio(0);
    EXPECT_EQ(custom->displayRatio(), "");
}

TEST(AspectRatio, CopyKeepsCustomNameAsDisplayName)
{
    auto custom = AspectRatio::create();
    custom->setIdentifier(AspectRatioIdentifier::Custom);
    custom->setCustomName("Wide street");
    custom->setRatio(2.2f);
    custom->setGravity(1);
    custom->setMirrored(true);
    // The copy is a separate object that carries the custom name as its display name, plus gravity
    // and mirroring.
    auto copy = custom->copy();
    EXPECT_NE(copy, custom);
    EXPECT_EQ(copy->displayName(), "Wide street");
    EXPECT_EQ(copy->customName(), "Wide street");
    EXPECT_TRUE(copy->isEqual(*custom));
    EXPECT_EQ(copy->gravity(), 1);
    EXPECT_TRUE(copy->mirrored());
    EXPECT_FALSE(copy->rotated());

    // A change of 0.01 in the ratio is enough to make the two unequal.
    copy->setRatio(2.21f);
    EXPECT_FALSE(copy->isEqual(*custom));
}

TEST(AspectRatio, StoredRowsConvertAndCompare)
{
    StoredAspectRatioRow row { AspectRatioIdentifier::Custom, "Square-ish", 1.1f, 1, true, true, 3 };
    // The row's name becomes the display name, but customName stays empty; isEqual against the row
    // also compares that name.
    auto ratio = AspectRatio::createWithRealmAspectRatio(row);
    EXPECT_EQ(ratio->displayName(), "Square-ish");
    EXPECT_EQ(ratio->customName(), std::nullopt);
    EXPECT_EQ(ratio->ratio(), 1.1f);
    EXPECT_TRUE(ratio->mirrored() && ratio->rotated());
    EXPECT_TRUE(ratio->isEqual(row));
    row.displayName = "Other";
    EXPECT_FALSE(ratio->isEqual(row));

    // A corrupt stored ratio is carried but treated as no ratio.
    StoredAspectRatioRow corrupt { AspectRatioIdentifier::Custom, "Broken", float(NaN) };
    auto broken = AspectRatio::createWithRealmAspectRatio(corrupt);
    EXPECT_EQ(broken->displayRatio(), "");
    EXPECT_EQ(broken->sizeByApplyingRatioToSize({ 1920, 1080 }, true), (Size { 1920, 1080 }));
}

TEST(AspectRatio, MoondogLensFollowsTheEditedOrCurrentResolution)
{
    auto moondog = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::MoondogLens);
    // Without a settings manager the stored ratio answers.
    EXPECT_FLOAT_EQ(moondog->ratio(), 2.3703704f);

    // Once the fakes are installed, the ratio follows the fake settings manager's resolution: 1920
    // / (1080 × 0.75) = 2.3703704, the same as the stored value, and 4032 / (3024 × 0.75) ≈ 1.778,
    // shown as "1.78:1".
    InstalledFakes fakes;
    fakes.settingsManager->resolution = NativeResolution::create(1920, 1080);
    EXPECT_EQ(moondog->ratio(), 2.3703704f);
    fakes.settingsManager->resolution = NativeResolution::create(4032, 3024);
    EXPECT_FLOAT_EQ(moondog->ratio(), float(4032.0 / (3024.0 * 0.75)));
    EXPECT_EQ(moondog->displayRatio(), "1.78:1");
    // A resolution without height gives the stored ratio, never infinity.
    fakes.settingsManager->resolution = NativeResolution::create(1920, 0);
    EXPECT_FLOAT_EQ(moondog->ratio(), 2.3703704f);
}

TEST(AspectRatio, ViewPorts)
{
    const Rect frame { 10, 20, 400, 300 }; // 4:3 frame
    struct Case {
        double ratio;
        double formatRatio;
        bool resize;
        Rect expected;
    } cases[] = {
        // The ratio equals both the frame's and the picture's shape: the frame itself.
        { 4.0 / 3.0, 4.0 / 3.0, false, frame },
        // 16:9 picture letterboxed in the 4:3 frame (400 x 225), 2.39 crop inside it.
        { 2.39, 16.0 / 9.0, false, Rect { 10, 20 + (300 - 400 / 2.39) / 2, 400, 400 / 2.39 }.integral() },
        // 4:3 crop of a 16:9 picture: height 225, width 300, centred.
        { 4.0 / 3.0, 16.0 / 9.0, false, Rect { 10 + 50, 20 + 37.5, 300, 225 }.integral() },
        // Resized to fit, the 4:3 crop fills the frame.
        { 4.0 / 3.0, 16.0 / 9.0, true, frame },
        // A 1:2 ratio in a 4:3 picture that fills the frame: full height, centred.
        { 0.5, 4.0 / 3.0, false, Rect { 10 + 125, 20, 150, 300 } },
        // No ratio shows the picture; a picture of no known shape fills the frame.
        { 0, 16.0 / 9.0, false, Rect { 10, 20 + 37.5, 400, 225 }.integral() },
        { NaN, NaN, true, frame },
        { -2, 0, false, frame },
    };
    // Rects are compared exactly, so expectations with fractional edges go through integral(). In
    // the 1:2 case the 4:3 picture fills the frame, and a crop 150 wide at the full 300 height
    // sits 125 in from each side.
    for (const auto& c : cases) {
        Rect rect = AspectRatio::viewPortByApplyingRatio(c.ratio, frame, c.formatRatio, c.resize);
        EXPECT_EQ(rect, c.expected) << c.ratio << " in " << c.formatRatio << " -> " << rect.x() << "," << rect.y() << " "
                                    << rect.width() << "x" << rect.height();
    }
    // A frame without height comes back unchanged, with no NaN.
    Rect flat { 0, 0, 400, 0 };
    // Even with resize and a known picture shape, a frame without height is returned as it came.
    EXPECT_EQ(AspectRatio::viewPortByApplyingRatio(2.39, flat, 16.0 / 9.0, true), flat);
    auto hd = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardHD);
    // The instance form applies the ratio's own 16:9 value, and a frame of that shape is returned
    // whole.
    EXPECT_EQ(hd->viewPortByApplyingRatioToFrame({ 0, 0, 1920, 1080 }, 16.0 / 9.0), (Rect { 0, 0, 1920, 1080 }));
}

// The custom-ratio editor changes the edited settings' ratio in place: the
// settings announce it under "aspectRatio.ratio" and "aspectRatio.customName",
// and stop once another ratio is set or the settings are gone.
TEST(AspectRatio, ChangesInPlaceAreAnnouncedThroughTheSettingsThatHoldIt)
{
    auto settings = UserSettings::create();
    auto ratio = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Custom);
    settings->setAspectRatio(ratio);
    std::vector<std::string> heard;
    auto token = settings->observeKeys([&](const std::string& key) { heard.push_back(key); });

    ratio->setRatio(2.0f);
    ratio->setCustomName("Scope");
    // Mirroring is not announced; only the ratio and custom name changes reach observers.
    ratio->setMirrored(true);
    EXPECT_EQ(heard, (std::vector<std::string> { "aspectRatio.ratio", "aspectRatio.customName" }));

    heard.clear();
    auto other = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Custom);
    // Replacing the ratio announces "aspectRatio". From then on only the new ratio's edits are
    // heard, and the old one's setRatio(3.0f) stays silent.
    settings->setAspectRatio(other);
    ratio->setRatio(3.0f);
    other->setRatio(1.5f);
    EXPECT_EQ(heard, (std::vector<std::string> { "aspectRatio", "aspectRatio.ratio" }));

    heard.clear();
    // With the observer removed and the settings released, later edits to the ratio must not reach
    // either of them.
    token.remove();
    settings.reset();
    other->setRatio(1.2f); // the settings are gone: nothing may call into them
    EXPECT_TRUE(heard.empty());
}
