#pragma once
// Preferences: the app's persistent key-value store, kept as a real property
// list file (normally <app home>/Library/Preferences/<bundle id>.plist).
//
// Every change is written through at once, the whole list replacing the file
// atomically (FileManager::writeAtomically: a temporary file in the same
// folder, flushed, renamed over the old one), so a crash leaves either the old
// or the new file, never a torn one.  A file that cannot be read or does not
// parse as a dictionary is moved aside first ("<file>.damaged-<date>", see
// `movedAsideFile`) and the store starts empty, so nothing written later
// replaces what it held; one that can be neither read nor moved aside is left
// as it is, and the store keeps its changes in memory only.  A failed write
// keeps the change in memory and is retried by the next change or by
// `synchronize`; the first failure of a store is told to the unwritable
// handler, so the user learns once that changes will not be kept, and each
// cause of failure is logged on standard error once.
//
// Threading: every operation may be called from any thread.  Reads and changes
// are ordered by one mutex; file writes by a second one, so readers never wait
// for the disk and the file always ends up holding the newest state.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class Preferences {
public:
    // Reads `file` now; an empty path makes a store that lives in memory only.
    static std::shared_ptr<Preferences> create(std::filesystem::path file);

    // The app's store.  The app names its file at start-up with
    // `setStandardPath`; until then the store is in memory only.  Setting a new
    // path makes a new standard store read from that file.
    static std::shared_ptr<Preferences> standard();
    static void setStandardPath(std::filesystem::path file);

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Reads: an absent key or a value of another kind gives 0/false/nullopt.
    // Numbers convert among themselves.
    Value objectForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<ValueArray> arrayForKey(const std::string& key) const;
    std::optional<ValueDictionary> dictionaryForKey(const std::string& key) const;
    ValueDictionary dictionaryRepresentation() const;

    // Changes.  Setting null removes the key.  A value a property list cannot
    // hold (a null inside an array, text that is not UTF-8, a date out of
    // range) is refused with an Error on stderr and changes nothing.
    void setObject(Value value, const std::string& key);
    void setBool(bool value, const std::string& key) { setObject(Value(value), key); }
    void setInteger(std::int64_t value, const std::string& key) { setObject(Value(value), key); }
    void setDouble(double value, const std::string& key) { setObject(Value(value), key); }
    void removeObjectForKey(const std::string& key);

    // Where a damaged file found at load was moved, for the user to be told.
    std::optional<std::string> movedAsideFile() const;

    // Writes what an earlier failed write, or a hold, left unwritten.
    ErrorOr<void> synchronize();
    // Every change writes the whole file, at once.  Handlers that archive
    // many values together (at the ending, on going to the background) hold
    // those writes instead, and the state is written once when the last
    // hold is released, so the ending is not slowed by a write per value.
    void holdWrites();
    ErrorOr<void> releaseWrites();
    // Writes the whole state now, changed or not, so that a place that
    // cannot take it is found (and told) before the user changes anything.
    ErrorOr<void> checkWritable();

    // Told, on the writing thread, of the first write a store could not make.
    using UnwritableHandler = std::function<void(const std::filesystem::path& file, const Error& error)>;
    static void setUnwritableHandler(UnwritableHandler handler);

    // Replaces the atomic file write, so tests can stop a write where a crash
    // would (temporary file written, rename not done); nullptr restores it.
    using FileWriter = std::function<ErrorOr<void>(const std::filesystem::path&, const Data&)>;
    void setFileWriterForTesting(FileWriter writer);

private:
    explicit Preferences(std::filesystem::path file);
    void load();
    void change(const std::string& key, std::optional<Value> value);
    ErrorOr<void> persist(const ValueDictionary& snapshot, std::uint64_t generation, bool always = false);
    ErrorOr<void> writeState(bool always);
    ErrorOr<void> written(ErrorOr<void> result);

    const std::filesystem::path m_path;

    mutable std::mutex m_lock; // guards m_values, m_generation, m_holds and what was told
    ValueDictionary m_values;
    std::uint64_t m_generation = 0;
    int m_holds = 0;
    std::optional<std::string> m_movedAside;
    // Set when a file that could not be read could not be moved aside either.
    std::optional<Error> m_keptAsItIs;
    bool m_toldUnwritable = false;
    std::set<std::string> m_loggedWriteFailures;

    std::mutex m_writeLock; // guards m_writtenGeneration, m_fileWriter and the file
    std::uint64_t m_writtenGeneration = 0;
    FileWriter m_fileWriter;
};
