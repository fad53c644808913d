/*
 * Picks the app's home folder from the path given to setPath, or else from the environment, and
 * maps each Folder to a path under it. folder() also makes that path on disk, with the home itself
 * owner-only. The chosen path is the only shared state and is held under a mutex.
 */
#include "platform/foundation/AppHome.h"

#include "platform/foundation/FileManager.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {

std::mutex s_homeMutex;
std::string s_chosenHome; // guarded by s_homeMutex

std::string environment(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string userHome()
{
    std::string home = environment("HOME");
    if (!home.empty())
        return home;
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    // With HOME unset, the user's password entry is read; failing that, the current folder stands
    // in.
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return ".";
}

std::string absolute(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char buffer[4096];
    // If the current folder cannot be read, the path stays relative.
    if (!::getcwd(buffer, sizeof buffer))
        return path;
    return std::string(buffer) + "/" + path;
}

std::string withoutTrailingSlashes(std::string path)
{
    // The size test keeps the root: "/a//" becomes "/a", while "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string AppHome::defaultPath()
{
    std::string chosen = environment("SKELLIPER_HOME");
    if (!chosen.empty())
        return withoutTrailingSlashes(absolute(chosen));
    std::string xdg = environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is skipped, as that standard requires.
    if (!xdg.empty() && xdg[0] == '/')
        return withoutTrailingSlashes(xdg) + "/skelliper";
    return withoutTrailingSlashes(userHome()) + "/.local/share/skelliper";
}

std::string AppHome::path()
{
    {
        std::lock_guard lock(s_homeMutex);
        if (!s_chosenHome.empty())
            return s_chosenHome;
    }
    // The lock is released first; the default is worked out again on each call, so changes to the
    // environment take effect.
    return defaultPath();
}

void AppHome::setPath(const std::string& path)
{
    std::lock_guard lock(s_homeMutex);
    // An empty path stays empty after both steps, which path() reads as no choice.
    s_chosenHome = withoutTrailingSlashes(absolute(path));
}

std::string AppHome::pathOf(Folder folder)
{
    return pathOf(path(), folder);
}

std::string AppHome::pathOf(const std::string& home, Folder folder)
{
    switch (folder) {
    case Folder::Home:
        return home;
    case Folder::Documents:
        return home + "/Documents";
    case Folder::Library:
        return home + "/Library";
    case Folder::Preferences:
        return home + "/Library/Preferences";
    case Folder::Logs:
        return home + "/Library/Logs";
    case Folder::Caches:
        return home + "/Caches";
    case Folder::ApplicationSupport:
        return home + "/Application Support";
    }
    // Reached only for a value outside the enumeration.
    return home;
}

ErrorOr<std::string> AppHome::folder(Folder folder)
{
    std::string home = path();
    // The home holds the user's clips and settings: owner only.  Parents above
    // it are made like `mkdir -p` would.
    if (!FileManager::isDirectory(home)) {
        auto slash = home.find_last_of('/');
        // Only the direct parent is requested, with mode 0755; a home right under the root, such
        // as "/h", has slash 0 and skips this step.
        if (slash != std::string::npos && slash > 0) {
            if (auto made = FileManager::createDirectory(home.substr(0, slash), 0755); !made)
                return made.error();
        }
        if (auto made = FileManager::createDirectory(home, 0700); !made)
            return made.error();
    }
    std::string wanted = pathOf(home, folder);
    if (auto made = FileManager::createDirectory(wanted, 0700); !made)
        return made.error();
    return wanted;
}
