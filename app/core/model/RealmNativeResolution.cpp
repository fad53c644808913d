/*
 * Describes the stored resolution row to the store and converts it from a NativeResolution or back
 * to a plain StoredNativeResolutionRow. The schema lists four properties in the same order as the
 * Width, Height, Identifier and DeviceID indices the accessors read by. It marks identifier as the
 * primary key, the value RealmUserSettings looks resolutions up by.
 */
#include "app/core/model/RealmNativeResolution.h"

#include "app/core/model/NativeResolution.h"
#include "platform/foundation/Breadcrumbs.h"

const ObjectSchema& RealmNativeResolution::objectSchema()
{
    // Built once, on the first call. The property order must stay in step with the header's index
    // enum, because every accessor reaches its field by position.
    static const ObjectSchema schema = ObjectSchema::make<RealmNativeResolution>("RealmNativeResolution",
        {
            PropertySchema::int64("width"),
            PropertySchema::int64("height"),
            PropertySchema::string("identifier"),
            PropertySchema::string("deviceID"),
        },
        "identifier");
    return schema;
}

RealmNativeResolution::RealmNativeResolution()
    : StoredObject(objectSchema())
{
}

std::shared_ptr<RealmNativeResolution> RealmNativeResolution::create()
{
    return std::shared_ptr<RealmNativeResolution>(new RealmNativeResolution);
}

std::shared_ptr<RealmNativeResolution> RealmNativeResolution::createWithNativeResolution(
    const std::shared_ptr<NativeResolution>& resolution)
{
    // A null resolution yields null rather than an empty row, so callers must check the result
    // before linking it.
    if (!resolution) {
        BREADCRUMB("Attempting to create realm resolution with nil native resolution");
        return nullptr;
    }
    auto stored = create();
    stored->setWidth(resolution->width());
    stored->setHeight(resolution->height());
    stored->setIdentifier(resolution->realmIdentifier());
    stored->setDeviceID(resolution->deviceID());
    return stored;
}

StoredNativeResolutionRow RealmNativeResolution::row() const
{
    // Absent strings become empty, and the 64-bit width and height are narrowed to long.
    return { static_cast<long>(width()), static_cast<long>(height()), identifier().value_or(""),
        deviceID().value_or("") };
}
