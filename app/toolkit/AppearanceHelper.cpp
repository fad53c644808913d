/*
 * Supplies the app's shared fonts and colours and installs appearance rules that style segmented
 * controls and sliders according to the view controller that contains them. The font helpers
 * return an optional that is empty when the named face cannot be made, so each caller chooses its
 * own fallback. loadAppearance runs five groups in turn; each registers a styling function with
 * Appearance together with a container test built by containedIn. The segmented-control groups all
 * go through segmentedControlAppearanceProxy, and two of the three slider groups share
 * styleSlider.
 */
#include "app/toolkit/AppearanceHelper.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <string_view>
#include <vector>

namespace {

// The appearance groups name their containers by class.  Names ending in
// "FunctionViewController" also cover the four camera-function subclasses,
// whose class names share that ending; toolkit code cannot see their types.
Appearance::ContainerTest containedIn(std::vector<std::string_view> names)
{
    // The names are captured by value as string_views over string literals, which live for the
    // whole program, so the test stays valid after this returns.
    return [names = std::move(names)](const ViewController& controller) {
        std::string cls = controller.className();
        for (auto name : names) {
            if (cls == name)
                return true;
            // The length check makes the suffix rule apply only to strictly longer names such as
            // XFunctionViewController; the exact name already matched through the equality test
            // above.
            if (name == "FunctionViewController" && cls.size() > name.size() && cls.ends_with(name))
                return true;
        }
        return false;
    };
}

// Empty when no font of that name can be made; each font helper below passes its result through
// unchanged.
std::optional<Font> face(const char* name, double size) { return Font::withName(name, size); }

// withDisabledTracks adds grey tracks for disabled sliders; disabledAlsoForSelected also gives the
// selected state the disabled thumb and, when grey tracks are on, those tracks. The track images
// are 1 by 2 point fills.
void styleSlider(Slider& slider, const char* disabledThumb, bool disabledAlsoForSelected, bool withDisabledTracks)
{
    auto thumb = Image::named("sliderThumb");
    auto thumbDisabled = Image::named(disabledThumb);
    slider.setThumbImage(thumb, ControlStateNormal);
    slider.setThumbImage(thumbDisabled, ControlStateDisabled);
    if (disabledAlsoForSelected)
        slider.setThumbImage(thumbDisabled, ControlStateSelected);
    slider.setMinimumTrackImage(Image::filled({ 1, 2 }, AppearanceHelper::redColor()), ControlStateNormal);
    slider.setMaximumTrackImage(Image::filled({ 1, 2 }, AppearanceHelper::veryVeryLightGrayColor()), ControlStateNormal);
    if (withDisabledTracks) {
        auto gray = Image::filled({ 1, 2 }, AppearanceHelper::lightGrayColor());
        slider.setMinimumTrackImage(gray, ControlStateDisabled);
        slider.setMaximumTrackImage(gray, ControlStateDisabled);
        if (disabledAlsoForSelected) {
            slider.setMinimumTrackImage(gray, ControlStateSelected);
            slider.setMaximumTrackImage(gray, ControlStateSelected);
        }
    }
}

} // namespace

// Returns the screen bounds in the root view's coordinates when the key window has a loaded root
// view, and the raw screen bounds otherwise, such as before any window exists.
Rect AppearanceHelper::screenBounds()
{
    Rect bounds = Screen::main().bounds();
    auto* window = Window::keyWindow();
    if (!window || !window->rootViewController() || !window->rootViewController()->isViewLoaded())
        return bounds;
    auto root = window->rootViewController()->view();
    return root->convertRectFromView(bounds, window);
}

Size AppearanceHelper::screenSize() { return screenBounds().size; }
bool AppearanceHelper::isSmallScreenWidth() { return isSmallScreenWidth(screenSize().width); }
bool AppearanceHelper::isSmallScreenHeight() { return isSmallScreenHeight(screenSize().height); }

std::optional<Font> AppearanceHelper::lightFontOfSize(double s) { return face("HelveticaNeueLTStd-Lt", s); }
std::optional<Font> AppearanceHelper::lightCondFontOfSize(double s) { return face("HelveticaNeueLTStd-LtCn", s); }
std::optional<Font> AppearanceHelper::lightExtFontOfSize(double s) { return face("HelveticaNeueLTStd-LtEx", s); }
std::optional<Font> AppearanceHelper::thinFontOfSize(double s) { return face("HelveticaNeueLTStd-Th", s); }
std::optional<Font> AppearanceHelper::thinCondFontOfSize(double s) { return face("HelveticaNeueLTStd-ThCn", s); }
std::optional<Font> AppearanceHelper::medFontOfSize(double s) { return face("HelveticaNeueLTStd-Md", s); }
std::optional<Font> AppearanceHelper::medCondFontOfSize(double s) { return face("HelveticaNeueLTStd-MdCn", s); }
std::optional<Font> AppearanceHelper::boldFontOfSize(double s) { return face("HelveticaNeueLTStd-Bd", s); }
std::optional<Font> AppearanceHelper::romanFontOfSize(double s) { return face("HelveticaNeueLTStd-Roman", s); }
std::optional<Font> AppearanceHelper::thinExtFontOfSize(double s) { return face("HelveticaNeue-ThinExt", s); }
std::optional<Font> AppearanceHelper::regularCondFontOfSize(double s) { return face("HelveticaNeue-Regular3", s); }
std::optional<Font> AppearanceHelper::regularExtFontOfSize(double s) { return face("HelveticaNeue-Regular2", s); }
std::optional<Font> AppearanceHelper::heavyCondFontOfSize(double s) { return face("HelveticaNeue-Black3", s); }
std::optional<Font> AppearanceHelper::heavyCondObliqueFontOfSize(double s) { return face("HelveticaNeue-Black2", s); }

// Text colours alias the base palette, so changing a base colour also changes its text variant;
// darkTextColor and veryVeryDarkGrayColor share the same grey value.
Color AppearanceHelper::orangeTextColor() { return orangeColor(); }
Color AppearanceHelper::redTextColor() { return redColor(); }
Color AppearanceHelper::blackTextColor() { return Color::blackColor(); }
Color AppearanceHelper::darkTextColor() { return Color::white(0.2); }
Color AppearanceHelper::grayTextColor() { return Color::white(0.4); }
Color AppearanceHelper::lightGrayTextColor() { return Color::lightGrayColor(); }
Color AppearanceHelper::veryLightGrayTextColor() { return Color::white(0.7); }
Color AppearanceHelper::offWhiteTextColor() { return Color::white(0.9); }
Color AppearanceHelper::whiteTextColor() { return Color::whiteColor(); }
Color AppearanceHelper::orangeColor() { return Color::rgb(0.968, 0.576, 0.118); }
Color AppearanceHelper::redColor() { return Color::redColor(); }
Color AppearanceHelper::blackColor() { return Color::blackColor(); }
Color AppearanceHelper::offBlackColor() { return Color::white(0.1); }
Color AppearanceHelper::veryVeryDarkGrayColor() { return Color::white(0.2); }
Color AppearanceHelper::veryDarkGrayColor() { return Color::white(0.25); }
Color AppearanceHelper::darkGrayColor() { return Color::darkGrayColor(); }
Color AppearanceHelper::lightGrayColor() { return Color::lightGrayColor(); }
Color AppearanceHelper::veryLightGrayColor() { return Color::white(0.7); }
Color AppearanceHelper::veryVeryLightGrayColor() { return Color::white(0.8); }
Color AppearanceHelper::offWhiteColor() { return Color::white(0.9); }
Color AppearanceHelper::whiteColor() { return Color::whiteColor(); }

// Falls back to a clear colour when the pattern image cannot be loaded, so callers always receive
// a colour.
Color AppearanceHelper::hatchedLineColor()
{
    auto image = Image::named("crop_movie_pattern");
    return image ? Color::pattern(image) : Color::clearColor();
}

Color AppearanceHelper::spectrumColorYellow() { return Color::rgb(1, 0.64, 0); }
Color AppearanceHelper::spectrumColorRed() { return Color::rgb(0.96, 0.25, 0.09); }
Color AppearanceHelper::settingsSelectedBackgroundColor() { return veryLightGrayColor(); }
Color AppearanceHelper::settingsBackgroundColor() { return whiteColor(); }
Color AppearanceHelper::overlayHeaderBackgroundColor() { return offBlackColor().withAlpha(0.7); }
Color AppearanceHelper::overlayEmbeddedInfoBackgroundColor() { return blackColor().withAlpha(0.6); }

// The final flag is ignored. The normal background is a clear fill carrying the requested height,
// the selected segment gets a 1 by 1 fill, and without the divider image the divider is a 1-point
// off-white fill. The selected title attributes copy the normal ones and change only the colour,
// so both states share the font.
void AppearanceHelper::segmentedControlAppearanceProxy(SegmentedControl& control, const Color& textColor,
    const Color& selectedTextColor, const Color& selectedBackgroundColor, double height, bool useDividerImage,
    const std::optional<Font>& font, bool)
{
    control.setDividerImage(useDividerImage ? Image::named("segmentDivider") : Image::filled({ 1, 1 }, offWhiteColor()));
    control.setBackgroundImage(Image::filled({ 1, height }, Color::clearColor()), ControlStateNormal);
    control.setBackgroundImage(Image::filled({ 1, 1 }, selectedBackgroundColor), ControlStateSelected);
    TextAttributes normal;
    normal.font = font;
    normal.foregroundColor = textColor;
    TextAttributes selected = normal;
    selected.foregroundColor = selectedTextColor;
    control.setTitleTextAttributes(normal, ControlStateNormal);
    control.setTitleTextAttributes(selected, ControlStateSelected);
}

// The groups overlap: a segmented control inside CameraRecorderViewController matches both the
// function-controls rule and the sequence rule.
void AppearanceHelper::loadAppearance()
{
    loadFunctionControlsAppearance();
    loadSettingsAppearance();
    loadSequenceAppearance();
    loadMoviePlayerAppearance();
    loadAudioOptionsAppearance();
}

void AppearanceHelper::loadFunctionControlsAppearance()
{
    // One container test serves both the segmented-control and the slider rule of this group.
    auto containers = containedIn({ "FunctionViewController", "CameraRecorderViewController" });
    Appearance::style<SegmentedControl>(
        [](SegmentedControl& c) {
            segmentedControlAppearanceProxy(c, whiteTextColor(), redTextColor(), Color::clearColor(), 29, false,
                regularCondFontOfSize(13), false);
        },
        { containers });
    // Function sliders keep the disabled thumb and grey tracks in the selected state as well.
    Appearance::style<Slider>([](Slider& s) { styleSlider(s, "sliderThumbDisabled", true, true); }, { containers });
}

void AppearanceHelper::loadSettingsAppearance()
{
    // Settings segments use light grey titles that turn dark when selected, the divider image, and
    // a condensed medium font at 16.
    Appearance::style<SegmentedControl>(
        [](SegmentedControl& c) {
            segmentedControlAppearanceProxy(c, veryLightGrayTextColor(), darkTextColor(), Color::clearColor(), 29, true,
                medCondFontOfSize(16), false);
        },
        { containedIn({ "SettingsTableViewController", "SettingsSplitViewController" }) });
}

void AppearanceHelper::loadSequenceAppearance()
{
    Appearance::style<SegmentedControl>(
        [](SegmentedControl& c) {
            segmentedControlAppearanceProxy(c, whiteTextColor(), orangeTextColor(), Color::clearColor(), 29, false,
                lightCondFontOfSize(13), false);
        },
        { containedIn({ "SequenceViewController", "CameraRecorderViewController" }) });
}

void AppearanceHelper::loadMoviePlayerAppearance()
{
    // Movie player sliders set normal-state images only, with no disabled or selected look, and do
    // not go through styleSlider.
    Appearance::style<Slider>(
        [](Slider& s) {
            s.setThumbImage(Image::named("moviePlayerSliderThumb"), ControlStateNormal);
            s.setMinimumTrackImage(Image::filled({ 1, 2 }, orangeColor()), ControlStateNormal);
            s.setMaximumTrackImage(Image::filled({ 1, 2 }, blackColor()), ControlStateNormal);
        },
        { containedIn({ "MoviePlayerViewController" }) });
}

void AppearanceHelper::loadAudioOptionsAppearance()
{
    auto containers = containedIn({ "AudioViewController" });
    // Same segmented-control look as the settings group.
    Appearance::style<SegmentedControl>(
        [](SegmentedControl& c) {
            segmentedControlAppearanceProxy(c, veryLightGrayTextColor(), darkTextColor(), Color::clearColor(), 29, true,
                medCondFontOfSize(16), false);
        },
        { containers });
    // Differs from the function sliders only in setting no selected-state images.
    Appearance::style<Slider>([](Slider& s) { styleSlider(s, "sliderThumbDisabled", false, true); }, { containers });
}
