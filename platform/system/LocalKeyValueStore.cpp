/*
 * Keeps dictionaries by key, plus one device identifier, in memory behind one mutex. They are read
 * once from a property-list file when the store is made, and the whole file is rewritten after
 * each change. `defaultStore` builds the single per-process instance on its first call and falls
 * back to an empty path, which means memory only. `create` runs `load` before anyone else holds
 * the pointer. Each later read or write takes the mutex, and writes then call `persistLocked`
 * while still holding it.
 */
#include "platform/system/LocalKeyValueStore.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringFormat.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sys/random.h>

namespace {
constexpr const char* valuesKey = "values";
constexpr const char* deviceIdentifierKey = "deviceIdentifier";
}

std::shared_ptr<LocalKeyValueStore> LocalKeyValueStore::defaultStore()
{
    // A function-local static is initialised once, even when several threads call at the same
    // time; every later call returns the same pointer.
    static std::shared_ptr<LocalKeyValueStore> store = [] {
        auto folder = AppHome::applicationSupportDirectory();
        if (folder.isError()) {
            BREADCRUMB("key-value store runs from memory: %@", folder.error().localizedDescription);
            // An empty path makes `persistLocked` return without writing, so every change lives
            // only as long as the process.
            return std::shared_ptr<LocalKeyValueStore>(new LocalKeyValueStore({}));
        }
        return create(std::filesystem::path(folder.value()) / fileName);
    }();
    return store;
}

std::shared_ptr<LocalKeyValueStore> LocalKeyValueStore::create(std::filesystem::path file)
{
    // The constructor is private, so the object is made with `new` here. `load` runs before the
    // pointer is returned, when no other thread can reach the object, which is why it takes no
    // lock.
    auto store = std::shared_ptr<LocalKeyValueStore>(new LocalKeyValueStore(std::move(file)));
    store->load();
    return store;
}

LocalKeyValueStore::LocalKeyValueStore(std::filesystem::path file)
    : m_path(std::move(file))
{
}

void LocalKeyValueStore::load()
{
    // A missing file is not an error: the store starts empty, and the first write creates the
    // file.
    if (m_path.empty() || !FileManager::exists(m_path.string()))
        return;
    auto bytes = FileManager::readFile(m_path.string(), PropertyList::maximumSize);
    // A read failure is folded into the same `ErrorOr` as a parse failure, so the single test
    // below treats both alike.
    ErrorOr<Value> root = bytes.isError() ? ErrorOr<Value>(bytes.error()) : PropertyList::read(bytes.value());
    if (!root.isError() && root.value().isDictionary() && root.value()[valuesKey].isDictionary()) {
        m_values = root.value()[valuesKey].toDictionary();
        m_deviceIdentifier = root.value()[deviceIdentifierKey].toString();
        return;
    }
    BREADCRUMB("key-value store %@ unreadable, moved aside", m_path.string());
    // Removing the earlier ".corrupt" file first means only the latest unreadable file is kept
    // aside.
    auto aside = m_path.string() + ".corrupt";
    (void)FileManager::removeItem(aside);
    // Even when the move fails, the store starts empty, and the next successful persist replaces
    // the unreadable file.
    if (FileManager::moveItem(m_path.string(), aside).isError())
        BREADCRUMB("key-value store %@ could not be moved aside", m_path.string());
}

std::optional<ValueDictionary> LocalKeyValueStore::dictionaryForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_values.find(key);
    // A key holding something other than a dictionary reads the same as an absent key.
    if (found == m_values.end() || !found->second.isDictionary())
        return std::nullopt;
    return found->second.toDictionary();
}

ErrorOr<void> LocalKeyValueStore::setDictionary(const ValueDictionary& dictionary, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    // Memory is changed before writing, so after a failed persist the new value is still served
    // for this process.
    m_values[key] = Value(dictionary);
    return persistLocked();
}

std::string LocalKeyValueStore::deviceIdentifier()
{
    std::lock_guard lock(m_mutex);
    // The identifier is made on first request under the lock, so threads asking at the same time
    // all get one value. If saving fails it stays in memory, and any later successful persist
    // writes it out.
    if (m_deviceIdentifier.empty()) {
        m_deviceIdentifier = makeUUID();
        if (auto saved = persistLocked(); saved.isError())
            BREADCRUMB("device identifier not saved: %@", saved.error().localizedDescription);
    }
    return m_deviceIdentifier;
}

ErrorOr<void> LocalKeyValueStore::persistLocked()
{
    if (m_path.empty())
        return {};
    // The file always holds the full current contents. The identifier entry is left out while none
    // has been made yet.
    ValueDictionary root { { valuesKey, Value(m_values) } };
    if (!m_deviceIdentifier.empty())
        root[deviceIdentifierKey] = Value(m_deviceIdentifier);
    auto bytes = PropertyList::write(Value(root), PropertyList::Format::Binary);
    if (bytes.isError())
        return bytes.error();
    return FileManager::writeAtomically(m_path.string(), bytes.value(), 0600);
}

std::string LocalKeyValueStore::makeUUID()
{
    std::array<unsigned char, 16> bytes {};
    // `getrandom` must fill all 16 bytes; otherwise each byte comes from one `random_device` draw,
    // cut to its low 8 bits.
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    // This sets the version nibble to 4, for example 0xA7 becomes 0x47.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // This sets the top two bits to 10, for example 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    // The text is 32 hex digits plus 4 hyphens plus the terminating NUL, which makes 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
        bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
        bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}
