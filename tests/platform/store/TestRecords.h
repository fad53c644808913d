/*
 * Defines five record classes over StoredObject. Each has a schema built once in a function-local
 * static, a private constructor reached only through create(), and accessors that pass a property
 * index to the base class getters and setters. The enum values are those indexes, so their order
 * follows the order of properties in each schema list. Preset links a Resolution, Sequence lists
 * Steps and Step lists Markers. allTestClasses returns all five schemas for a store configuration.
 */
#pragma once
// Record classes shaped like the app's stored records (presets linking a
// resolution, sequences owning steps owning markers), for the store tests.

#include "platform/store/StoredObject.h"

class Resolution final : public StoredObject {
public:
    // These are indexes into the property list below. Identifier is also the primary key, named as
    // the schema's last argument.
    enum : size_t { Identifier, Width, Height };
    static const ObjectSchema& objectSchema()
    {
        // The static is built on the first call, and every Resolution shares this one schema by
        // reference.
        static const ObjectSchema schema = ObjectSchema::make<Resolution>("Resolution",
            { PropertySchema::string("identifier"), PropertySchema::int64("width"), PropertySchema::int64("height") },
            "identifier");
        return schema;
    }
    static std::shared_ptr<Resolution> create() { return std::shared_ptr<Resolution>(new Resolution); }
    static std::shared_ptr<Resolution> create(std::int64_t width, std::int64_t height)
    {
        auto r = create();
        // The primary key is derived from the size: create(1920, 1080) gives "1920x1080", so two
        // Resolutions of the same size share an identifier.
        r->setString(Identifier, std::to_string(width) + "x" + std::to_string(height));
        r->setInteger(Width, width);
        r->setInteger(Height, height);
        return r;
    }
    std::optional<std::string> identifier() const { return stringValue(Identifier); }
    std::int64_t width() const { return integerValue(Width); }

private:
    // The constructor is private, so records are always made through create(), which returns a
    // shared_ptr.
    Resolution()
        : StoredObject(objectSchema())
    {
    }
};

// Every kind of property, with a string primary key.
class Preset final : public StoredObject {
public:
    // Resolution_ has a trailing underscore because an enum value named Resolution would hide the
    // class name inside Preset and break linkValue<Resolution>.
    enum : size_t { Identifier, Name, Camera, IsShortcut, Zoom, FrameRate, Created, Resolution_, Order };
    static const ObjectSchema& objectSchema()
    {
        // There are nine properties, one per enum value and in the same order. order is declared
        // with an extra argument to int64 and has a getter but no setter.
        static const ObjectSchema schema = ObjectSchema::make<Preset>("Preset",
            {
                PropertySchema::string("identifier"),
                PropertySchema::string("name"),
                PropertySchema::int64("camera"),
                PropertySchema::boolean("isShortcut"),
                PropertySchema::float32("zoom"),
                PropertySchema::float64("frameRate"),
                PropertySchema::date("created"),
                PropertySchema::link("resolution", "Resolution"),
                PropertySchema::int64("order", 5),
            },
            "identifier");
        return schema;
    }
    static std::shared_ptr<Preset> create() { return std::shared_ptr<Preset>(new Preset); }
    static std::shared_ptr<Preset> create(std::string identifier)
    {
        auto p = create();
        p->setIdentifier(std::move(identifier));
        return p;
    }

    std::optional<std::string> identifier() const { return stringValue(Identifier); }
    void setIdentifier(std::optional<std::string> v) { setString(Identifier, std::move(v)); }
    std::optional<std::string> name() const { return stringValue(Name); }
    void setName(std::optional<std::string> v) { setString(Name, std::move(v)); }
    std::int64_t camera() const { return integerValue(Camera); }
    void setCamera(std::int64_t v) { setInteger(Camera, v); }
    bool isShortcut() const { return boolValue(IsShortcut); }
    void setIsShortcut(bool v) { setBool(IsShortcut, v); }
    float zoom() const { return floatValue(Zoom); }
    void setZoom(float v) { setFloat(Zoom, v); }
    double frameRate() const { return doubleValue(FrameRate); }
    void setFrameRate(double v) { setDouble(FrameRate, v); }
    std::optional<Date> created() const { return dateValue(Created); }
    void setCreated(std::optional<Date> v) { setDate(Created, v); }
    std::shared_ptr<Resolution> resolution() const { return linkValue<Resolution>(Resolution_); }
    void setResolution(std::shared_ptr<Resolution> v) { setLink(Resolution_, std::move(v)); }
    std::int64_t order() const { return integerValue(Order); }

private:
    Preset()
        : StoredObject(objectSchema())
    {
    }
};

class Marker final : public StoredObject {
public:
    static const ObjectSchema& objectSchema()
    {
        static const ObjectSchema schema
            = ObjectSchema::make<Marker>("Marker", { PropertySchema::float32("sliderValue") });
        return schema;
    }
    static std::shared_ptr<Marker> create(float value = 0)
    {
        auto m = std::shared_ptr<Marker>(new Marker);
        // Marker has no enum; index 0 is its only property, sliderValue.
        m->setFloat(0, value);
        return m;
    }
    float sliderValue() const { return floatValue(0); }

private:
    Marker()
        : StoredObject(objectSchema())
    {
    }
};

class Step final : public StoredObject {
public:
    enum : size_t { Duration, Markers };
    static const ObjectSchema& objectSchema()
    {
        static const ObjectSchema schema = ObjectSchema::make<Step>(
            "Step", { PropertySchema::float64("duration"), PropertySchema::list("markers", "Marker") });
        return schema;
    }
    static std::shared_ptr<Step> create(double duration = 0)
    {
        auto s = std::shared_ptr<Step>(new Step);
        s->setDouble(Duration, duration);
        return s;
    }
    double duration() const { return doubleValue(Duration); }
    // Unlike the scalar getters, this one is not const.
    StoredList<Marker> markers() { return listValue<Marker>(Markers); }

private:
    Step()
        : StoredObject(objectSchema())
    {
    }
};

class Sequence final : public StoredObject {
public:
    enum : size_t { FunctionType, DisplayNumber, Title, Steps };
    static const ObjectSchema& objectSchema()
    {
        static const ObjectSchema schema = ObjectSchema::make<Sequence>("Sequence",
            { PropertySchema::int64("functionType"), PropertySchema::int64("displayNumber"),
                PropertySchema::string("title"), PropertySchema::list("steps", "Step") });
        return schema;
    }
    static std::shared_ptr<Sequence> create(std::int64_t functionType = 0, std::int64_t displayNumber = 0)
    {
        auto s = std::shared_ptr<Sequence>(new Sequence);
        s->setInteger(FunctionType, functionType);
        s->setInteger(DisplayNumber, displayNumber);
        return s;
    }
    std::int64_t functionType() const { return integerValue(FunctionType); }
    std::int64_t displayNumber() const { return integerValue(DisplayNumber); }
    void setTitle(std::optional<std::string> v) { setString(Title, std::move(v)); }
    std::optional<std::string> title() const { return stringValue(Title); }
    StoredList<Step> steps() { return listValue<Step>(Steps); }

private:
    Sequence()
        : StoredObject(objectSchema())
    {
    }
};

// Each class named by a link or list property comes earlier in this list than the class that names
// it.
inline std::vector<const ObjectSchema*> allTestClasses()
{
    return { &Resolution::objectSchema(), &Preset::objectSchema(), &Marker::objectSchema(), &Step::objectSchema(),
        &Sequence::objectSchema() };
}
