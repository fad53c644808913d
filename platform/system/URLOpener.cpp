/*
 * Works out the single argument xdg-open receives for a URL, then starts it through
 * DesktopHandOff. Web, mailto and appstream links pass by scheme alone. File URLs are resolved to
 * real paths and pass only as regular files strictly inside the resolved Documents folder. openURL
 * reports a refusal through the same completion DesktopHandOff would call, posted to the main
 * queue.
 */
#include "platform/system/URLOpener.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/DispatchQueue.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {
constexpr const char* program = "xdg-open";

Error refused(const URL& url, const std::string& why)
{
    return Error(PlatformErrorDomain, DesktopHandOff::Refused, "The link cannot be opened: " + why,
        ValueDictionary { { "url", Value(url.absoluteString()) } });
}

std::optional<std::string> realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return std::nullopt;
    return std::string(resolved);
}
}

ErrorOr<std::string> URLOpener::handOffArgument(const URL& url)
{
    const std::string& scheme = url.scheme();
    if (scheme == "http" || scheme == "https") {
        if (url.host().empty())
            return refused(url, "it names no host.");
        return url.absoluteString();
    }
    if (scheme == "mailto" || scheme == "appstream")
        return url.absoluteString();
    if (!url.isFileURL())
        return refused(url, "links of the kind \"" + scheme + ":\" are not opened.");
    auto documents = AppHome::documentsDirectory();
    if (documents.isError())
        return documents.error();
    auto folder = realPath(documents.value());
    auto file = realPath(url.path());
    if (!folder || !file)
        return refused(url, "the file does not exist.");
    // Both paths are already resolved, so symbolic links and .. cannot lead out. With the folder
    // /home/u/Documents (17 characters), the file must be longer than 18 characters and begin with
    // /home/u/Documents/. This refuses the folder itself and /home/u/Documents2/x alike.
    if (file->size() <= folder->size() + 1 || file->compare(0, folder->size() + 1, *folder + "/") != 0)
        return refused(url, "only files in the Documents folder are opened.");
    struct stat st;
    if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return refused(url, "it is not a file.");
    return *file;
}

bool URLOpener::canOpenURL(const URL& url)
{
    // Runs the same checks as openURL but starts nothing.
    return !handOffArgument(url).isError() && DesktopHandOff::findExecutable(program).has_value();
}

void URLOpener::openURL(const URL& url, DesktopHandOff::Completion completion)
{
    auto argument = handOffArgument(url);
    if (argument.isError()) {
        DispatchQueue::main()->async(
            [completion = std::move(completion), error = argument.error()] { completion(error); });
        return;
    }
    DesktopHandOff::run(program, { argument.value() }, std::move(completion));
}
