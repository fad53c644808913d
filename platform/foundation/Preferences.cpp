#include "platform/foundation/Preferences.h"

#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void logError(const Error& error)
{
    std::fprintf(stderr, "Preferences: %s\n", error.description().c_str());
}

Error fileError(const std::string& what, const std::filesystem::path& path, int code)
{
    return Error(PlatformErrorDomain, code, what + " " + path.string() + ": " + std::strerror(code),
        ValueDictionary { { "path", path.string() } });
}

// Missing file: empty data, no error.
ErrorOr<Data> readFile(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Data {};
        return fileError("Could not open", path, errno);
    }
    Data bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return fileError("Could not read", path, code);
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > PropertyList::maximumSize) {
            ::close(fd);
            return Error(PlatformErrorDomain, PropertyList::ReadCorrupt,
                "The preferences file " + path.string() + " is too large.");
        }
    }
    ::close(fd);
    return bytes;
}

ErrorOr<void> writeAll(int fd, const Data& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error(PlatformErrorDomain, errno, std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    return {};
}

// Temporary file in the same folder, flushed, then renamed over the target and
// the folder flushed, so the rename itself survives a power cut.
ErrorOr<void> replaceFile(
    const std::filesystem::path& path, const Data& bytes, const std::function<bool()>& beforeReplace)
{
    auto folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        return fileError("Could not make the folder", folder, ec ? ec.value() : ENOTDIR);

    std::string temporary = path.string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fileError("Could not create a temporary file beside", path, errno);
    auto written = writeAll(fd, bytes);
    if (written.isError() || ::fsync(fd) != 0) {
        int code = written.isError() ? static_cast<int>(written.error().code) : errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return fileError("Could not write", temporary, code);
    }
    ::close(fd);
    if (beforeReplace && !beforeReplace())
        return Error(PlatformErrorDomain, EINTR, "The write of " + path.string() + " was abandoned before the rename.");
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fileError("Could not replace", path, code);
    }
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

std::mutex standardLock;
std::filesystem::path standardPath;
std::shared_ptr<Preferences> standardStore;

}

std::shared_ptr<Preferences> Preferences::create(std::filesystem::path file)
{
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
    std::lock_guard lock(standardLock);
    if (!standardStore)
        standardStore = create(standardPath);
    return standardStore;
}

void Preferences::setStandardPath(std::filesystem::path file)
{
    auto store = create(file);
    std::lock_guard lock(standardLock);
    standardPath = std::move(file);
    standardStore = std::move(store);
}

void Preferences::load()
{
    if (m_path.empty())
        return;
    auto bytes = readFile(m_path);
    if (bytes.isError()) {
        logError(bytes.error());
        return;
    }
    if (bytes->empty())
        return;
    auto list = PropertyList::read(*bytes);
    if (list.isError()) {
        logError(Error(PlatformErrorDomain, PropertyList::ReadCorrupt,
            "The preferences file " + m_path.string() + " is damaged and reads as empty. "
                + list.error().localizedDescription));
        return;
    }
    if (!list->isDictionary()) {
        logError(Error(PlatformErrorDomain, PropertyList::ReadCorrupt,
            "The preferences file " + m_path.string() + " does not hold a dictionary and reads as empty."));
        return;
    }
    std::lock_guard lock(m_lock);
    m_values = list->toDictionary();
}

Value Preferences::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_lock);
    auto it = m_values.find(key);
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
    if (value.isNull()) {
        change(key, std::nullopt);
        return;
    }
    // Refuse what could never be written, so one bad value cannot block every later write.
    auto check = PropertyList::write(ValueDictionary { { key, value } });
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
        if (value)
            m_values[key] = std::move(*value);
        else if (!m_values.erase(key))
            return;
        generation = ++m_generation;
        snapshot = m_values;
    }
    auto written = persist(snapshot, generation);
    if (written.isError())
        logError(written.error());
}

ErrorOr<void> Preferences::synchronize()
{
    ValueDictionary snapshot;
    std::uint64_t generation;
    {
        std::lock_guard lock(m_lock);
        generation = m_generation;
        snapshot = m_values;
    }
    return persist(snapshot, generation);
}

ErrorOr<void> Preferences::persist(const ValueDictionary& snapshot, std::uint64_t generation)
{
    if (m_path.empty())
        return {};
    std::lock_guard lock(m_writeLock);
    // A newer state has already reached the file.
    if (generation <= m_writtenGeneration)
        return {};
    auto bytes = PropertyList::write(Value(snapshot));
    if (bytes.isError())
        return bytes.error();
    auto replaced = replaceFile(m_path, *bytes, m_beforeReplaceHook);
    if (replaced.isError())
        return replaced.error();
    m_writtenGeneration = generation;
    return {};
}

void Preferences::setBeforeReplaceHookForTesting(std::function<bool()> hook)
{
    std::lock_guard lock(m_writeLock);
    m_beforeReplaceHook = std::move(hook);
}
