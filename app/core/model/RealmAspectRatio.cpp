/*
 * Maps a custom aspect ratio to a stored object and back. The schema lists seven properties in the
 * order of the header's index enum. createWithAspectRatio copies an AspectRatio's fields into a
 * new, unstored object, and row reads the fields into a plain row that aspectRatio turns back into
 * a model object.
 */
#include "app/core/model/RealmAspectRatio.h"

#include "app/core/model/AspectRatio.h"

const ObjectSchema& RealmAspectRatio::objectSchema()
{
    // Built once and shared by every instance. The property order must match the index enum,
    // because the accessors address properties by position.
    static const ObjectSchema schema = ObjectSchema::make<RealmAspectRatio>("RealmAspectRatio",
        {
            PropertySchema::int64("identifier"),
            PropertySchema::string("displayName"),
            PropertySchema::float32("ratio"),
            PropertySchema::int64("gravity"),
            PropertySchema::boolean("mirrored"),
            PropertySchema::boolean("rotated"),
            PropertySchema::int64("displayOrder"),
        },
        "displayName");
    return schema;
}

// Private, so instances come only from the factories.
RealmAspectRatio::RealmAspectRatio()
    : StoredObject(objectSchema())
{
}

std::shared_ptr<RealmAspectRatio> RealmAspectRatio::create()
{
    return std::shared_ptr<RealmAspectRatio>(new RealmAspectRatio);
}

std::shared_ptr<RealmAspectRatio> RealmAspectRatio::createWithAspectRatio(const AspectRatio& aspectRatio)
{
    auto stored = create();
    // displayOrder is not copied here; it is left for the caller to set.
    stored->setIdentifier(static_cast<std::int64_t>(aspectRatio.identifier()));
    stored->setDisplayName(aspectRatio.displayName());
    stored->setRatio(aspectRatio.ratio());
    stored->setGravity(aspectRatio.gravity());
    stored->setMirrored(aspectRatio.mirrored());
    stored->setRotated(aspectRatio.rotated());
    return stored;
}

StoredAspectRatioRow RealmAspectRatio::row() const
{
    StoredAspectRatioRow row;
    row.identifier = static_cast<AspectRatioIdentifier>(identifier());
    // A missing name becomes an empty string in the row.
    row.displayName = displayName().value_or("");
    row.ratio = ratio();
    row.gravity = static_cast<long>(gravity());
    row.mirrored = mirrored();
    row.rotated = rotated();
    row.displayOrder = static_cast<long>(displayOrder());
    return row;
}

std::shared_ptr<AspectRatio> RealmAspectRatio::aspectRatio() const
{
    return AspectRatio::createWithRealmAspectRatio(row());
}
