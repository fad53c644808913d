#include "platform/system/LauncherShortcuts.h"

#include "platform/foundation/FileManager.h"
#include "platform/system/BundleInfo.h"

#include <cstdlib>

namespace {
// Desktop-entry string values: no raw line breaks or control characters.
std::string entryString(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7f)
            continue;
        else
            out += static_cast<char>(c);
    }
    return out;
}

// One Exec argument: always quoted, with the characters the desktop entry
// format reserves inside quotes escaped, and the field-code '%' doubled, so
// a name can never become another argument or a field code.
std::string execArgument(const std::string& s)
{
    std::string quoted = "\"";
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f)
            continue;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        quoted += static_cast<char>(c);
    }
    quoted += "\"";
    // The whole Exec value is itself a string value, so escape its backslashes again.
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}
}

LauncherShortcuts& LauncherShortcuts::shared()
{
    static LauncherShortcuts instance;
    return instance;
}

void LauncherShortcuts::configure(Configuration configuration) { m_configuration = std::move(configuration); }

std::string LauncherShortcuts::defaultDesktopFilePath()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"))
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    return base + "/applications/" + BundleInfo::identifier() + ".desktop";
}

std::string LauncherShortcuts::desktopEntry() const
{
    std::string exec = execArgument(m_configuration.executable);
    for (auto& arg : m_configuration.extraArguments)
        exec += " " + execArgument(arg);
    std::string text = "[Desktop Entry]\nType=Application\nName=" + BundleInfo::displayName()
        + "\nComment=Manual video camera\nExec=" + exec + "\nTerminal=false\nCategories=AudioVideo;Video;Recorder;\n";
    std::string actions;
    std::string sections;
    int index = 0;
    for (auto& item : m_items) {
        auto identifier = item.userInfo[m_configuration.identifierKey].toString();
        if (identifier.empty())
            continue;
        // Action keys are our own counters: the identifier only ever travels as a quoted argument.
        std::string key = "shortcut" + std::to_string(index++);
        actions += key + ";";
        sections += "\n[Desktop Action " + key + "]\nName=" + entryString(item.localizedTitle) + "\nExec=" + exec
            + " --shortcut " + execArgument(identifier) + "\n";
    }
    if (!actions.empty())
        text += "Actions=" + actions + "\n";
    return text + sections;
}

ErrorOr<void> LauncherShortcuts::setShortcutItems(std::vector<ShortcutItem> items)
{
    m_items = std::move(items);
    if (!m_configuration.publishes)
        return {};
    std::string path = m_configuration.desktopFilePath.empty() ? defaultDesktopFilePath() : m_configuration.desktopFilePath;
    auto folder = path.substr(0, path.find_last_of('/'));
    if (auto made = FileManager::createDirectory(folder); made.isError())
        return made.error();
    auto text = desktopEntry();
    return FileManager::writeAtomically(path, Data(text.begin(), text.end()));
}
