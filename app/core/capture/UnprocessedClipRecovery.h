#pragma once
// UnprocessedClipRecovery: at launch, turns the takes a previous run left
// unfinished ("….unprocessed.mov" in the clips folder, after a crash, a kill
// or a power cut) into clips, by the writer's own finishing path: the
// fragments are rewritten as a plain movie with its index, then the file is
// renamed and announced as every finished clip is.  A breadcrumb names each
// recovered take.  A take with nothing readable is never deleted: it is moved
// aside whole ("<name>.damaged-<date>", so no later launch tries it again),
// and one alert for all of them says which and where.
//
// The leftovers are listed when recovery is asked for, before any new take
// can begin, so a take of this run is never touched.  The slow part runs on
// the recovery's own serial queue; publishing and alerts go through the
// functions given (the capture manager's), from that queue.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DispatchQueue;

class UnprocessedClipRecovery {
public:
    // Renames a finished take to its clip name and announces it; returns the
    // new path (the old one when the rename failed).
    using Publisher = std::function<std::string(const std::string& path)>;
    using Alerter = std::function<void(const std::string& title, const std::string& message)>;

    struct Report {
        std::vector<std::string> recovered; // the clips' paths
        std::vector<std::string> unreadable; // moved aside whole, where they are now
    };

    // The unfinished takes in `directory`, oldest name first.
    static std::vector<std::string> leftoverTakes(const std::string& directory);

    // Finishes `takes` on the calling thread.
    static Report recover(const std::vector<std::string>& takes, const Publisher& publish, const Alerter& alert);

    // Lists the leftovers of `directory` now and finishes them on a queue of
    // their own; `done` (optional) runs there with the report.
    static void recoverInBackground(const std::string& directory, Publisher publish, Alerter alert,
        std::function<void(const Report&)> done = {});
};
