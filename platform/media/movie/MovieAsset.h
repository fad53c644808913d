#pragma once
// MovieAsset: what a movie file says about itself — its duration and its
// video and sound tracks — read once from the file's header.  Opening reads
// the local file alone as a QuickTime/MPEG-4 movie; a corrupt, truncated or
// disguised file gives an Error.
//
// Threading: `open` blocks on file reading (keep it off the main thread);
// `load` does the same on a background queue and calls back there.  An
// asset, once made, is immutable and may be shared between threads.

#include "platform/foundation/Error.h"
#include "platform/media/movie/AssetTrack.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MovieAsset {
public:
    using LoadCompletion = std::function<void(ErrorOr<std::shared_ptr<MovieAsset>>)>;

    static ErrorOr<std::shared_ptr<MovieAsset>> open(const std::string& path);
    // Opens on a background queue; `completion` runs on that queue.
    static void load(const std::string& path, LoadCompletion completion);

    MovieAsset(const MovieAsset&) = delete;
    MovieAsset& operator=(const MovieAsset&) = delete;

    const std::string& path() const { return m_path; }
    std::optional<Time> duration() const { return m_duration; }
    const std::vector<AssetTrack>& tracks() const { return m_tracks; }
    std::vector<AssetTrack> tracksWithMediaType(MediaType type) const;
    // The track the clip's pictures are judged, played and grabbed from, and
    // its sound's: what the clip's details describe.  Nothing without one.
    std::optional<AssetTrack> pictureTrack() const;
    std::optional<AssetTrack> soundTrack() const;

private:
    MovieAsset() = default;
    std::string m_path;
    std::optional<Time> m_duration;
    std::vector<AssetTrack> m_tracks;
    std::optional<std::size_t> m_pictureTrack; // in m_tracks
    std::optional<std::size_t> m_soundTrack;
};
