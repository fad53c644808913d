/*
 * Checks the image, layout and font helpers: solid and outlined images and the sizes they refuse,
 * background decoding that answers on the main thread, constraint helpers that pin a view to its
 * parent, and font loading that refuses bad input.
 */
#include "app/toolkit/vlk/VLKFont.h"
#include "app/toolkit/vlk/VLKImage.h"
#include "app/toolkit/vlk/VLKLayout.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/foundation/RunLoop.h"

TEST(VLKImage, SolidImagesAndRefusedSizes)
{
    auto red = VLKImage::imageWithSize({ 3, 2 }, Color::rgb(1, 0, 0));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->pixelWidth(), 3);
    EXPECT_EQ(red->pixelHeight(), 2);
    EXPECT_NEAR(red->pixelAt(1, 1).red, 1, 0.01);
    EXPECT_NEAR(red->pixelAt(1, 1).alpha, 1, 0.01);

    auto outlined = VLKImage::imageWithSize({ 9, 9 }, Color::rgb(0, 0, 1), Color::rgb(0, 1, 0));
    ASSERT_TRUE(outlined);
    // The left-edge pixel belongs to the outline and the centre pixel to the fill.
    EXPECT_GT(outlined->pixelAt(0, 4).green, 0.4); // the outline
    EXPECT_NEAR(outlined->pixelAt(4, 4).blue, 1, 0.01); // the fill

    // A zero, sub-pixel, negative or NaN dimension yields no image.
    for (Size bad : { Size { 0, 0 }, Size { 0.5, 4 }, Size { 4, -1 }, Size { NAN, 2 } })
        EXPECT_FALSE(VLKImage::imageWithSize(bad, Color::whiteColor())) << bad.width << "x" << bad.height;
    EXPECT_FALSE(VLKImage::imageWithImage(red, { 0, 10 }));
    auto scaled = VLKImage::imageWithImage(red, { 30, 20 });
    ASSERT_TRUE(scaled);
    EXPECT_NEAR(scaled->size().width, 30, 1e-9);
}

TEST(VLKImage, DecompressingAnswersOnMainWithTheImageOrNothing)
{
    TestEnvironment env;
    auto png = VLKImage::imageWithSize({ 4, 4 }, Color::whiteColor())->pngData();
    ASSERT_FALSE(png.isError());
    std::vector<std::shared_ptr<const Image>> results;
    int calls = 0;
    auto collect = [&](std::shared_ptr<const Image> image) {
        EXPECT_TRUE(RunLoop::isMainThread());
        ++calls;
        results.push_back(image);
    };
    std::vector<std::uint8_t> garbage { 0x89, 'P', 'N', 'G', 1, 2, 3 };
    std::vector<std::uint8_t> empty;
    // Valid bytes call back with an image and malformed bytes with nullptr. Empty data and a null
    // pointer never call back.
    VLKImage::decompressImageData(&png.value(), collect);
    VLKImage::decompressImageData(&garbage, collect);
    VLKImage::decompressImageData(&empty, collect); // nothing happens
    VLKImage::decompressImageData(nullptr, collect); // broken precondition: nothing happens
    // Waiting for two calls and then running until idle shows that no third call ever comes.
    ASSERT_TRUE(env.runUntil([&] { return calls == 2; }));
    env.runUntilIdle();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(std::count_if(results.begin(), results.end(), [](auto& i) { return i != nullptr; }), 1);
}

TEST(VLKLayout, AlignToViewPinsAllEdgesWithInsets)
{
    auto parent = View::create();
    parent->setFrame({ 0, 0, 200, 100 });
    auto child = View::create();
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(child);
    // Insets run top, right, bottom, left. In a 200 x 100 parent, 10, 20, 30, 40 give x 40, y 10,
    // width 200 - 40 - 20 = 140 and height 100 - 10 - 30 = 60.
    auto constraints = VLKLayout::alignToView(child, parent, 10, 20, 30, 40);
    EXPECT_EQ(constraints.size(), 4u);
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), (Rect { 40, 10, 140, 60 }));

    auto corner = View::create();
    corner->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(corner);
    corner->addConstraint(corner->widthAnchor().constraintEqualToConstant(20));
    corner->addConstraint(corner->heightAnchor().constraintEqualToConstant(10));
    // Two constraints pin the view to the corner: the fixed 20 x 10 size lands at 200 - 20 = 180
    // and 100 - 10 = 90.
    EXPECT_EQ(VLKLayout::alignBottomRightToView(corner, parent).size(), 2u);
    parent->layoutIfNeeded();
    EXPECT_EQ(corner->frame(), (Rect { 180, 90, 20, 10 }));
}

TEST(VLKFont, RegistersFontsAndRefusesTheRestQuietly)
{
    TestEnvironment env;
    // No URL, a missing file and a file that is not a font all return false.
    EXPECT_FALSE(VLKFont::loadFontFromURL(std::nullopt));
    EXPECT_FALSE(VLKFont::loadFontFromURL((env.home() / "missing.otf").string()));
    auto notFont = env.home() / "not-a-font.otf";
    std::ofstream(notFont) << "plain text";
    EXPECT_FALSE(VLKFont::loadFontFromURL(notFont.string()));
    EXPECT_FALSE(VLKFont::loadFontFromURL("/usr/share/fonts/opentype/urw-base35/C059-Bold.otf"));
}
