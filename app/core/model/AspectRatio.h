#pragma once
// A named frame shape: width over height, a display name and ratio text, and
// how the movie writer applies it (crop or resize, mirrored, turned); with the
// geometry that fits a ratio into a recorded size or a view.  Presets are made
// by identifier; custom ratios carry a user-given name.
//
// A ratio that is 0, negative or not finite is no ratio: sizes and view ports
// then keep the picture's own shape, and no geometry yields NaN.  The
// "Moondog lens" ratio follows the resolution of the settings being edited
// (or the current ones) on every read.
//
// Threading: any thread.  Settings share their ratio with the custom-ratio
// editor, which changes it in place, and with the movie writer, so every
// property is guarded by the instance's mutex.  Setters announce their key
// ("ratio", "customName", ...) on the setting thread, after the mutex is
// released, to `observeKeys` handlers and to observers of that key.


#include "app/core/model/CaptureSettingsTypes.h"
#include "app/core/model/StoredAspectRatioRow.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/ObservableKey.h"
#include "platform/foundation/ObservableObject.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class AspectRatio final : public ObservableObject {
public:
    // An object with identifier 0, gravity 0, ratio 0, no names and both flags off.
    static std::shared_ptr<AspectRatio> create();
    static std::shared_ptr<AspectRatio> aspectRatioWithIdentifier(AspectRatioIdentifier identifier);
    static std::shared_ptr<AspectRatio> createWithRealmAspectRatio(const StoredAspectRatioRow& row);
    std::shared_ptr<AspectRatio> copy() const;

    AspectRatio(const AspectRatio&) = delete;
    AspectRatio& operator=(const AspectRatio&) = delete;

    // The width over height of the "Custom" preset; the interface sets it from
    // the screen size at start-up.
    static void setScreenSize(Size size);
    static Size screenSize();

    // YES when the two differ by at most 0.01 (single precision, inclusive).
    static bool isRatio(double ratio, double otherRatio);
    // Positive and finite.
    static bool isUsableRatio(double ratio);
    // The rectangle of `ratio` inside `frame`, which shows a picture of shape
    // `formatRatio` fitted inside it.
    static Rect viewPortByApplyingRatio(
        double ratio, Rect frame, double formatRatio, bool shouldResizeToFit = false);
    // Each dimension made a whole even number.
    static Size sizeWithEvenPixelDimensionsFromSize(Size size);

    std::optional<std::string> displayName() const;
    void setDisplayName(std::optional<std::string> name);
    AspectRatioIdentifier identifier() const;
    void setIdentifier(AspectRatioIdentifier identifier);
    std::string displayRatio() const;
    // 0 crops the picture to the ratio, 1 resizes the whole picture to it.
    long gravity() const;
    void setGravity(long gravity);
    bool mirrored() const;
    void setMirrored(bool mirrored);
    bool rotated() const;
    void setRotated(bool rotated);
    float ratio() const;
    void setRatio(float ratio);
    std::optional<std::string> customName() const;
    // Also makes the name the display name.
    void setCustomName(std::optional<std::string> name);

    // Same identifier, display name and exactly the same ratio.
    bool isEqual(const AspectRatio& other) const;
    bool isEqual(const StoredAspectRatioRow& row) const;
    bool isEqualToRatio(double ratio) const;

    // The recorded pixel size of this ratio applied to a picture of `size`.
    Size sizeByApplyingRatioToSize(Size size, bool evenPixels) const;
    Rect viewPortByApplyingRatioToFrame(Rect frame, double formatRatio, bool shouldResizeToFit = false) const;

    std::string description() const;

private:
    AspectRatio() = default;
    static std::string ratioText(float ratio);

    mutable std::mutex m_mutex;
    std::optional<std::string> m_displayName;
    AspectRatioIdentifier m_identifier = AspectRatioIdentifier::Native;
    long m_gravity = 0;
    bool m_mirrored = false;
    bool m_rotated = false;
    float m_ratio = 0;
    std::optional<std::string> m_customName;

    ObservableKey m_displayNameKey { this, "displayName" };
    ObservableKey m_identifierKey { this, "identifier" };
    ObservableKey m_gravityKey { this, "gravity" };
    ObservableKey m_mirroredKey { this, "mirrored" };
    ObservableKey m_rotatedKey { this, "rotated" };
    ObservableKey m_ratioKey { this, "ratio" };
    ObservableKey m_customNameKey { this, "customName" };
};
