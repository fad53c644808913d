#pragma once
// MovieDecodingTurn: the decoders the app opens on one file take turns, so
// a large clip costs the app one decoder at a time rather than one per
// reader.  Single-picture grabs (FrameGrabber: a thumbnail, the details'
// picture) hold a turn while their decoder is open and wait for each other.
// A player comes first: a grab in progress gives way at its next packet (it
// lets go of its decoder) and resumes once the player has let go of the
// file, and the player opens its decoder once the grab has let go of its
// own.  Play pressed while the library makes the clip's thumbnail waits for
// one packet, not for the thumbnail, which is made after.  A grab begun
// while the clip plays is not held up, as waiting on a player could wait
// on its own thread (the help's picture is taken on the main thread, which
// closes the player).
//
// Threading: any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

class MovieDecodingTurn {
public:
    // Waits for the other grabs of the file at `path`, then holds the turn
    // until destroyed.  A file that cannot be looked at takes no turn.
    static std::unique_ptr<MovieDecodingTurn> grab(const std::string& path);
    // A grab that gave way: waits for the file's players as well, for a
    // minute at most.
    static std::unique_ptr<MovieDecodingTurn> resume(const std::string& path);
    // A player's hold on the file at `path`, until destroyed: grabs give way
    // to it and wait.  Returns once the grab in progress has let go of its
    // decoder, or after `seconds` or once `stop` is raised.
    static std::unique_ptr<MovieDecodingTurn> play(
        const std::string& path, double seconds, const std::shared_ptr<const std::atomic<bool>>& stop = nullptr);

    // A grab is asked to let go of its decoder for a player of its file.
    bool askedToGiveWay() const;

    ~MovieDecodingTurn();
    MovieDecodingTurn(const MovieDecodingTurn&) = delete;
    MovieDecodingTurn& operator=(const MovieDecodingTurn&) = delete;

private:
    MovieDecodingTurn(dev_t device, ino_t inode, bool playing);
    static std::unique_ptr<MovieDecodingTurn> waitForTurn(const std::string& path, bool afterPlayers);
    dev_t m_device;
    ino_t m_inode;
    bool m_playing;
    std::uint64_t m_playersSeen = 0; // the file's players started before this grab
};
