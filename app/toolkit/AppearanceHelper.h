#pragma once
// AppearanceHelper: the one palette of the interface: named faces at a size,
// the fixed colours, the screen-size tests, and the default look of segmented
// controls and sliders inside the screens that use them.  It holds no state;
// screen geometry is read afresh on every call.
//
// Threading: main thread only (it reads the screen and the key window).

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/foundation/Geometry.h"

#include <optional>

class SegmentedControl;

class AppearanceHelper {
public:
    AppearanceHelper() = delete;

    // Screen geometry, in the key window's root view (so the width is the long side in landscape).
    static Size screenSize();
    static Rect screenBounds();
    static bool isSmallScreenWidth();
    static bool isSmallScreenHeight();
    // The tests themselves, for a given size.
    static bool isSmallScreenWidth(double width) { return width <= 480; }
    static bool isSmallScreenHeight(double height) { return height <= 320; }

    // Named faces; nothing when the face is not available, so callers keep their default.
    static std::optional<Font> lightFontOfSize(double size);
    static std::optional<Font> lightCondFontOfSize(double size);
    static std::optional<Font> lightExtFontOfSize(double size);
    static std::optional<Font> thinFontOfSize(double size);
    static std::optional<Font> thinCondFontOfSize(double size);
    static std::optional<Font> medFontOfSize(double size);
    static std::optional<Font> medCondFontOfSize(double size);
    static std::optional<Font> boldFontOfSize(double size);
    static std::optional<Font> romanFontOfSize(double size);
    static std::optional<Font> thinExtFontOfSize(double size);
    static std::optional<Font> regularCondFontOfSize(double size);
    static std::optional<Font> regularExtFontOfSize(double size);
    static std::optional<Font> heavyCondFontOfSize(double size);
    static std::optional<Font> heavyCondObliqueFontOfSize(double size);

    static Color orangeTextColor();
    static Color redTextColor();
    static Color blackTextColor();
    static Color darkTextColor();
    static Color grayTextColor();
    static Color lightGrayTextColor();
    static Color veryLightGrayTextColor();
    static Color offWhiteTextColor();
    static Color whiteTextColor();
    static Color orangeColor();
    static Color redColor();
    static Color blackColor();
    static Color offBlackColor();
    static Color veryVeryDarkGrayColor();
    static Color veryDarkGrayColor();
    static Color darkGrayColor();
    static Color lightGrayColor();
    static Color veryLightGrayColor();
    static Color veryVeryLightGrayColor();
    static Color offWhiteColor();
    static Color whiteColor();
    // Tiles "crop_movie_pattern"; clear when the image is missing.
    static Color hatchedLineColor();
    static Color spectrumColorYellow();
    static Color spectrumColorRed();
    static Color settingsSelectedBackgroundColor();
    static Color settingsBackgroundColor();
    static Color overlayHeaderBackgroundColor();
    static Color overlayEmbeddedInfoBackgroundColor();

    // Installs the looks of all five groups, once at launch before any screen is built.
    static void loadAppearance();
    static void loadFunctionControlsAppearance();
    static void loadSettingsAppearance();
    static void loadSequenceAppearance();
    static void loadMoviePlayerAppearance();
    static void loadAudioOptionsAppearance();

    // Styles one segmented control.  The shadow flag is accepted and has no effect.
    static void segmentedControlAppearanceProxy(SegmentedControl& control, const Color& textColor,
        const Color& selectedTextColor, const Color& selectedBackgroundColor, double height, bool useDividerImage,
        const std::optional<Font>& font, bool shadow);
};
