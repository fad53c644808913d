#pragma once
// MovieDecodingTurn: the decoders the app opens on one file take turns, so
// a large clip costs the app one decoder at a time rather than one per
// reader.  Single-picture grabs (FrameGrabber: a thumbnail, the details'
// picture) hold a turn while their decoder is open and wait for each
// other; the player waits for the grabs in progress to let go of their
// decoders before it opens its own, and holds no turn itself, so a
// thumbnail of a clip being played is not held up.
//
// Threading: any thread.

#include <atomic>
#include <memory>
#include <string>
#include <sys/types.h>

class MovieDecodingTurn {
public:
    // Waits for the other grabs of the file at `path`, then holds the turn
    // until destroyed.  A file that cannot be looked at takes no turn.
    static std::unique_ptr<MovieDecodingTurn> grab(const std::string& path);
    // Waits until no grab of the file at `path` holds a turn, for at most
    // `seconds` or until `stop` is raised.
    static void waitForGrabs(
        const std::string& path, double seconds, const std::shared_ptr<const std::atomic<bool>>& stop = nullptr);

    ~MovieDecodingTurn();
    MovieDecodingTurn(const MovieDecodingTurn&) = delete;
    MovieDecodingTurn& operator=(const MovieDecodingTurn&) = delete;

private:
    MovieDecodingTurn(dev_t device, ino_t inode);
    dev_t m_device;
    ino_t m_inode;
};
