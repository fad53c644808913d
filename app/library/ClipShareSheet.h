#pragma once
// ClipShareSheet: the desktop's share sheet for clips — "Copy to Folder…"
// (a folder picker starting at the user's videos folder, then a copy that
// never replaces anything), "Show in File Manager" (the clips folder handed
// to `xdg-open`) and, for one clip, "Open" (the clip handed to `xdg-open`).
// The completion hears (completed, error) once.
//
// Threading: main thread only.

#include "platform/foundation/Error.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class ViewController;

class ClipShareSheet {
public:
    using Completion = std::function<void(bool completed, std::optional<Error> error)>;
    static void present(ViewController& presenter, const std::vector<std::string>& paths, Completion completion);
};
