#pragma once
// FieldValue: what one property of a record holds in memory.  Integers and
// booleans are held as 64-bit integers; floats, doubles and dates as doubles
// (a float widens to a double exactly, so nothing is lost); an empty optional
// is monostate.  A link of a record not yet in a store holds the linked
// record itself, and of a stored record the linked record's identity; a list
// of a record not yet in a store holds its members, while a stored record's
// list lives in the database.
// A plain value; the records it points to belong to their own threads.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class StoredObject;

using FieldValue = std::variant<std::monostate, std::int64_t, double, std::string, std::shared_ptr<StoredObject>,
    std::vector<std::shared_ptr<StoredObject>>>;
