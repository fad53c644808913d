/*
 * Builds the recorder's overlay controls into a given interface view, then styles them and sizes
 * them. build creates every view and button and adds each to the interface, or to a holder such as
 * controlPanelBlock or mainHexButtons, in stacking order. It returns the struct that keeps shared
 * pointers to all of them. configure sets fonts, veils and the combined-state backgrounds,
 * showVisibilityHelper raises opacities and outlines the zoom label, and layout places the
 * controls from the current width and height. layout indexes mainHexBackgrounds[0] and [1], so
 * build must run before it.
 */
#include "app/recorder/RecorderControls.h"

#include "app/recorder/HexButton.h"
#include "app/recorder/HexView.h"
#include "app/recorder/RecorderMetrics.h"
#include "app/recorder/RecorderStyle.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/Touch3DButton.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <string>

using namespace RecorderMetrics;
using RecorderStyle::makeLabel;

namespace {

// The plain name always sets the normal image. Each "_selected", "_highlighted" and "_disabled"
// variant is set only when its lookup tests true, so a missing variant leaves that state to the
// button's own fallback.
void setImages(Button& button, const std::string& name)
{
    button.setImage(Image::named(name), ControlStateNormal);
    if (auto selected = Image::named(name + "_selected"))
        button.setImage(selected, ControlStateSelected);
    if (auto highlighted = Image::named(name + "_highlighted"))
        button.setImage(highlighted, ControlStateHighlighted);
    if (auto disabled = Image::named(name + "_disabled"))
        button.setImage(disabled, ControlStateDisabled);
}

} // namespace

RecorderControls RecorderControls::build(View& interface)
{
    // Every pointer in c starts null and is filled below; callers get the filled struct by value.
    RecorderControls c;
    // configure sets this label's font, text and colour again, so those arguments only matter
    // until configure runs.
    c.magnifyLabel = makeLabel(std::nullopt, 21, AppearanceHelper::whiteColor(), TextAlignment::Right);
    interface.addSubview(c.magnifyLabel);
    c.currentFunctionHUDLabel = makeLabel(std::nullopt, 25, AppearanceHelper::whiteTextColor(), TextAlignment::Center);
    interface.addSubview(c.currentFunctionHUDLabel);

    // Containers the panels and function controllers attach to, placed by constraints.
    c.functionContainerView = View::create();
    c.memorySlotContainerView = View::create();
    c.audioControllerContainerView = View::create();
    c.sequenceContainerView = View::create();
    // The panel's options drawer closes to the left of the panel: beyond the right edge it must stay unseen.
    c.sequenceContainerView->setClipsToBounds(true);
    c.controlPanel = View::create();
    // Added in this order, so the control panel stacks above the four containers, and all five sit
    // below the function buttons and the hex column added after them.
    for (auto& container : { c.functionContainerView, c.memorySlotContainerView, c.audioControllerContainerView,
             c.sequenceContainerView, c.controlPanel })
        interface.addSubview(container);
    c.controlPanelBlock = View::create();
    c.controlPanel->addSubview(c.controlPanelBlock);
    c.infoButton = Button::create(ButtonType::Custom, Rect(0, 0, 44, 44));
    setImages(*c.infoButton, "info");
    c.controlPanelBlock->addSubview(c.infoButton);

    // The four camera functions along the left edge.
    const char* functionTitles[] = { "EXP", "FOCUS", "WB", "ZOOM" };
    // Parallel to functionTitles: the entries are matched by position, not by name.
    const char* functionIdentifiers[] = { "exposure", "focus", "whiteBalance", "zoom" };
    for (auto* title : functionTitles) {
        auto button = HexButton::create(Rect(0, 0, 64, 56));
        button->setHexButtonStyle(1);
        button->setTitle(std::string(title), ControlStateNormal);
        button->setTitleColor(AppearanceHelper::whiteTextColor(), ControlStateNormal);
        button->setTitleColor(AppearanceHelper::redTextColor(), ControlStateSelected);
        // A disabled function button keeps white titles at 35% opacity, so it reads as present but
        // inactive.
        button->setTitleColor(AppearanceHelper::whiteTextColor().withAlpha(0.35), ControlStateDisabled);
        button->titleLabel().setFont(RecorderStyle::font(AppearanceHelper::medCondFontOfSize(14), 14));
        // Each function controller enables its button when it takes it.
        button->setEnabled(false);
        // Before push_back, functionButtons.size() equals the loop index: "EXP" gets "exposure" at
        // 0, "FOCUS" gets "focus" at 1, through "ZOOM" at 3.
        button->setAccessibilityIdentifier(functionIdentifiers[c.functionButtons.size()]);
        interface.addSubview(button);
        c.functionButtons.push_back(button);
    }
    // The sequence button below them; a disabled button takes no touches, so
    // the view behind it answers those.
    c.disabledSequenceView = View::create();
    // It starts hidden like the button. layout gives it the button's exact frame.
    c.disabledSequenceView->setHidden(true);
    interface.addSubview(c.disabledSequenceView);
    auto sequenceButton = HexButton::create(Rect(0, 0, 64, 56));
    sequenceButton->setHexButtonStyle(1);
    c.sequenceControlButton = sequenceButton;
    setImages(*c.sequenceControlButton, "sequenceControl");
    // The button starts disabled and hidden. The function selection enables the sequence-control
    // button it is given whenever a function becomes current.
    c.sequenceControlButton->setEnabled(false);
    c.sequenceControlButton->setHidden(true);
    c.sequenceControlButton->setAccessibilityIdentifier("sequence");
    interface.addSubview(c.sequenceControlButton);

    // The hexagonal buttons on the right: settings, record, clips, sequences, control panel.
    c.mainHexButtons = View::create();
    interface.addSubview(c.mainHexButtons);
    // The two hexagon backgrounds go in first, so every button added afterwards draws over them.
    // With interaction off they never take touches themselves. layout lays them under the play and
    // control-panel buttons.
    for (int i = 0; i < 2; ++i) {
        auto background = HexView::create(Rect(0, 0, 56, 50));
        background->setUserInteractionEnabled(false);
        c.mainHexButtons->addSubview(background);
        c.mainHexBackgrounds.push_back(background);
    }
    c.recordButton = Button::create(ButtonType::Custom, Rect(0, 0, 80, 80));
    setImages(*c.recordButton, "record");
    // With automatic dimming off, the highlighted look comes only from the "record_highlighted"
    // image, if one exists.
    c.recordButton->setAdjustsImageWhenHighlighted(false);
    c.mainHexButtons->addSubview(c.recordButton);
    // Settings and clips are Touch3DButton. Record is a plain Button, and play and control panel
    // are HexButton.
    c.settingsButton = Touch3DButton::create(Rect(0, 0, 44, 44));
    setImages(*c.settingsButton, "settings");
    c.mainHexButtons->addSubview(c.settingsButton);
    c.recordedClipsButton = Touch3DButton::create(Rect(0, 0, 44, 44));
    setImages(*c.recordedClipsButton, "recordedClips");
    c.mainHexButtons->addSubview(c.recordedClipsButton);
    c.playSequenceButton = HexButton::create(Rect(0, 0, 56, 50));
    setImages(*c.playSequenceButton, "sequencePlay");
    c.mainHexButtons->addSubview(c.playSequenceButton);
    c.controlPanelButton = HexButton::create(Rect(0, 0, 56, 50));
    setImages(*c.controlPanelButton, "controlPanel");
    c.mainHexButtons->addSubview(c.controlPanelButton);
    // The names automation's `tap` and `tap-id` know these buttons by.
    c.recordButton->setAccessibilityIdentifier("record");
    c.settingsButton->setAccessibilityIdentifier("settings");
    c.recordedClipsButton->setAccessibilityIdentifier("clips");
    c.playSequenceButton->setAccessibilityIdentifier("playSequence");
    c.controlPanelButton->setAccessibilityIdentifier("controlPanel");
    return c;
}

void RecorderControls::configure()
{
    controlPanelBlock->setBackgroundColor(AppearanceHelper::offBlackColor());
    // The function and memory panels float over the picture: a dark veil keeps
    // their captions readable over bright or saturated parts of it.
    functionContainerView->setBackgroundColor(AppearanceHelper::offBlackColor().withAlpha(0.55));
    memorySlotContainerView->setBackgroundColor(AppearanceHelper::offBlackColor().withAlpha(0.55));

    magnifyLabel->setFont(RecorderStyle::font(AppearanceHelper::lightCondFontOfSize(21), 21));
    magnifyLabel->setText("");
    magnifyLabel->setTextColor(AppearanceHelper::whiteColor());
    currentFunctionHUDLabel->setFont(RecorderStyle::font(AppearanceHelper::thinExtFontOfSize(25), 25));
    currentFunctionHUDLabel->setTextColor(AppearanceHelper::whiteTextColor());
    currentFunctionHUDLabel->setShadowColor(AppearanceHelper::blackColor());
    currentFunctionHUDLabel->setShadowOffset({ 1, 1 });
    // The message label starts fully transparent, so nothing shows until its alpha is raised to
    // flash a message.
    currentFunctionHUDLabel->setAlpha(0);

    // The bitwise OR names the state in which a button is both selected and highlighted. setImages
    // never covers this combined state, so these three buttons get their own backgrounds for it.
    constexpr unsigned SelectedHighlighted = ControlStateSelected | ControlStateHighlighted;
    playSequenceButton->setBackgroundImage(Image::named("sequencePlay_selected_highlighted"), SelectedHighlighted);
    recordButton->setBackgroundImage(Image::named("record_selected_highlighted"), SelectedHighlighted);
    controlPanelButton->setBackgroundImage(Image::named("controlPanel_selected_highlighted"), SelectedHighlighted);
}

void RecorderControls::showVisibilityHelper()
{
    // Panels and the hex column go to 80% opacity while the hexagon backgrounds go fully opaque.
    // Nothing in this file sets them back.
    controlPanel->setAlpha(0.8);
    memorySlotContainerView->setAlpha(0.8);
    mainHexButtons->setAlpha(0.8);
    for (auto& background : mainHexBackgrounds)
        background->setAlpha(1.0);
    magnifyLabel->layer().setShadowColor(AppearanceHelper::blackColor());
    // A zero-offset black shadow with a 0.5 radius draws a thin outline around the glyphs instead
    // of a drop shadow.
    magnifyLabel->layer().setShadowOffset({ 0, 0 });
    magnifyLabel->layer().setShadowOpacity(1.0);
    magnifyLabel->layer().setShadowRadius(0.5);
}

void RecorderControls::layout(double w, double h)
{
    // The message label spans the gap between the two side columns and is 40 high, centred
    // vertically.
    currentFunctionHUDLabel->setFrame(Rect(SideColumnWidth, h / 2 - 20, w - 2 * SideColumnWidth, 40));

    double top = HeaderHeight;
    // Four slots share the height below the header, each at most 70. For h 600 and a top of 60:
    // (600 - 60 - 20) / 4 = 130, capped to 70. firstY is then 60 + (540 - 280) / 2 = 190.
    double spacing = std::min(70.0, (h - top - 20) / 4);
    double firstY = top + (h - top - spacing * 4) / 2;
    for (std::size_t i = 0; i < functionButtons.size(); ++i)
        functionButtons[i]->setFrame(Rect(20, firstY + i * spacing + (spacing - 56) / 2, 64, 56));

    // Right column, centred on the record button.
    double columnX = w - SideColumnWidth;
    mainHexButtons->setFrame(Rect(columnX, top, SideColumnWidth, h - top));
    // These coordinates are local to mainHexButtons, so cx and cy are the centre of the column
    // below the header.
    double cx = SideColumnWidth / 2, cy = (h - top) / 2;
    recordButton->setFrame(Rect(cx - 40, cy - 40, 80, 80));
    // For a column 540 high, step = min(92, 108) = 92 and cy = 270. Play then sits at y 270 - 92 -
    // 43 = 135, and the control panel at 270 + 92 - 7 = 355.
    double step = std::min(92.0, (h - top) / 5);
    playSequenceButton->setFrame(Rect(cx - 28, cy - step - 25 - 18, 56, 50));
    controlPanelButton->setFrame(Rect(cx - 28, cy + step - 25 + 18, 56, 50));
    mainHexBackgrounds[0]->setFrame(playSequenceButton->frame());
    mainHexBackgrounds[1]->setFrame(controlPanelButton->frame());
    // Settings is kept at least 8 from the column top and clips at least 8 above its bottom (52 =
    // 44 + 8). With cy 270 and step 92: settings y = max(8, 34) = 34, and clips y = min(488, 462)
    // = 462.
    settingsButton->setFrame(Rect(cx - 22, std::max(8.0, cy - 2 * step - 22 - 30), 44, 44));
    recordedClipsButton->setFrame(Rect(cx - 22, std::min(h - top - 52, cy + 2 * step - 22 + 30), 44, 44));
    // This frame is in interface coordinates, not the column's. It puts the button in the left
    // column, 10 above the bottom edge.
    sequenceControlButton->setFrame(Rect(20, h - 56 - 10, 64, 56));
    disabledSequenceView->setFrame(sequenceControlButton->frame());
}
