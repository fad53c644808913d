#pragma once
// ArchiveObject: one node of an object graph going into or coming out of a
// keyed archive: nothing, a `Coding` object, a plain value (string, number,
// bool, data, date), or an array or string-keyed dictionary of nodes.
// Identity of `Coding` objects is kept: an object referenced twice is archived
// once and decodes to one shared instance.
//
// Threading: a plain value; the objects it points to keep their own rules.

#include "platform/foundation/Coding.h"
#include "platform/foundation/Value.h"

#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class ArchiveObject {
public:
    using Array = std::vector<ArchiveObject>;
    using Dictionary = std::map<std::string, ArchiveObject>;

    ArchiveObject() = default;
    ArchiveObject(std::nullptr_t) { }
    ArchiveObject(std::shared_ptr<Coding> object);
    template <std::derived_from<Coding> T>
    ArchiveObject(std::shared_ptr<T> object)
        : ArchiveObject(std::static_pointer_cast<Coding>(std::move(object)))
    {
    }
    // Arrays and dictionaries of values become arrays and dictionaries of nodes; null is nothing.
    ArchiveObject(const Value& value);
    ArchiveObject(Array array);
    ArchiveObject(Dictionary dictionary);

    template <std::derived_from<Coding> T> static ArchiveObject array(const std::vector<std::shared_ptr<T>>& objects)
    {
        return Array(objects.begin(), objects.end());
    }
    template <std::derived_from<Coding> T>
    static ArchiveObject dictionary(const std::map<std::string, std::shared_ptr<T>>& objects)
    {
        Dictionary dictionary;
        for (auto& [key, object] : objects)
            dictionary.emplace(key, object);
        return dictionary;
    }

    bool isNull() const { return m_node.index() == 0; }
    const std::shared_ptr<Coding>& object() const;
    template <std::derived_from<Coding> T> std::shared_ptr<T> as() const
    {
        return std::dynamic_pointer_cast<T>(object());
    }
    const Value* value() const { return std::get_if<Value>(&m_node); }
    const Array* array() const;
    const Dictionary* dictionary() const;

    // All elements are `T` objects; nullopt otherwise.
    template <std::derived_from<Coding> T> std::optional<std::vector<std::shared_ptr<T>>> arrayOf() const
    {
        auto* elements = array();
        if (!elements)
            return std::nullopt;
        std::vector<std::shared_ptr<T>> result;
        result.reserve(elements->size());
        for (auto& element : *elements) {
            auto typed = element.template as<T>();
            if (!typed)
                return std::nullopt;
            result.push_back(std::move(typed));
        }
        return result;
    }
    template <std::derived_from<Coding> T> std::optional<std::map<std::string, std::shared_ptr<T>>> dictionaryOf() const
    {
        auto* entries = dictionary();
        if (!entries)
            return std::nullopt;
        std::map<std::string, std::shared_ptr<T>> result;
        for (auto& [key, entry] : *entries) {
            auto typed = entry.template as<T>();
            if (!typed)
                return std::nullopt;
            result.emplace(key, std::move(typed));
        }
        return result;
    }

private:
    std::variant<std::monostate, std::shared_ptr<Coding>, Value, std::shared_ptr<const Array>,
        std::shared_ptr<const Dictionary>>
        m_node;
};
