/*
 * Implements AspectRatio: preset values by identifier, copies, locked accessors and the geometry
 * that fits a ratio into a size or a view rectangle. presetFor maps each identifier to a name,
 * ratio and gravity, and the Custom ratio comes from the process-wide screen size. Every instance
 * field is read and written under m_mutex. ratio() takes its snapshot under the lock and, for
 * Moondog lens, asks the settings manager only after releasing it. The geometry keeps the
 * picture's own shape for an unusable ratio and returns its input unchanged for a non-finite or
 * non-positive size.
 */
#include "app/core/model/AspectRatio.h"

#include "app/core/model/LockedAccessors.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/SettingsManagerQueries.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"

#include <cmath>

namespace {

// Guards s_screenSize, which all instances share; until setScreenSize runs the size is zero, so
// Custom gets ratio 0.
std::mutex s_screenSizeMutex;
Size s_screenSize;

struct Preset {
    const char* displayName;
    float ratio;
    long gravity;
};

// Returns nothing only for an identifier outside the listed cases; aspectRatioWithIdentifier then
// keeps create()'s defaults. For Custom, a screen 844 wide and 390 high gives about 2.164.
std::optional<Preset> presetFor(AspectRatioIdentifier identifier, Size screen)
{
    switch (identifier) {
    case AspectRatioIdentifier::Native:
        return Preset { "Native", 0, 0 };
    case AspectRatioIdentifier::StandardTV:
        return Preset { "Standard TV", 4.0f / 3.0f, 0 };
    case AspectRatioIdentifier::StandardHD:
        return Preset { "Standard HD", 16.0f / 9.0f, 0 };
    case AspectRatioIdentifier::SuperScope:
        return Preset { "SuperScope", 2.0f, 0 };
    case AspectRatioIdentifier::CinemaScope:
        return Preset { "CinemaScope", 2.387f, 0 };
    case AspectRatioIdentifier::Cinerama:
        return Preset { "Cinerama", 2.59f, 0 };
    case AspectRatioIdentifier::MoondogLens:
        // Equals 16/9 divided by 0.75, which is what ratio() computes for a 16:9 resolution; the
        // stored value is only its fallback.
        return Preset { "Moondog lens", 2.3703704f, 1 };
    case AspectRatioIdentifier::Custom:
        return Preset { "Custom", screen.height > 0 ? static_cast<float>(screen.width / screen.height) : 0.0f, 0 };
    case AspectRatioIdentifier::AddCustomRatio:
        return Preset { "Add custom ratio", 0, 0 };
    case AspectRatioIdentifier::IPhoneX:
        return Preset { "iPhone X", 2.16533f, 0 };
    }
    return std::nullopt;
}

bool isFiniteSize(double width, double height)
{
    return std::isfinite(width) && std::isfinite(height);
}

}

std::shared_ptr<AspectRatio> AspectRatio::create()
{
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<AspectRatio>(new AspectRatio());
}

std::shared_ptr<AspectRatio> AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier identifier)
{
    auto aspectRatio = create();
    aspectRatio->m_identifier = identifier;
    // The screen size is read once, here, so a Custom instance keeps the ratio it had when it was
    // created, whatever later setScreenSize calls set; m_customName stays empty.
    if (auto preset = presetFor(identifier, screenSize())) {
        aspectRatio->m_displayName = Strings::localized(preset->displayName);
        aspectRatio->m_ratio = preset->ratio;
        aspectRatio->m_gravity = preset->gravity;
    }
    return aspectRatio;
}

// The fields are written directly on an object no one else holds yet; the custom name is not
// restored from the row.
std::shared_ptr<AspectRatio> AspectRatio::createWithRealmAspectRatio(const StoredAspectRatioRow& row)
{
    auto aspectRatio = create();
    aspectRatio->m_identifier = row.identifier;
    aspectRatio->m_displayName = row.displayName;
    aspectRatio->m_ratio = row.ratio;
    aspectRatio->m_gravity = row.gravity;
    aspectRatio->m_mirrored = row.mirrored;
    aspectRatio->m_rotated = row.rotated;
    return aspectRatio;
}

std::shared_ptr<AspectRatio> AspectRatio::copy() const
{
    // The new object is not shared yet, so only the source's lock is taken; for Moondog lens it
    // copies the stored fallback, not the live ratio.
    auto other = create();
    std::lock_guard lock(m_mutex);
    other->m_identifier = m_identifier;
    other->m_customName = m_customName;
    other->m_displayName = m_displayName;
    other->m_ratio = m_ratio;
    other->m_gravity = m_gravity;
    other->m_mirrored = m_mirrored;
    other->m_rotated = m_rotated;
    return other;
}

void AspectRatio::setScreenSize(Size size)
{
    std::lock_guard lock(s_screenSizeMutex);
    s_screenSize = size;
}

Size AspectRatio::screenSize()
{
    std::lock_guard lock(s_screenSizeMutex);
    return s_screenSize;
}

bool AspectRatio::isRatio(double ratio, double otherRatio)
{
    // The tolerance is a float 0.01 widened to double (slightly under 0.01), so 1.777 and 1.7778
    // match.
    return std::fabs(ratio - otherRatio) <= static_cast<double>(0.01f);
}

bool AspectRatio::isUsableRatio(double ratio)
{
    return std::isfinite(ratio) && ratio > 0;
}

Rect AspectRatio::viewPortByApplyingRatio(double ratio, Rect frame, double formatRatio, bool shouldResizeToFit)
{
    const double X = frame.x(), Y = frame.y(), W = frame.width(), H = frame.height();
    if (!isFiniteSize(W, H) || !(W > 0) || !(H > 0) || !std::isfinite(X) || !std::isfinite(Y))
        return frame;
    const double frameRatio = W / H;
    // A picture of no known shape fills the frame; no ratio shows the whole picture.
    const double F = isUsableRatio(formatRatio) ? formatRatio : frameRatio;
    const double R = isUsableRatio(ratio) ? ratio : F;

    // The ratio fits both the frame and the picture, so the whole frame is the answer.
    if (isRatio(R, frameRatio) && isRatio(R, F))
        return frame;

    double pictureWidth = W, pictureHeight = H;
    // Fits the picture inside the frame: a narrower picture is pillarboxed to width H*F, a wider
    // one letterboxed to height W/F.
    if (!isRatio(F, frameRatio)) {
        if (F < frameRatio)
            pictureWidth = H * F;
        else
            pictureHeight = W / F;
    }

    Rect rect;
    // Frame 400x300 with F=16/9 gives a 400x225 picture; R=2.39 keeps the full width and gives
    // height 400/2.39≈167.4, centred at y≈66.3.
    if (R >= F)
        rect = { X + (W - pictureWidth) / 2, Y + (H - pictureWidth / R) / 2, pictureWidth, pictureWidth / R };
    else
        rect = { X + (W - pictureHeight * R) / 2, Y + (H - pictureHeight) / 2, pictureHeight * R, pictureHeight };
    rect = rect.integral();

    // Refits only a rect that touches neither the left nor the top edge. Frame 400x300, F=16/9,
    // R=1 gives 225x225 at (87.5,37.5); refitting gives {50,0,300,300}.
    if (!shouldResizeToFit || rect.x() == X || rect.y() == Y)
        return rect;
    if (R <= frameRatio)
        return Rect { X + (W - H * R) / 2, Y, H * R, H }.integral();
    return Rect { X, Y + (H - W / R) / 2, W, W / R }.integral();
}

Size AspectRatio::sizeWithEvenPixelDimensionsFromSize(Size size)
{
    auto even = [](double dimension) -> double {
        if (!std::isfinite(dimension))
            return 0;
        // Rounds in float, then raises an odd result by one: 1079.4 becomes 1080 and 721 becomes
        // 722; a non-finite value becomes 0.
        float whole = std::round(static_cast<float>(dimension));
        if (std::fmod(whole, 2.0f) != 0)
            whole += 1;
        return whole;
    };
    return { even(size.width), even(size.height) };
}

LOCKED_ACCESSORS(AspectRatio, std::optional<std::string>, displayName, setDisplayName, m_displayName)

LOCKED_ACCESSORS(AspectRatio, AspectRatioIdentifier, identifier, setIdentifier, m_identifier)

std::string AspectRatio::ratioText(float ratio)
{
    // Ratios of 1 or more print as "N:1", smaller ones as "1:N" with the reciprocal: 0.5 gives
    // "1:2.00".
    if (!isUsableRatio(ratio))
        return "";
    if (ratio >= 1)
        return ::format("%1.2f:1", ratio);
    return ::format("1:%1.2f", 1.0f / ratio);
}

std::string AspectRatio::displayRatio() const
{
    // Fixed presets return fixed text whatever their stored ratio; Native snaps to 16:9 or 4:3
    // within isRatio's tolerance; AddCustomRatio falls to the default and gets an empty text.
    switch (identifier()) {
    case AspectRatioIdentifier::Native: {
        float value = ratio();
        if (!isUsableRatio(value))
            return "";
        if (isRatio(value, 16.0 / 9.0))
            return "16:9";
        if (isRatio(value, 4.0 / 3.0))
            return "4:3";
        return ::format("%1.2f:1", value);
    }
    case AspectRatioIdentifier::StandardTV:
        return "4:3";
    case AspectRatioIdentifier::StandardHD:
        return "16:9";
    case AspectRatioIdentifier::SuperScope:
        return "2:1";
    case AspectRatioIdentifier::CinemaScope:
        return "2.39:1";
    case AspectRatioIdentifier::Cinerama:
        return "2.59:1";
    case AspectRatioIdentifier::MoondogLens:
    case AspectRatioIdentifier::Custom:
    case AspectRatioIdentifier::IPhoneX:
        return ratioText(ratio());
    default:
        return "";
    }
}

LOCKED_ACCESSORS(AspectRatio, long, gravity, setGravity, m_gravity)

LOCKED_ACCESSORS(AspectRatio, bool, mirrored, setMirrored, m_mirrored)

LOCKED_ACCESSORS(AspectRatio, bool, rotated, setRotated, m_rotated)

float AspectRatio::ratio() const
{
    AspectRatioIdentifier identifier;
    float stored;
    {
        std::lock_guard lock(m_mutex);
        identifier = m_identifier;
        stored = m_ratio;
    }
    if (identifier != AspectRatioIdentifier::MoondogLens)
        return stored;
    // Asked without holding our lock: the settings manager locks the settings it reads.
    auto settingsManager = SettingsManagerQueries::shared();
    auto resolution = settingsManager ? settingsManager->resolutionOfEditedOrCurrentSettings() : nullptr;
    if (!resolution)
        return stored;
    // 1920x1080 gives 1920/(1080*0.75)≈2.370; a zero height yields infinity or NaN, and the stored
    // value is returned instead.
    double computed = static_cast<double>(resolution->width()) / (static_cast<double>(resolution->height()) * 0.75);
    return isUsableRatio(computed) ? static_cast<float>(computed) : stored;
}

void AspectRatio::setRatio(float ratio)
{
    // Declared before the lock guard, so it is destroyed after the mutex is unlocked, as the
    // header's announce-after-release rule requires.
    KeyAnnouncement announce(*this, "ratio");
    std::lock_guard lock(m_mutex);
    m_ratio = ratio;
}

std::optional<std::string> AspectRatio::customName() const
{
    std::lock_guard lock(m_mutex);
    return m_customName;
}

void AspectRatio::setCustomName(std::optional<std::string> name)
{
    KeyAnnouncement announce(*this, "customName");
    // Both keys are announced because the name also replaces the display name.
    KeyAnnouncement announceDisplayName(*this, "displayName");
    std::lock_guard lock(m_mutex);
    m_customName = name;
    m_displayName = std::move(name);
}

bool AspectRatio::isEqual(const AspectRatio& other) const
{
    if (this == &other)
        return true;
    // The getters lock one at a time; gravity, mirrored and rotated are not compared, and ratios
    // must match exactly.
    return identifier() == other.identifier() && displayName() == other.displayName() && ratio() == other.ratio();
}

bool AspectRatio::isEqual(const StoredAspectRatioRow& row) const
{
    return identifier() == row.identifier && displayName() == row.displayName && ratio() == row.ratio;
}

bool AspectRatio::isEqualToRatio(double value) const
{
    return isRatio(ratio(), value);
}

Size AspectRatio::sizeByApplyingRatioToSize(Size size, bool evenPixels) const
{
    const double R = ratio();
    const double W = size.width, H = size.height;
    if (!isUsableRatio(R) || !isFiniteSize(W, H) || !(W > 0) || !(H > 0))
        return evenPixels ? sizeWithEvenPixelDimensionsFromSize(size) : size;
    Size result;
    // Keeps the width when the picture is no wider than the ratio: 1920x1080 at 2.39 gives
    // 1920x803, or 1920x804 with even pixels; at 1.0 it gives 1080x1080.
    if (W / H <= R)
        result = { W, std::round(static_cast<float>(W / R)) };
    else
        result = { std::round(static_cast<float>(H * R)), H };
    return evenPixels ? sizeWithEvenPixelDimensionsFromSize(result) : result;
}

Rect AspectRatio::viewPortByApplyingRatioToFrame(Rect frame, double formatRatio, bool shouldResizeToFit) const
{
    return viewPortByApplyingRatio(ratio(), frame, formatRatio, shouldResizeToFit);
}

std::string AspectRatio::description() const
{
    auto name = displayName();
    // Prints the address, the display name or "(null)", the ratio and the identifier as an
    // integer.
    return ::format("<%p> %s %f %ld", static_cast<const void*>(this), name ? name->c_str() : "(null)",
        static_cast<double>(ratio()), static_cast<long>(identifier()));
}
