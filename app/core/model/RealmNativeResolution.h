#pragma once
// RealmNativeResolution: the stored row of one width and height that presets
// link to, keyed by "WxH".  One row exists per size whatever the camera; the
// camera it was first saved for keeps its deviceID.
//
// Threading: see StoredObject — a stored row belongs to its handle's thread.

#include "app/core/model/StoredNativeResolutionRow.h"
#include "platform/store/StoredObject.h"

#include <memory>
#include <optional>
#include <string>

class NativeResolution;

class RealmNativeResolution final : public StoredObject {
public:
    enum : size_t { Width, Height, Identifier, DeviceID };

    static const ObjectSchema& objectSchema();
    static std::shared_ptr<RealmNativeResolution> create();
    // Not yet stored.  Null (with a breadcrumb) without a resolution.
    static std::shared_ptr<RealmNativeResolution> createWithNativeResolution(
        const std::shared_ptr<NativeResolution>& resolution);

    std::int64_t width() const { return integerValue(Width); }
    void setWidth(std::int64_t width) { setInteger(Width, width); }
    std::int64_t height() const { return integerValue(Height); }
    void setHeight(std::int64_t height) { setInteger(Height, height); }
    std::optional<std::string> identifier() const { return stringValue(Identifier); }
    void setIdentifier(std::optional<std::string> identifier) { setString(Identifier, std::move(identifier)); }
    std::optional<std::string> deviceID() const { return stringValue(DeviceID); }
    void setDeviceID(std::optional<std::string> deviceID) { setString(DeviceID, std::move(deviceID)); }

    StoredNativeResolutionRow row() const;

private:
    RealmNativeResolution();
};
