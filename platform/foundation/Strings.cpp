/*
 * Keeps one process-wide translation table behind a mutex and answers lookups from it, loading the
 * environment's language on the first lookup. loadLanguage picks a JSON file for the language or
 * its base part, readTable parses it keeping only string members, and setTable filters the result
 * through checked before swapping it in under the lock. Every load goes through setTable, so a
 * translation whose conversions differ from its key's never reaches localized. A failed or skipped
 * load still installs an empty table, so lookups then return their keys.
 */
#include "platform/foundation/Strings.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringFormat.h"

#include <cstdlib>
#include <mutex>

#include <nlohmann/json.hpp>

namespace {

// Guards s_table and s_loaded together; it is held only for the swap and for a lookup, never while
// a file is read.
std::mutex s_tableMutex;
std::map<std::string, std::string, std::less<>> s_table; // guarded by s_tableMutex
// Set once any table, even an empty one, has been installed; localized uses it to load only on
// first use.
bool s_loaded = false; // guarded by s_tableMutex

// Keeps only the translations that read their arguments like their keys do.
std::map<std::string, std::string, std::less<>> checked(std::map<std::string, std::string> table)
{
    // A translation survives only if its formatSignature matches its key's: "%d files" translated
    // as "%@ Dateien" gives "i" against "@" and is dropped, while a reordered "%2$@ … %1$d" is
    // kept if each argument is read as the same kind.
    std::map<std::string, std::string, std::less<>> kept;
    for (auto& [key, translation] : table) {
        if (formatSignature(key) == formatSignature(translation))
            kept.emplace(key, std::move(translation));
    }
    return kept;
}

// Accepts 1 to 32 ASCII letters, digits, '_' and '-', so the name cannot add a '/' or '.' to the
// file path built from it.
bool isLanguageName(const std::string& name)
{
    if (name.empty() || name.size() > 32)
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

ErrorOr<std::map<std::string, std::string>> readTable(const std::string& path)
{
    // 16u << 20 is 16 MiB (16777216), passed to readFile as its second argument.
    auto bytes = FileManager::readFile(path, 16u << 20);
    if (!bytes)
        return bytes.error();
    // With the last argument false, nlohmann::json::parse returns a discarded value on bad JSON
    // instead of throwing; the check below turns that into an Error.
    auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return Error(PlatformErrorDomain, static_cast<long long>(FileError::Other),
            "The strings table \u201C" + path + "\u201D is not a JSON object",
            ValueDictionary { { "path", Value(path) } });
    std::map<std::string, std::string> table;
    // Members whose value is not a string (numbers, nested objects) are skipped rather than
    // failing the whole table.
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.value().is_string())
            table.emplace(it.key(), it.value().get<std::string>());
    }
    return table;
}

} // namespace

std::string Strings::localized(std::string_view key)
{
    // The lock is dropped around loadLanguage because setTable, which it calls, takes the same
    // non-recursive mutex; holding it would deadlock.
    std::unique_lock lock(s_tableMutex);
    if (!s_loaded) {
        lock.unlock();
        (void)loadLanguage(environmentLanguage());
        lock.lock();
        s_loaded = true;
    }
    auto it = s_table.find(key);
    // An empty translation counts as missing, so an entry "Cancel": "" still shows "Cancel".
    if (it == s_table.end() || it->second.empty())
        return std::string(key);
    return it->second;
}

ErrorOr<void> Strings::loadLanguage(const std::string& language, const std::string& folder)
{
    std::map<std::string, std::string> table;
    std::optional<Error> failure;
    // An unacceptable name, "C" or "POSIX" skips the search and installs an empty table.
    if (isLanguageName(language) && language != "C" && language != "POSIX") {
        std::string dir = folder.empty() ? defaultFolder() : folder;
        std::vector<std::string> candidates { language };
        // "de_DE" gives the candidates de_DE then de; a name with no '_' or '-' has just one
        // candidate.
        if (auto sep = language.find_first_of("_-"); sep != std::string::npos)
            candidates.push_back(language.substr(0, sep));
        for (const auto& candidate : candidates) {
            std::string path = dir + "/" + candidate + ".json";
            if (!FileManager::exists(path))
                continue;
            auto read = readTable(path);
            if (read)
                table = read.releaseValue();
            else
                failure = read.error();
            // The first file that exists ends the search even when it is malformed, so a broken
            // de_DE.json does not fall back to de.json.
            break;
        }
    }
    // Installed even after a read failure, so a malformed file replaces any earlier table with an
    // empty one.
    setTable(std::move(table));
    if (failure)
        return *failure;
    return {};
}

void Strings::setTable(std::map<std::string, std::string> table)
{
    auto kept = checked(std::move(table));
    std::lock_guard lock(s_tableMutex);
    s_table = std::move(kept);
    s_loaded = true;
}

std::string Strings::environmentLanguage()
{
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string language = value;
            // The first non-empty variable wins; cutting at the first '.' or '@' turns
            // "de_DE.UTF-8" into "de_DE" and "sr_RS@latin" into "sr_RS", and npos keeps the whole
            // value.
            language = language.substr(0, language.find_first_of(".@"));
            return language;
        }
    }
    return {};
}

std::string Strings::defaultFolder()
{
    // SKELLIPER_SOURCE_ROOT is joined to the literal by adjacent string-literal concatenation, so
    // the folder is fixed when the program is built.
    return SKELLIPER_SOURCE_ROOT "/resources/strings";
}
