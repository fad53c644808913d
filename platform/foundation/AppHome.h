#pragma once
// AppHome: the one folder that holds everything the app keeps, in place of the
// phone's sandbox — Documents (clips), Library with Preferences and Logs,
// Caches and Application Support.  It is `$XDG_DATA_HOME/skelliper` (by default
// ~/.local/share/skelliper) unless the environment variable SKELLIPER_HOME or
// the `--home DIR` option (passed in through `setPath`) chooses another.
// Folders are made on demand, the home itself readable by its owner only; a
// plain file standing where a folder must be is an Error, never a path.
//
// Threading: safe from any thread; the path is guarded by one mutex.

#include "platform/foundation/Error.h"

#include <string>

class AppHome {
public:
    enum class Folder { Home, Documents, Library, Preferences, Logs, Caches, ApplicationSupport };

    // From the environment: SKELLIPER_HOME, else $XDG_DATA_HOME/skelliper
    // (only an absolute XDG_DATA_HOME counts), else ~/.local/share/skelliper.
    static std::string defaultPath();

    // The chosen home, or defaultPath() when none was chosen.
    static std::string path();
    // Chooses the home (`--home DIR`, tests); a relative path is taken from
    // the current folder now; empty goes back to the default.
    static void setPath(const std::string& path);

    // Where a folder lives, without touching the disk.
    static std::string pathOf(Folder folder);
    // The folder, made with its parents when missing.
    static ErrorOr<std::string> folder(Folder folder);

    static ErrorOr<std::string> documentsDirectory() { return folder(Folder::Documents); }
    static ErrorOr<std::string> libraryDirectory() { return folder(Folder::Library); }
    static ErrorOr<std::string> preferencesDirectory() { return folder(Folder::Preferences); }
    static ErrorOr<std::string> logsDirectory() { return folder(Folder::Logs); }
    static ErrorOr<std::string> cachesDirectory() { return folder(Folder::Caches); }
    static ErrorOr<std::string> applicationSupportDirectory() { return folder(Folder::ApplicationSupport); }

private:
    static std::string pathOf(const std::string& home, Folder folder);
};
