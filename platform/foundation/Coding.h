#pragma once
// Coding: what an object implements to go into a keyed archive.  It names its
// class and its superclasses (recorded in the archive, so an archive decodes
// only into classes of those names) and writes its properties under keys.
//
// Decoding is the other half: a class offers a static
// `std::shared_ptr<T> initWithCoder(KeyedUnarchiver&)` (nullptr when it cannot
// be made) and a `static constexpr const char* archivedClassName`, and callers
// name the classes they accept with `KeyedUnarchiver::allowClass<T>()`.
//
// Threading: as the implementing class.

#include <string>
#include <vector>

class KeyedArchiver;

class Coding {
public:
    virtual ~Coding() = default;

    // Most derived first, e.g. {"MemoryMarker", "Marker"}; the archive adds the
    // root object class.
    virtual std::vector<std::string> archivedClassNames() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};
