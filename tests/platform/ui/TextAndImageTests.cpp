/*
 * Checks fonts, labels and images of the UI layer. Face names are mapped to families, unknown
 * names are refused by lookup, and text in an unknown face still draws in a fallback. Labels
 * shrink text to fit, show markup as literal characters, and draw attributed runs, which a
 * snapshot confirms by counting coloured pixels. Images load named resources at a default scale,
 * render and round-trip through PNG, obey decode limits, reject bad bytes in one error domain, and
 * write to and read from disk.
 */
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(Fonts, TheAppsFaceNamesMapOntoTheFreeFamilyAndUnknownFacesFallBack)
{
    // Each case pairs a face name the app asks for with the family it must resolve to. Condensed
    // and numbered variants go to the narrow family, and the rest go to the plain one.
    struct Case {
        const char* face;
        const char* family;
    } cases[] = {
        { "HelveticaNeueLTStd-Lt", "Nimbus Sans" },
        { "HelveticaNeueLTStd-Roman", "Nimbus Sans" },
        { "HelveticaNeueLTStd-Bd", "Nimbus Sans" },
        { "HelveticaNeueLTStd-LtCn", "Nimbus Sans Narrow" },
        { "HelveticaNeueLTStd-MdCn", "Nimbus Sans Narrow" },
        { "HelveticaNeue-Regular3", "Nimbus Sans Narrow" },
        { "HelveticaNeue-Black2", "Nimbus Sans Narrow" },
        { "HelveticaNeue-ThinExt", "Nimbus Sans" },
    };
    for (auto& c : cases) {
        auto font = Font::withName(c.face, 13);
        ASSERT_TRUE(font) << c.face;
        EXPECT_EQ(font->resolvedFamily(), c.family) << c.face;
    }
    // Font::withName refuses a face it cannot map. Building the Font directly still measures text
    // at more than 20 points for six characters.
    EXPECT_FALSE(Font::withName("NoSuchFace-Wide", 13));
    // Drawing with a face nobody has still draws, in a default family.
    Font missing { "NoSuchFace-Wide", 20 };
    EXPECT_GT(TextLayout::measure(AttributedString("Record"), { missing }).width, 20);
    // Condensed faces are narrower and extended faces wider than the plain one.
    auto width = [](const char* face) {
        // The lambda dereferences the lookup without a check, so each face passed to it, including
        // the extended one that is absent from the case table, must resolve.
        return TextLayout::measure(AttributedString("EXPOSURE"), { *Font::withName(face, 20) }).width;
    };
    EXPECT_LT(width("HelveticaNeueLTStd-LtCn"), width("HelveticaNeueLTStd-Lt"));
    EXPECT_GT(width("HelveticaNeueLTStd-LtEx"), width("HelveticaNeueLTStd-Lt"));
}

TEST(Text, LabelsShrinkToFitDrawAttributedRunsAndNeverParseMarkup)
{
    TestEnvironment env;
    // Scale 1 makes snapshot pixels equal to points, so the pixel loops below can use the label's
    // point frame.
    Screen::main().setScale(1);
    auto window = Window::create(Rect(0, 0, 300, 100));
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();

    auto label = Label::create(Rect(0, 0, 60, 30));
    label->setText("FOCUS LOCKED TO MANUAL");
    label->setFont(Font::systemFont(20));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    // Even at half of 20 points, the 22-character text is wider than 60 points, so the fitted
    // scale stops at the 0.5 minimum.
    EXPECT_DOUBLE_EQ(label->fittedFontScale(), 0.5) << "stops at the minimum scale";
    label->setMinimumScaleFactor(0.1);
    double s = label->fittedFontScale();
    EXPECT_LT(s, 0.5);
    TextLayout::Options o { Font::systemFont(20 * s) };
    // With the floor at 0.1, the scale that is found must let the text fit in the label's 60-point
    // width at 20 * s points.
    EXPECT_LE(TextLayout::measure(AttributedString(label->text()), o).width, 60);

    auto markup = Label::create();
    markup->setText("<b>x</b>");
    auto plain = Label::create();
    plain->setText("x");
    // Markup is not parsed, so all 8 characters of "<b>x</b>" are laid out, giving more than 3
    // times the width of a lone "x".
    EXPECT_GT(markup->intrinsicContentSize().width, 3 * plain->intrinsicContentSize().width);

    AttributedString two("REC ", { Font::boldSystemFont(30), Color::rgb(1, 0, 0) });
    two.append("00:00", { Font::systemFont(30), Color::rgb(0, 0, 1) });
    auto runs = Label::create(Rect(0, 40, 300, 50));
    runs->setAttributedText(two);
    window->addSubview(runs);
    auto shot = window->snapshot();
    // Within the label's rows 40 to 89, a pixel counts as red or blue only when that channel is
    // above 0.8 and the other two are below 0.3. Needing more than 30 of each shows that both runs
    // drew in their own colours.
    int red = 0, blue = 0;
    for (int y = 40; y < 90; ++y)
        for (int x = 0; x < 300; ++x) {
            Color c = shot->pixelAt(x, y);
            if (c.red > 0.8 && c.blue < 0.3 && c.green < 0.3)
                ++red;
            if (c.blue > 0.8 && c.red < 0.3 && c.green < 0.3)
                ++blue;
        }
    EXPECT_GT(red, 30);
    EXPECT_GT(blue, 30);
}

TEST(Images, NamedResourcesDecodingCapsAndPNGRoundTrip)
{
    TestEnvironment env;
    // At default scale 2 the 28-point thumb is 56 pixels wide.
    Image::setDefaultScale(2);
    auto thumb = Image::named("sliderThumb");
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (Size { 28, 28 }));
    EXPECT_EQ(thumb->pixelWidth(), 56) << "drawn at the screen's scale";
    EXPECT_GT(thumb->pixelAt(28, 28).alpha, 0.9);
    EXPECT_FALSE(Image::named("noSuchImage"));
    EXPECT_FALSE(Image::named("../fonts/fonts"));
    // Equal shared pointers mean that the missing "selected" variant returns the very same image
    // object as the plain name.
    EXPECT_EQ(Image::named("sliderThumb", "selected"), thumb) << "a missing variant falls back to the plain image";

    // A 100 by 60 image at scale 1 with its left half filled in half-transparent red. After the
    // PNG round trip the colours hold within 0.02, and the right half stays fully transparent.
    auto drawn = Image::render({ 100, 60 }, 1, [](GraphicsContext& g) {
        g.setFillColor(Color::rgb(1, 0, 0, 0.5));
        g.fillRect(Rect(0, 0, 50, 60));
    });
    auto png = drawn->pngData();
    ASSERT_FALSE(png.isError());
    auto back = Image::decode(*png);
    ASSERT_FALSE(back.isError());
    EXPECT_NEAR((*back)->pixelAt(10, 10).red, 1, 0.02);
    EXPECT_NEAR((*back)->pixelAt(10, 10).alpha, 0.5, 0.02);
    EXPECT_EQ((*back)->pixelAt(80, 10).alpha, 0);

    Image::DecodeLimits small;
    small.maxWidth = 50;
    // The decoded image is 100 pixels wide, over the 50-pixel limit, so decoding refuses it with
    // TooLarge.
    auto refused = Image::decode(*png, 1, small);
    ASSERT_TRUE(refused.isError());
    EXPECT_EQ(refused.error().code, Image::TooLarge);

    struct Bad {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } bad[] = {
        { "empty", {} },
        { "garbage", { 1, 2, 3, 4, 5 } },
        { "truncated PNG", std::vector<std::uint8_t>(png->begin(), png->begin() + 40) },
        { "broken SVG", { '<', 's', 'v', 'g', ' ', 'x' } },
    };
    // Empty bytes, junk bytes, the first 40 bytes of a valid PNG and an unfinished SVG must each
    // fail in Image's own error domain.
    for (auto& b : bad) {
        auto r = Image::decode(b.bytes);
        ASSERT_TRUE(r.isError()) << b.name;
        EXPECT_EQ(r.error().domain, Image::ErrorDomain) << b.name;
    }

    auto path = env.home() / "shot.png";
    ASSERT_FALSE(drawn->writePNG(path.string()).isError());
    auto fromDisk = Image::fromFile(path.string());
    ASSERT_FALSE(fromDisk.isError());
    EXPECT_EQ((*fromDisk)->size(), (Size { 100, 60 }));
    // Writing into a folder that does not exist returns an error.
    EXPECT_TRUE(drawn->writePNG((env.home() / "missing-folder" / "x.png").string()).isError());
}
