/*
 * Keeps the preferences in an in-memory dictionary loaded from a property-list file, and writes
 * the whole dictionary back after each change. `load` runs once, from `create`. A file that cannot
 * be read or parsed is moved aside and the store starts empty; if it cannot be moved either, every
 * later write returns that load error. `change` and `writeState` copy the values and a generation
 * number under `m_lock`, then `persist` writes under `m_writeLock` and drops any snapshot older
 * than the one already in the file. `written` logs each distinct failure once and calls the
 * unwritable handler on a store's first failure.
 */
#include "platform/foundation/Preferences.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StandardErrorLog.h"

#include <utility>

namespace {

void logError(const Error& error)
{
    StandardErrorLog::write("Preferences: " + error.description());
}

// Creates the parent folder first, so a missing folder does not fail the write; a folder error is
// returned as it is. Mode 0600 gives read and write access to the file's owner only.
ErrorOr<void> writeFile(const std::filesystem::path& path, const Data& bytes)
{
    auto folder = FileManager::createDirectory(path.parent_path().string());
    if (folder.isError())
        return folder.error();
    return FileManager::writeAtomically(path.string(), bytes, 0600);
}

// Guards the three values below. `standard` calls `create` while holding it; `setStandardPath`
// calls `create` before taking it.
std::mutex standardLock;
// Empty until `setStandardPath` is called, so `standard` returns an in-memory store until then:
// `load` and `persist` both return early on an empty path.
std::filesystem::path standardPath;
std::shared_ptr<Preferences> standardStore;
Preferences::UnwritableHandler unwritableHandler; // guarded by standardLock

}

std::shared_ptr<Preferences> Preferences::create(std::filesystem::path file)
{
    // Built with `new` because the constructor is private. The file is loaded before the pointer
    // is returned, so no other holder sees a half-loaded store.
    std::shared_ptr<Preferences> preferences(new Preferences(std::move(file)));
    preferences->load();
    return preferences;
}

Preferences::Preferences(std::filesystem::path file)
    : m_path(std::move(file))
{
}

std::shared_ptr<Preferences> Preferences::standard()
{
    // The lock is held across `create`, so callers racing on first use all get the same store,
    // though the file is read while the lock is held.
    std::lock_guard lock(standardLock);
    if (!standardStore)
        standardStore = create(standardPath);
    return standardStore;
}

void Preferences::setStandardPath(std::filesystem::path file)
{
    // The new store is read before the lock is taken, so `standard` callers do not wait for the
    // disk. Anyone still holding the old store keeps it, and it keeps writing to its old path.
    auto store = create(file);
    std::lock_guard lock(standardLock);
    standardPath = std::move(file);
    standardStore = std::move(store);
}

void Preferences::load()
{
    if (m_path.empty())
        return;
    // Reads at most `PropertyList::maximumSize` bytes, the same limit `PropertyList::read`
    // enforces.
    auto bytes = FileManager::readFile(m_path.string(), PropertyList::maximumSize);
    std::optional<std::string> damage;
    if (bytes.isError()) {
        // No file yet (also when a plain file stands where its folder must be: the write will say so).
        auto code = bytes.error().code;
        // Returns with an empty dictionary and no damage recorded, so the first write creates the
        // file.
        if (code == static_cast<long long>(FileError::NoSuchFile)
            || code == static_cast<long long>(FileError::NotADirectory))
            return;
        damage = "could not be read: " + bytes.error().localizedDescription;
    } else if (auto list = PropertyList::read(*bytes); list.isError()) {
        damage = "is damaged: " + list.error().localizedDescription;
    } else if (!list->isDictionary()) {
        damage = "does not hold a dictionary";
    } else {
        // Only a dictionary replaces the values. Every other outcome falls through to the damage
        // handling below, leaving `m_values` empty.
        std::lock_guard lock(m_lock);
        m_values = list->toDictionary();
        return;
    }
    // Kept whole for the user before anything is written in its place.
    auto aside = FileManager::moveAsideAsDamaged(m_path.string());
    // An example of the message: "The preferences file /p/a.plist is damaged: …; it reads as empty
    // and was moved to /p/a.plist.damaged-…".
    Error error(PlatformErrorDomain, PropertyList::ReadCorrupt,
        "The preferences file " + m_path.string() + " " + *damage + "; it reads as empty"
            + (aside.isError() ? " and could not be moved aside: " + aside.error().localizedDescription
                               : " and was moved to " + aside.value()));
    logError(error);
    std::lock_guard lock(m_lock);
    // Once the file is moved aside, the path is free and later writes create a new file there.
    // Otherwise `m_keptAsItIs` makes `persist` return this error to every write, and `written`
    // will not log it again, because its description is already in the set.
    if (!aside.isError()) {
        m_movedAside = aside.value();
    } else {
        m_keptAsItIs = error;
        // Every write fails for this cause, which was just logged.
        m_loggedWriteFailures.insert(error.description());
    }
}

std::optional<std::string> Preferences::movedAsideFile() const
{
    std::lock_guard lock(m_lock);
    return m_movedAside;
}

Value Preferences::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_lock);
    auto it = m_values.find(key);
    // A missing key gives a default-constructed (null) `Value`. The result is a copy, so it stays
    // valid after the lock is released.
    return it == m_values.end() ? Value() : it->second;
}

bool Preferences::boolForKey(const std::string& key) const
{
    return objectForKey(key).toBool(false);
}

std::int64_t Preferences::integerForKey(const std::string& key) const
{
    return objectForKey(key).toInteger(0);
}

double Preferences::doubleForKey(const std::string& key) const
{
    return objectForKey(key).toDouble(0);
}

std::optional<std::string> Preferences::stringForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value.isString())
        return std::nullopt;
    return *value.string();
}

std::optional<Data> Preferences::dataForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value.isData())
        return std::nullopt;
    return value.toData();
}

std::optional<ValueArray> Preferences::arrayForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

std::optional<ValueDictionary> Preferences::dictionaryForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value.isDictionary())
        return std::nullopt;
    return value.toDictionary();
}

ValueDictionary Preferences::dictionaryRepresentation() const
{
    std::lock_guard lock(m_lock);
    return m_values;
}

void Preferences::setObject(Value value, const std::string& key)
{
    // Null means removal, the same path `removeObjectForKey` takes.
    if (value.isNull()) {
        change(key, std::nullopt);
        return;
    }
    // Refuse what could never be written, so one bad value cannot block every later write.
    auto check = PropertyList::write(ValueDictionary { { key, value } });
    // The trial encoding covers only this one key and its value, so the error names this value.
    // `toNode` also checks the key for NUL and invalid UTF-8.
    if (check.isError()) {
        logError(Error(PlatformErrorDomain, PropertyList::WriteInvalid,
            "The value for \"" + key + "\" was not stored. " + check.error().localizedDescription));
        return;
    }
    change(key, std::move(value));
}

void Preferences::removeObjectForKey(const std::string& key)
{
    change(key, std::nullopt);
}

void Preferences::change(const std::string& key, std::optional<Value> value)
{
    ValueDictionary snapshot;
    std::uint64_t generation;
    {
        std::lock_guard lock(m_lock);
        // `erase` returning 0 means the key was absent, so nothing changes: no new generation, no
        // write.
        if (value)
            m_values[key] = std::move(*value);
        else if (!m_values.erase(key))
            return;
        // The generation rises even while writes are held, so the write made on release is newer
        // than anything already in the file.
        generation = ++m_generation;
        // While a hold is active the change stays in memory; `releaseWrites` writes it later.
        if (m_holds > 0)
            return;
        snapshot = m_values;
    }
    // The result is discarded because `written` has already logged it and told the handler. The
    // change stays in memory either way, and the next change or `synchronize` retries the write.
    static_cast<void>(written(persist(snapshot, generation)));
}

void Preferences::holdWrites()
{
    std::lock_guard lock(m_lock);
    ++m_holds;
}

ErrorOr<void> Preferences::releaseWrites()
{
    {
        std::lock_guard lock(m_lock);
        // A release without a hold is ignored and reports success. Only the release that brings
        // the count to zero writes.
        if (m_holds == 0 || --m_holds > 0)
            return {};
    }
    return writeState(false);
}

ErrorOr<void> Preferences::synchronize()
{
    // Writes only when the generation is newer than the one already written. On a fresh store both
    // are 0, so nothing is written.
    return writeState(false);
}

ErrorOr<void> Preferences::checkWritable()
{
    // `always` rewrites even an unchanged state. On a fresh store (generation 0, written 0)
    // `synchronize` does nothing, but this still writes.
    return writeState(true);
}

ErrorOr<void> Preferences::writeState(bool always)
{
    ValueDictionary snapshot;
    std::uint64_t generation;
    {
        std::lock_guard lock(m_lock);
        generation = m_generation;
        snapshot = m_values;
    }
    return written(persist(snapshot, generation, always));
}

// One handler serves every store, standard or not, and it is guarded by `standardLock`.
void Preferences::setUnwritableHandler(UnwritableHandler handler)
{
    std::lock_guard lock(standardLock);
    unwritableHandler = std::move(handler);
}

ErrorOr<void> Preferences::written(ErrorOr<void> result)
{
    // Success resets nothing: the logged causes and `m_toldUnwritable` stay set.
    if (!result.isError())
        return result;
    bool firstOfItsCause;
    bool toldBefore;
    {
        std::lock_guard lock(m_lock);
        // Every change writes; one line per cause says it without flooding the log.
        firstOfItsCause = m_loggedWriteFailures.insert(result.error().description()).second;
        // Sets the flag, so only the first failing call of a store sees false and goes on to the
        // handler.
        toldBefore = std::exchange(m_toldUnwritable, true);
    }
    if (firstOfItsCause)
        logError(result.error());
    if (toldBefore)
        return result;
    // Copied under the lock and called outside it, so a handler that calls `setUnwritableHandler`
    // does not deadlock on the non-recursive mutex.
    UnwritableHandler handler;
    {
        std::lock_guard lock(standardLock);
        handler = unwritableHandler;
    }
    if (handler)
        handler(m_path, result.error());
    return result;
}

ErrorOr<void> Preferences::persist(const ValueDictionary& snapshot, std::uint64_t generation, bool always)
{
    if (m_path.empty())
        return {};
    {
        // What could not be read stays for the user to recover.
        std::lock_guard lock(m_lock);
        if (m_keptAsItIs)
            return *m_keptAsItIs;
    }
    // Held across encoding and the file write, so writes happen one at a time. For example, if
    // generation 5 is in the file, a late snapshot of 4 is dropped, and 5 is dropped again unless
    // `always` is set.
    std::lock_guard lock(m_writeLock);
    // A newer state has already reached the file.
    if (generation < m_writtenGeneration || (generation == m_writtenGeneration && !always))
        return {};
    auto bytes = PropertyList::write(Value(snapshot));
    if (bytes.isError())
        return bytes.error();
    // A test writer, when set, replaces both the folder creation and the atomic write.
    auto replaced = m_fileWriter ? m_fileWriter(m_path, *bytes) : writeFile(m_path, *bytes);
    if (replaced.isError())
        return replaced.error();
    // Recorded only after success, so a failed write leaves the older generation and the next
    // attempt retries it.
    m_writtenGeneration = generation;
    return {};
}

void Preferences::setFileWriterForTesting(FileWriter writer)
{
    // Taken under the write lock, so the writer is never swapped in the middle of a write.
    std::lock_guard lock(m_writeLock);
    m_fileWriter = std::move(writer);
}
