#pragma once
// VLKUbiquitousKeyValueStore: what VLKKeyValueRemoteStore needs of a shared
// key-value store — a dictionary by key, read and written whole.
//
// Threading: as the implementing class says.

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

class VLKUbiquitousKeyValueStore {
public:
    virtual ~VLKUbiquitousKeyValueStore() = default;
    virtual std::optional<ValueDictionary> dictionaryForKey(const std::string& key) = 0;
    virtual void setDictionary(const ValueDictionary& dictionary, const std::string& key) = 0;
};
