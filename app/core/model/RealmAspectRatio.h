#pragma once
// RealmAspectRatio: the stored row of one custom aspect ratio, keyed by the
// name the user gave it.  The aspect-ratio lists sort by `displayOrder`.
//
// Threading: see StoredObject — a stored row belongs to its handle's thread.

#include "app/core/model/StoredAspectRatioRow.h"
#include "platform/store/StoredObject.h"

#include <memory>
#include <optional>
#include <string>

class AspectRatio;

class RealmAspectRatio final : public StoredObject {
public:
    enum : size_t { Identifier, DisplayName, Ratio, Gravity, Mirrored, Rotated, DisplayOrder };

    static const ObjectSchema& objectSchema();
    static std::shared_ptr<RealmAspectRatio> create();
    // Not yet stored; the caller sets `displayOrder`.
    static std::shared_ptr<RealmAspectRatio> createWithAspectRatio(const AspectRatio& aspectRatio);

    std::int64_t identifier() const { return integerValue(Identifier); }
    void setIdentifier(std::int64_t identifier) { setInteger(Identifier, identifier); }
    std::optional<std::string> displayName() const { return stringValue(DisplayName); }
    void setDisplayName(std::optional<std::string> name) { setString(DisplayName, std::move(name)); }
    float ratio() const { return floatValue(Ratio); }
    void setRatio(float ratio) { setFloat(Ratio, ratio); }
    std::int64_t gravity() const { return integerValue(Gravity); }
    void setGravity(std::int64_t gravity) { setInteger(Gravity, gravity); }
    bool mirrored() const { return boolValue(Mirrored); }
    void setMirrored(bool mirrored) { setBool(Mirrored, mirrored); }
    bool rotated() const { return boolValue(Rotated); }
    void setRotated(bool rotated) { setBool(Rotated, rotated); }
    std::int64_t displayOrder() const { return integerValue(DisplayOrder); }
    void setDisplayOrder(std::int64_t order) { setInteger(DisplayOrder, order); }

    StoredAspectRatioRow row() const;
    std::shared_ptr<AspectRatio> aspectRatio() const;

private:
    RealmAspectRatio();
};
