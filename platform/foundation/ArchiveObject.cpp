/*
 * Builds nodes from objects, values, arrays and dictionaries, keeping each kind in its own variant
 * slot. Its accessors read them back and return null for any other kind.
 */
#include "platform/foundation/ArchiveObject.h"

ArchiveObject::ArchiveObject(std::shared_ptr<Coding> object)
{
    // A null object leaves the node empty, so isNull() holds.
    if (object)
        m_node = std::move(object);
}

ArchiveObject::ArchiveObject(const Value& value)
{
    if (value.isArray()) {
        Array array;
        array.reserve(value.count());
        // Each element goes through this same constructor, so nested arrays and dictionaries of
        // values become nested nodes and null elements become empty nodes.
        for (auto& element : value.toArray())
            array.emplace_back(element);
        m_node = std::make_shared<const Array>(std::move(array));
    } else if (value.isDictionary()) {
        Dictionary dictionary;
        for (auto& [key, entry] : value.toDictionary())
            dictionary.emplace(key, ArchiveObject(entry));
        m_node = std::make_shared<const Dictionary>(std::move(dictionary));
    } else if (!value.isNull()) {
        m_node = value;
    }
}

ArchiveObject::ArchiveObject(Array array)
    : m_node(std::make_shared<const Array>(std::move(array)))
{
}

ArchiveObject::ArchiveObject(Dictionary dictionary)
    : m_node(std::make_shared<const Dictionary>(std::move(dictionary)))
{
}

const std::shared_ptr<Coding>& ArchiveObject::object() const
{
    // An empty pointer with static lifetime, so a node without an object can still return a
    // reference.
    static const std::shared_ptr<Coding> none;
    auto* object = std::get_if<std::shared_ptr<Coding>>(&m_node);
    return object ? *object : none;
}

const ArchiveObject::Array* ArchiveObject::array() const
{
    auto* array = std::get_if<std::shared_ptr<const Array>>(&m_node);
    return array ? array->get() : nullptr;
}

const ArchiveObject::Dictionary* ArchiveObject::dictionary() const
{
    auto* dictionary = std::get_if<std::shared_ptr<const Dictionary>>(&m_node);
    return dictionary ? dictionary->get() : nullptr;
}
